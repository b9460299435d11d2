// The debounced server search behind the search dialog, the search page and the command palette.
import { useEffect, useRef, useState } from 'react';
import { errorMessage } from '../../core/api/errors';
import { emptySearchResult, searchServer, type SearchResultSet } from '../../core/api/search';

export interface SearchState {
  result: SearchResultSet;
  loading: boolean;
  error: string;
}

/**
 * Searches for `query` once it has stayed unchanged for `delay` ms. While a newer query waits,
 * or after a failure, the previous result stays; a reply to an older query is dropped.
 */
export function useSearch(query: string, delay = 300): SearchState {
  const [result, setResult] = useState<SearchResultSet>(emptySearchResult);
  const [loading, setLoading] = useState(false);
  const [error, setError] = useState('');
  const latest = useRef(0);

  useEffect(() => {
    const q = query.trim();
    const request = ++latest.current;
    if (q === '') {
      setResult(emptySearchResult);
      setError('');
      setLoading(false);
      return;
    }
    const timer = setTimeout(() => {
      setLoading(true);
      setError('');
      searchServer(q).then(
        (reply) => {
          if (request !== latest.current) return;
          setResult(reply);
          setLoading(false);
        },
        (failure: unknown) => {
          if (request !== latest.current) return;
          setError(errorMessage(failure));
          setLoading(false);
        },
      );
    }, delay);
    return () => clearTimeout(timer);
  }, [query, delay]);

  return { result, loading, error };
}
