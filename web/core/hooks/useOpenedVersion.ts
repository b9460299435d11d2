// An editor's hold on the record it opened, for React screens: an `OpenedDraft` (see there) per
// record opened, over the kind's entrance (editorEntrance.ts), fed the store's copy as it changes.
// The editor names the record by its id and nothing else: the hook reads it, follows it, saves it
// and says whether the editor is still on it. The draft is held by the hook, not by the row or
// the page that shows the record: a record that leaves its list (moved to another day or list,
// filtered out, deleted elsewhere) keeps what was typed into it until the draft ends.
import { useCallback, useMemo, useRef, useState, useSyncExternalStore } from 'react';
import { useConflictStore } from '../stores/conflictStore';
import type { EditorEntrance } from './editorEntrance';
import { changedFrom, OpenedDraft, type DraftWrite } from './openedDraft';

type Draft = object;
type Stamped = { id: string; updated_at?: unknown };

/** How an editor's fields come from a version, and go back into the record's. */
export interface EditorForm<T, D> {
  /** The editor's fields of a version. */
  draftOf: (record: T) => D;
  /** The form of a record not made yet: typed into until one is opened. */
  empty: D;
  /** The record's fields a form sets (as the kind's store takes them), where they are not the form's own. */
  fieldsOf?: (draft: D) => object;
}

export interface OpenedVersion<T, D> {
  /** The editor's fields as shown: the stored copy with the fields the user touched over it. */
  draft: D;
  setDraft: (next: D | ((draft: D) => D)) => void;
  /** The record the editor is on: the stored copy, or the last one seen while its draft goes on. */
  held: T | undefined;
  /** Whether the store holds the record now. */
  stored: boolean;
  /** The record as it stood when the editor opened it, whatever was saved since (see `OpenedDraft.began`). */
  began: T | undefined;
  /** The version the draft's changes are an edit from. */
  opened(): T | undefined;
  /**
   * Saves the fields the user changed from the opened version through the entrance; nothing when
   * none changed. Rejects with the write's error (the draft stays as typed). For a save that does
   * not close the editor (an autosave): an editor closes on `saveToEnd`.
   */
  save(): Promise<void>;
  /**
   * Saves until the draft has handed on all that was typed, what was typed during a save
   * included (see `OpenedDraft.saveToEnd`): the editor closes once it resolves.
   */
  saveToEnd(): Promise<void>;
  /** Whether the draft holds changes not saved yet. */
  dirty(): boolean;
  /** The user's answer to a question the editor asks itself (see `OpenedDraft.answer`). */
  answer(fields: ReadonlyArray<keyof D & keyof T>, keepMine: boolean): void;
  /**
   * Has the editor open the record `id` next with `typed` over it: a record just made from a form
   * that was typed into while it was made. The fields where `typed` differs from the record are
   * touched, an edit of the record, as if typed once it was open.
   */
  openWith(id: string, typed: D): void;
}

const noSession = () => () => undefined;

/**
 * The editor of the record `id` (none: null or undefined) of the entrance's kind. Another id opens
 * afresh; none closes the editor and drops its draft.
 */
export function useOpenedVersion<T extends Stamped, D extends Draft>(
  entrance: EditorEntrance<T>,
  id: string | null | undefined,
  form: EditorForm<T, D>,
): OpenedVersion<T, D> {
  const helpers = useRef({ entrance, form });
  helpers.current = { entrance, form };
  const current = useSyncExternalStore(entrance.subscribe, () => (id ? entrance.read(id) : undefined));
  // A question about the record open, or its "mine" being written: the draft's answer is not in yet.
  const asking = useConflictStore(
    (s) => !!id && [...s.list, ...s.answering].some((e) => e.entity === entrance.kind && e.recordId === id),
  );
  const session = useRef<OpenedDraft<T, D> | null>(null);
  const carried = useRef<{ id: string; typed: D } | null>(null);
  const [unopened, setUnopened] = useState(form.empty);

  // The store's copy as drawn now: seen by the draft before it is shown, in this very render.
  if (!id) session.current = null;
  else if (session.current?.id !== id) {
    session.current = current
      ? new OpenedDraft<T, D>(current, (version) => helpers.current.form.draftOf(version))
      : null;
    if (session.current && carried.current?.id === id) {
      session.current.type(carried.current.typed);
      carried.current = null;
    }
  } else session.current.see(current);

  const held = session.current;
  const subscribe = useMemo(() => (held ? (listener: () => void) => held.subscribe(listener) : noSession), [held]);
  useSyncExternalStore(subscribe, () => (held ? held.revision : unopened));

  const setDraft = useCallback((next: D | ((draft: D) => D)) => {
    if (session.current) session.current.type(next);
    else setUnopened(next);
  }, []);
  // The draft's write: its changes as the record's fields, through the entrance.
  const write = useCallback<DraftWrite<T, D>>((opened, changes) => {
    const { entrance: to, form: shape } = helpers.current;
    if (!shape.fieldsOf) return to.editFrom(opened, changes as Partial<T>);
    const was = shape.draftOf(opened);
    return to.editFrom(opened, changedFrom(shape.fieldsOf(was), shape.fieldsOf({ ...was, ...changes })) as Partial<T>);
  }, []);
  const save = useCallback(() => session.current?.save(write) ?? Promise.resolve(), [write]);
  const saveToEnd = useCallback(() => session.current?.saveToEnd(write) ?? Promise.resolve(), [write]);

  return {
    draft: held ? held.draft : unopened,
    setDraft,
    held: current ?? (held && !held.ended(asking) ? held.record() : undefined),
    stored: current !== undefined,
    began: held?.began(),
    opened: () => session.current?.opened(),
    save,
    saveToEnd,
    dirty: () => !!session.current?.dirty(),
    answer: (fields, keepMine) => session.current?.answer(fields, keepMine),
    openWith: (recordId, typed) => void (carried.current = { id: recordId, typed }),
  };
}
