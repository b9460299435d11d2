// An editor's hold on the record it opened, for React screens: an `OpenedDraft` (see there) per
// record opened, fed the store's copy as it changes. The draft is held by the hook, not by the
// row or the page that shows the record: a record that leaves its list (moved to another day or
// list, filtered out, deleted elsewhere) keeps what was typed into it until it is saved.
import { useCallback, useMemo, useReducer, useRef, useState, useSyncExternalStore } from 'react';
import { OpenedDraft } from './openedDraft';

export { changedFrom } from './openedDraft';

type Draft = object;
type Stamped = { id: string; updated_at?: unknown };

export interface OpenedVersion<T, D> {
  /** The editor's fields as shown: the stored copy with the fields the user touched over it. */
  draft: D;
  setDraft: (next: D | ((draft: D) => D)) => void;
  /** The version the draft's changes are an edit from. */
  opened(): T | undefined;
  /** The record as last seen stored: the copy to draw the editor's row from, also once it is gone. */
  record(): T | undefined;
  /**
   * Saves the fields the user changed from the opened version through `write` (a store's
   * `editFrom`); nothing when none changed. Rejects with the write's error (the draft stays as typed).
   */
  save(write: (opened: T, changes: Partial<D>) => Promise<void>): Promise<void>;
  /** Whether the draft holds changes not saved yet. */
  dirty(): boolean;
  /** Whether the last save found the record deleted: its question holds what was typed. */
  deletionAsked(): boolean;
  /** Opens `record` afresh, whatever the draft holds (an editor opened again after a cancel). */
  open(record: T): void;
}

const noSession = () => () => undefined;

/**
 * `current` is the store's copy of the record the editor shows (undefined while there is none,
 * or once it is gone), `read` reads the store's copy of a record as it is at that moment,
 * `draftOf` gives the editor's fields of a version. Another record (another id) opens afresh.
 */
export function useOpenedVersion<T extends Stamped, D extends Draft>(
  current: T | undefined,
  read: (id: string) => T | undefined,
  draftOf: (record: T) => D,
  empty: D,
): OpenedVersion<T, D> {
  const helpers = useRef({ read, draftOf });
  helpers.current = { read, draftOf };
  const session = useRef<OpenedDraft<T, D> | null>(null);
  const [, reopened] = useReducer((n: number) => n + 1, 0);
  // The form of a record not made yet: typed into until one is opened.
  const [unopened, setUnopened] = useState(empty);

  const start = useCallback((record: T) => {
    session.current = new OpenedDraft<T, D>(
      record,
      (version) => helpers.current.draftOf(version),
      (id) => helpers.current.read(id),
    );
  }, []);
  // The store's copy as drawn now: seen by the draft before it is shown, in this very render.
  if (current && current.id !== session.current?.id) start(current);
  else if (current) session.current?.see(current);

  const held = session.current;
  const subscribe = useMemo(() => (held ? (listener: () => void) => held.subscribe(listener) : noSession), [held]);
  useSyncExternalStore(subscribe, () => (held ? held.revision : unopened));

  const setDraft = useCallback((next: D | ((draft: D) => D)) => {
    if (session.current) session.current.type(next);
    else setUnopened(next);
  }, []);
  const save = useCallback(
    (write: (opened: T, changes: Partial<D>) => Promise<void>) => session.current?.save(write) ?? Promise.resolve(),
    [],
  );
  const open = useCallback(
    (record: T) => {
      start(record);
      reopened();
    },
    [start],
  );

  return {
    draft: held ? held.draft : unopened,
    setDraft,
    opened: () => session.current?.opened(),
    record: () => session.current?.record(),
    save,
    dirty: () => !!session.current?.dirty(),
    deletionAsked: () => !!session.current?.deletionAsked(),
    open,
  };
}
