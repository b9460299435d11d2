// An editor's hold on the version of a record it opened. With nothing typed that is not saved
// yet, the editor shows the stored record as it changes (a pull, a conflict's answer, a restore).
// A save hands the store only the fields changed from the opened version, as an edit from that
// version (the stores' `editFrom`), which the sync engine merges onto the copy stored by then:
// another device's change of a field the user left alone is never written over, and a field
// both changed is asked. Saves run one at a time; once one is written, the editor opens the copy
// stored then, and shows it unless the user typed on meanwhile.
import { useCallback, useEffect, useRef, useState } from 'react';
import { plainValuesEqual } from '../sync/merge';

type Draft = object;
type Stamped = { id: string; updated_at?: unknown };

/** The fields of `draft` that differ from `opened`'s. */
export function changedFrom<D extends Draft>(opened: D, draft: D): Partial<D> {
  const changes: Partial<D> = {};
  for (const key of Object.keys(draft) as Array<keyof D>) {
    if (!plainValuesEqual(draft[key], opened[key])) changes[key] = draft[key];
  }
  return changes;
}

export interface OpenedVersion<T, D> {
  /** The editor's fields as shown. */
  draft: D;
  setDraft: (next: D | ((draft: D) => D)) => void;
  /** The version the draft was made from. */
  opened(): T | undefined;
  /**
   * Saves the fields changed from the opened version through `write` (a store's `editFrom`);
   * nothing when none changed. Rejects with the write's error (the draft stays as typed).
   */
  save(write: (opened: T, changes: Partial<D>) => Promise<void>): Promise<void>;
  /** Whether the draft holds changes not saved yet. */
  dirty(): boolean;
  /** Opens `record` afresh, whatever the draft holds (an editor opened again after a cancel). */
  open(record: T): void;
}

/**
 * `current` is the store's copy of the record the editor shows (undefined while there is none),
 * `read` reads the store's copy of a record as it is at that moment, `draftOf` gives the editor's fields of a
 * version. Another record (another id) opens afresh.
 */
export function useOpenedVersion<T extends Stamped, D extends Draft>(
  current: T | undefined,
  read: (id: string) => T | undefined,
  draftOf: (record: T) => D,
  empty: D,
): OpenedVersion<T, D> {
  const opened = useRef<T | undefined>(current);
  const [draft, setDraftState] = useState<D>(() => (current ? draftOf(current) : empty));
  const latest = useRef(draft);
  const saving = useRef<Promise<void> | null>(null);
  const helpers = useRef({ read, draftOf, empty });
  helpers.current = { read, draftOf, empty };

  const show = useCallback((next: D) => {
    latest.current = next;
    setDraftState(next);
  }, []);

  const dirty = useCallback(() => {
    const at = opened.current;
    return !!at && !plainValuesEqual(helpers.current.draftOf(at), latest.current);
  }, []);

  // The stored copy changed: followed where nothing unsaved would be lost, or where another record
  // opened. A record gone from the store (deleted elsewhere) leaves the draft as it is: a save then
  // meets the deletion as a question.
  useEffect(() => {
    const at = opened.current;
    if (current === at || (!current && at)) return;
    const other = !at || !current || current.id !== at.id;
    if (!other && (saving.current || dirty())) return;
    opened.current = current;
    show(current ? helpers.current.draftOf(current) : helpers.current.empty);
  }, [current, dirty, show]);

  const setDraft = useCallback(
    (next: D | ((draft: D) => D)) => show(typeof next === 'function' ? next(latest.current) : next),
    [show],
  );

  const save = useCallback(
    async (write: (opened: T, changes: Partial<D>) => Promise<void>): Promise<void> => {
      // What is saved is taken now: the editor may open another record while a save before waits.
      let from = opened.current;
      const handed = latest.current;
      if (!from) return;
      // One at a time: the next is made from the copy the one before stored.
      while (saving.current) {
        await saving.current.catch(() => undefined);
        if (opened.current?.id === from.id) from = opened.current;
      }
      const changes = changedFrom(helpers.current.draftOf(from), handed);
      if (Object.keys(changes).length === 0) return;
      const run = write(from, changes);
      saving.current = run;
      try {
        await run;
      } finally {
        saving.current = null;
      }
      const stored = helpers.current.read(from.id);
      if (!stored || opened.current?.id !== from.id) return;
      opened.current = stored;
      // Nothing typed since the save: the editor shows what is stored (a field asked shows the
      // stored value until the user answers). Mostly that is what it shows already: no render then.
      const shown = helpers.current.draftOf(stored);
      if (latest.current === handed && !plainValuesEqual(shown, handed)) show(shown);
    },
    [show],
  );

  const open = useCallback(
    (record: T) => {
      opened.current = record;
      show(helpers.current.draftOf(record));
    },
    [show],
  );

  return { draft, setDraft, opened: () => opened.current, save, dirty, open };
}
