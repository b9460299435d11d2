import { Icon } from '../ui/Icon';

export interface SearchStatusProps {
  loading: boolean;
  error: string;
  total: number;
  hasQuery: boolean;
}

/** One line under the field: searching, the failure, or how many records were found. */
export function SearchStatus({ loading, error, total, hasQuery }: SearchStatusProps) {
  return (
    <div className="flex min-h-5 flex-wrap items-center gap-x-3 gap-y-1 text-xs text-slate-500" role="status">
      {loading ? (
        <span className="flex items-center gap-1.5">
          <span className="h-3 w-3 animate-spin rounded-full border-2 border-slate-300 border-t-brand-500" aria-hidden="true" />
          搜索中…
        </span>
      ) : null}
      {error !== '' ? (
        <span className="flex items-center gap-1 text-red-600">
          <Icon name="alert" size={14} /> {error}
        </span>
      ) : null}
      {!loading && hasQuery && error === '' ? <span>找到 {total} 条结果</span> : null}
    </div>
  );
}
