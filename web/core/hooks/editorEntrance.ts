// The one way an editor reaches its record: where the store's copy of it is read, how a change of
// the store is heard of, and where a save goes (the store's `editFrom`, an edit from the version
// the editor opened), which answers with its outcome. Editors never read their record or write it
// otherwise: they hold an `OpenedDraft` over an entrance (`useOpenedVersion` for screens), which
// decides when the draft ends. Built over a store, so a test device's own stores give it its own
// entrances.
import type { EditOutcome } from '../db/repository';
import type { EntityKind } from '../db/types';

type Stamped = { id: string; updated_at?: unknown };

/** What an editor opens: a synced record of a kind, or the one timetable configuration. */
export type EditedKind = EntityKind | 'class_config';

export interface EditorEntrance<T extends Stamped> {
  readonly kind: EditedKind;
  /** The store's copy of the record as it is now; undefined while it holds none. */
  read(id: string): T | undefined;
  /** Calls `listener` after every change of the store; returns the unsubscribe. */
  subscribe(listener: () => void): () => void;
  /**
   * Writes the fields changed in `opened`, the version the editor opened, merged onto the copy
   * stored; resolves with the outcome (the copy stored then, the question put).
   */
  editFrom(opened: T, patch: Partial<T>): Promise<EditOutcome<T>>;
}

interface Editing {
  editFrom: (opened: never, patch: never) => Promise<EditOutcome<unknown>>;
}

/** What an entrance needs of a store. */
interface Store<S> {
  getState(): S;
  subscribe(listener: () => void): () => void;
}

/** The entrance of a store, where `find` finds a record in the store's state by its id. */
export function entranceOver<S extends Editing, T extends Stamped>(
  kind: EditedKind,
  store: Store<S>,
  find: (state: S, id: string) => T | undefined,
): EditorEntrance<T> {
  return {
    kind,
    read: (id) => find(store.getState(), id),
    subscribe: (listener) => store.subscribe(listener),
    editFrom: (opened, patch) => (store.getState().editFrom as EditorEntrance<T>['editFrom'])(opened, patch),
  };
}

/** A record of `list` by its id. */
export const byId = <T extends Stamped>(list: readonly T[], id: string): T | undefined => list.find((record) => record.id === id);
