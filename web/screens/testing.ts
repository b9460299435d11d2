// Shared helpers of the screens' tests.
import { fireEvent } from '@testing-library/react';
import { vi } from 'vitest';
import { mobileQuery } from './ui/useIsMobile';

/**
 * Chooses the listed option with this text the way a browser does: choosing the option that is
 * already selected fires no change (Testing Library's change event fires whatever the value).
 */
export function chooseOption(select: HTMLElement, text: string): void {
  const list = select as HTMLSelectElement;
  const option = [...list.options].find((o) => !o.hidden && o.textContent === text);
  if (!option) throw new Error(`no option "${text}"`);
  if (list.value !== option.value) fireEvent.change(list, { target: { value: option.value } });
}

/** The text the closed drop-down list shows. */
export function shownOption(select: HTMLElement): string | null {
  return (select as HTMLSelectElement).selectedOptions[0]?.textContent ?? null;
}

export interface MediaState {
  /** Whether the phone layout's query (screens/ui/useIsMobile) matches. */
  phone?: boolean;
  /** Whether the user asks for reduced motion. */
  reducedMotion?: boolean;
}

/**
 * Puts a stand-in for `window.matchMedia` in place (jsdom has none) until
 * `vi.unstubAllGlobals()`: the phone layout's query and reduced motion answer as given, every
 * other query does not match. `set` changes the answers and tells the listeners of each query
 * whose answer changed, as a browser does on a resize.
 */
export function stubMatchMedia(initial: MediaState = {}) {
  const state: Required<MediaState> = { phone: false, reducedMotion: false, ...initial };
  const answer = (query: string) =>
    (query === mobileQuery && state.phone) || (query === '(prefers-reduced-motion: reduce)' && state.reducedMotion);
  type Listener = { query: string; fn: (e: MediaQueryListEvent) => void };
  const listeners = new Set<Listener>();
  const matchMedia = vi.fn((query: string) => {
    const add = (fn: Listener['fn']) => listeners.add({ query, fn });
    const remove = (fn: Listener['fn']) => {
      for (const l of listeners) if (l.query === query && l.fn === fn) listeners.delete(l);
    };
    return {
      get matches() {
        return answer(query);
      },
      media: query,
      onchange: null,
      addEventListener: (_: string, fn: Listener['fn']) => add(fn),
      removeEventListener: (_: string, fn: Listener['fn']) => remove(fn),
      addListener: add,
      removeListener: remove,
      dispatchEvent: () => false,
    } as unknown as MediaQueryList;
  });
  vi.stubGlobal('matchMedia', matchMedia);
  return {
    matchMedia,
    /** How many listeners are still registered, over all queries. */
    listenerCount: () => listeners.size,
    set(next: MediaState) {
      const before = new Map([...listeners].map((l) => [l, answer(l.query)]));
      Object.assign(state, next);
      for (const [l, was] of before) {
        const now = answer(l.query);
        if (now !== was) l.fn({ matches: now, media: l.query } as MediaQueryListEvent);
      }
    },
  };
}
