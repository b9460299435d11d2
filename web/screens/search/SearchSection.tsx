import type { ReactNode } from 'react';
import { Icon, type IconName } from '../ui/Icon';

export interface SearchSectionProps {
  title: string;
  icon: IconName;
  empty: string;
  count: number;
  children?: ReactNode;
}

/** One kind of record in the results: its heading with the count, then its rows or its empty text. */
export function SearchSection({ title, icon, empty, count, children }: SearchSectionProps) {
  return (
    <section aria-label={title}>
      <h3 className="mb-1.5 flex items-center gap-1.5 text-xs font-semibold text-slate-500">
        <Icon name={icon} size={14} />
        {title}
        {count > 0 ? <span className="badge bg-slate-100 text-slate-500">{count}</span> : null}
      </h3>
      {count > 0 ? <ul className="flex flex-col gap-0.5">{children}</ul> : <p className="px-2 py-2 text-sm text-slate-400">{empty}</p>}
    </section>
  );
}

export interface SearchResultRowProps {
  title: string;
  meta: string;
  tags?: readonly string[];
}

/** A found record, for reading only. */
export function SearchResultRow({ title, meta, tags = [] }: SearchResultRowProps) {
  return (
    <li className="rounded-lg px-2 py-1.5 transition-colors hover:bg-slate-100">
      <div className="flex min-w-0 items-center gap-1.5">
        <span className="min-w-0 truncate text-sm text-slate-800">{title}</span>
        {tags.map((tag, i) => (
          <span key={i} className="badge shrink-0 bg-brand-50 text-brand-700">
            #{tag}
          </span>
        ))}
      </div>
      <p className="truncate text-xs text-slate-400">{meta}</p>
    </li>
  );
}
