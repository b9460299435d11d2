// A screen that clears its fields or closes once a save, a create or a request ends keeps what
// was typed after that began: the fields stay as typed, or the screen stays open with them. The
// screen hands the hook the fields it would clear (or, for a screen that closes, its whole form)
// as drawn; `settle` runs the work and, once it succeeded, clears or closes only where the fields
// still hold what they held when the work began. The editors of a stored record do the same for
// their own saves through `OpenedDraft.saveToEnd`; this is the way for everything else.
import { useCallback, useRef } from 'react';
import { plainValuesEqual } from '../sync/merge';

export interface AfterSave<R, F> {
  /** Nothing was typed while the work ran: clear the fields, or close. */
  untyped: (result: R) => void;
  /** Something was: `now` holds the fields as typed. Without it the fields simply stay. */
  typed?: (result: R, now: F) => void;
}

/** Runs `work`; once it succeeded, calls what `after` says for the typing done meanwhile. */
export type Settle<F> = <R>(work: () => Promise<R>, after: AfterSave<R, F>) => Promise<R>;

/** Whether `now` holds what `began` held: nothing was typed in between. */
export function typedSince<F>(began: F, now: F): boolean {
  return !plainValuesEqual(began, now);
}

/**
 * The settle of a screen whose fields are `fields` in this render (plain values: strings,
 * numbers, lists, plain objects). A failed work rejects and calls neither: the fields stay.
 */
export function useTypedDuringSave<F>(fields: F): Settle<F> {
  const drawn = useRef(fields);
  drawn.current = fields;
  return useCallback(async (work, after) => {
    const began = drawn.current;
    const result = await work();
    const now = drawn.current;
    if (!typedSince(began, now)) after.untyped(result);
    else after.typed?.(result, now);
    return result;
  }, []) as Settle<F>;
}
