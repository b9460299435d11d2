// The page's localStorage, where the browser lets us have it.

/** localStorage, or null where merely touching it throws (storage blocked). */
export function safeLocalStorage(): Storage | null {
  try {
    return typeof window === 'undefined' ? null : window.localStorage;
  } catch {
    return null;
  }
}
