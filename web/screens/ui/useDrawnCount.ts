// How many entries of a long list to draw: a screenful at once, the rest a batch per task
// after the first paint. Opening a page of a few hundred rows then paints its top at once,
// and the rows below the fold follow before anyone scrolls to them, in steps short enough
// that a click or a key in between is answered at once. A list that opens in a card waits for
// the card's entrance to end before its next step: drawn in the fade, a step held the card's
// next frame back, and the card came half visible only after it.
import { startTransition, useEffect, useState } from 'react';
import { afterEntrances } from './afterEntrances';

/** Rows drawn with the page: more than a tall window shows of the list pages' rows. */
export const firstDrawn = 20;
/** Rows added per later step. */
export const drawnStep = 40;

export function useDrawnCount(total: number, first = firstDrawn, step = drawnStep): number {
  const [drawn, setDrawn] = useState(first);
  useEffect(() => {
    if (drawn >= total) return;
    return afterEntrances(() => startTransition(() => setDrawn((n) => n + step)));
  }, [drawn, total, step]);
  return Math.min(total, drawn);
}
