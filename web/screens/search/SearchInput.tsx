import { Icon } from '../ui/Icon';
import { limitedField } from '../ui/lengthLimit';

/** The longest query the server is asked for; longer input, typed or pasted, is cut. */
export const SEARCH_MAX_LENGTH = 100;

export interface SearchInputProps {
  query: string;
  onChange: (query: string) => void;
}

export function SearchInput({ query, onChange }: SearchInputProps) {
  return (
    <div className="relative">
      <span className="pointer-events-none absolute inset-y-0 left-3 flex items-center text-slate-400">
        <Icon name="search" size={16} />
      </span>
      <input
        type="search"
        className="input pr-11 pl-9 [&::-webkit-search-cancel-button]:appearance-none"
        placeholder="输入关键词搜索…"
        aria-label="搜索"
        autoFocus
        {...limitedField(query, SEARCH_MAX_LENGTH, (text) => onChange(text))}
      />
      {query.trim() !== '' ? (
        <button type="button" className="btn-icon absolute inset-y-0 right-0 my-auto" aria-label="清除" onClick={() => onChange('')}>
          <Icon name="close" size={16} />
        </button>
      ) : null}
    </div>
  );
}
