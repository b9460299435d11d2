// The one way an editor reaches its record: where the store's copy of it is read, how a change of
// the store is heard of, and where a save goes (the store's `editFrom`, an edit from the version
// the editor opened). Editors never read their record or write it otherwise: they hold an
// `OpenedDraft` over an entrance (`useOpenedVersion` for screens), which decides when the draft
// ends. Built over a store, so a test device's own stores give it its own entrances.
import type { EntityKind, TaskRecord } from '../db/types';
import { findTask } from '../stores/taskStore';

type Stamped = { id: string; updated_at?: unknown };

export interface EditorEntrance<T extends Stamped> {
  readonly kind: EntityKind;
  /** The store's copy of the record as it is now; undefined while it holds none. */
  read(id: string): T | undefined;
  /** Calls `listener` after every change of the store; returns the unsubscribe. */
  subscribe(listener: () => void): () => void;
  /** Writes the fields changed in `opened`, the version the editor opened, merged onto the copy stored. */
  editFrom(opened: T, patch: Partial<T>): Promise<void>;
}

interface Editing {
  editFrom: (opened: never, patch: never) => Promise<void>;
}

type EditFrom<T> = (opened: T, patch: Partial<T>) => Promise<void>;

/** What an entrance needs of a store. */
interface Store<S> {
  getState(): S;
  subscribe(listener: () => void): () => void;
}

/** The entrance of a store that holds its records in one list. */
export function listEntrance<S extends Editing, T extends Stamped>(
  kind: EntityKind,
  store: Store<S>,
  list: (state: S) => readonly T[],
): EditorEntrance<T> {
  return {
    kind,
    read: (id) => list(store.getState()).find((record) => record.id === id),
    subscribe: (listener) => store.subscribe(listener),
    editFrom: (opened, patch) => (store.getState().editFrom as EditFrom<T>)(opened, patch),
  };
}

interface TaskHolding extends Editing {
  tasksByDate: Readonly<Record<string, TaskRecord[]>>;
}

/** The tasks' entrance: a task is read wherever it is held, whichever day it moved to. */
export function taskEntrance<S extends TaskHolding>(store: Store<S>): EditorEntrance<TaskRecord> {
  return {
    kind: 'task',
    read: (id) => findTask(store.getState().tasksByDate, id),
    subscribe: (listener) => store.subscribe(listener),
    editFrom: (opened, patch) => (store.getState().editFrom as EditFrom<TaskRecord>)(opened, patch),
  };
}
