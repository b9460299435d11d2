import { useState } from 'react';
import { SearchInput } from './SearchInput';
import { SearchPlaceholder, SearchResults, searchTotal } from './SearchResults';
import { SearchStatus } from './SearchStatus';
import { useSearch } from './useSearch';

/**
 * The field, its status line and the results, as the dialog and the page both show them. The
 * query lives here, so it starts empty each time the dialog opens or the page is visited.
 */
export function SearchPanel({ bodyClass, placeholderClass = '' }: { bodyClass: string; placeholderClass?: string }) {
  const [query, setQuery] = useState('');
  const { result, loading, error } = useSearch(query);
  const hasQuery = query.trim() !== '';
  return (
    <>
      <div className="flex shrink-0 flex-col gap-2">
        <SearchInput query={query} onChange={setQuery} />
        <SearchStatus loading={loading} error={error} total={searchTotal(result)} hasQuery={hasQuery} />
      </div>
      <div className={bodyClass}>
        {hasQuery ? (
          <SearchResults result={result} />
        ) : (
          <div className={placeholderClass}>
            <SearchPlaceholder />
          </div>
        )}
      </div>
    </>
  );
}
