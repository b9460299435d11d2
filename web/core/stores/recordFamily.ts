// What the record stores share: who the records belong to, which workspace new
// records go to, and the newest-wins rule by which written, pushed and pulled
// records enter an in-memory list.

import type { EditOutcome } from '../db/repository';
import { isTombstone, updatedAtOf, type EntityKind, type EntityRecordMap } from '../db/types';
import { plainValuesEqual, type MergeRecord } from '../sync/merge';
import { registerStore } from '../sync/registry';
import { useAuthStore } from './authStore';
import { useSyncStore } from './syncStore';

export { isTombstone };

type Stamped = { id: string; updated_at?: unknown; deleted_at?: unknown };

/** The user id stamped on new records: the session's, "" when logged out. */
export function sessionUserId(): string {
  const id = useAuthStore.getState().userId;
  return typeof id === 'string' ? id : '';
}

// The workspace store sits above the record stores (it purges their records when
// a share ends), so it hands us its selection instead of being imported here.
let workspaceSelection: () => string | null | undefined = () => 'all';

/** Lets the workspace store tell the record stores what is selected ("all" or an id). */
export function setWorkspaceSelection(read: () => string | null | undefined): void {
  workspaceSelection = read;
}

/** The workspace new records belong to: the selected one, null while "all" is selected. */
export function selectedWorkspaceId(): string | null {
  const current = workspaceSelection();
  return typeof current === 'string' && current !== '' && current !== 'all' ? current : null;
}

/**
 * Whether an incoming version may replace the held copies: only a held copy with
 * a strictly newer `updated_at` wins; on equal stamps the incoming version is taken.
 */
export function incomingWins(held: readonly Stamped[], incoming: Stamped): boolean {
  const at = updatedAtOf(incoming);
  return held.every((copy) => updatedAtOf(copy) <= at);
}

/**
 * Applies records to a flat list: a record the list holds in a newer version is
 * ignored; otherwise the held copy leaves and the record, unless it is a tombstone,
 * goes to the end. Returns the same list when nothing changed.
 */
export function applyToList<T extends Stamped>(list: readonly T[], records: readonly T[]): T[] {
  if (records.length === 0) return list as T[];
  // A Map keeps insertion order, and delete-then-set moves a key to the end: exactly
  // "remove the held copy, append the incoming one", in one pass for a whole pull.
  const byId = new Map<string, T>();
  for (const item of list) byId.set(item.id, item);
  let changed = false;
  for (const record of records) {
    const held = byId.get(record.id);
    if (held && !incomingWins([held], record)) continue;
    changed = true;
    byId.delete(record.id);
    if (!isTombstone(record)) byId.set(record.id, record);
  }
  return changed ? Array.from(byId.values()) : (list as T[]);
}

/**
 * The ids a day's list holds, worked out once per list. A store never changes a list it holds in
 * place (a change puts a new list in its place, which its screens rely on to draw again), so a
 * list holds what it held when first asked.
 */
const idsOfHeldList = new WeakMap<readonly { id: string }[], ReadonlySet<string>>();

function heldIds(list: readonly { id: string }[]): ReadonlySet<string> {
  let ids = idsOfHeldList.get(list);
  if (!ids) {
    ids = new Set(list.map((item) => item.id));
    idsOfHeldList.set(list, ids);
  }
  return ids;
}

/**
 * The apply rule over records filed by day (tasks, focus records): copies of the
 * id under any day count as held; a winning record leaves every day and, unless it
 * is a tombstone, is appended to its own day, which `order` then sorts if given.
 * Returns the same object when nothing changed.
 */
export function applyToByDate<T extends Stamped & { date: string }>(
  byDate: Readonly<Record<string, T[]>>,
  records: readonly T[],
  order?: (a: T, b: T) => number,
): Record<string, T[]> {
  if (records.length === 0) return byDate as Record<string, T[]>;
  // Where each incoming id lies: per day, the fewer of the incoming ids and the day's records
  // are looked up in the other. A few edits coming back from their write (a task saved in a
  // store of thousands) so cost a look-up per day, not one per held record.
  const incoming = new Set<string>();
  for (const record of records) incoming.add(record.id);
  const where = new Map<string, Set<string>>();
  const note = (id: string, day: string) => {
    let days = where.get(id);
    if (!days) where.set(id, (days = new Set()));
    days.add(day);
  };
  for (const day of Object.keys(byDate)) {
    const list = byDate[day];
    if (incoming.size < list.length) {
      const held = heldIds(list);
      for (const id of incoming) if (held.has(id)) note(id, day);
    } else {
      for (const item of list) if (incoming.has(item.id)) note(item.id, day);
    }
  }
  const next: Record<string, T[]> = { ...byDate };
  const copied = new Set<string>();
  const touched = new Set<string>();
  const own = (day: string): T[] => {
    if (!copied.has(day)) {
      next[day] = [...(next[day] ?? [])];
      copied.add(day);
    }
    return next[day];
  };
  let changed = false;
  for (const record of records) {
    const days = where.get(record.id);
    if (days) {
      const held: T[] = [];
      for (const day of days) for (const item of next[day]) if (item.id === record.id) held.push(item);
      if (!incomingWins(held, record)) continue;
      for (const day of days) {
        const list = own(day);
        for (let i = list.length - 1; i >= 0; i--) if (list[i].id === record.id) list.splice(i, 1);
      }
    }
    changed = true;
    if (isTombstone(record)) {
      where.delete(record.id);
      continue;
    }
    own(record.date).push(record);
    touched.add(record.date);
    where.set(record.id, new Set([record.date]));
  }
  if (!changed) return byDate as Record<string, T[]>;
  // Sorting once per day after the batch gives the same order as sorting after each
  // append: the sort is stable and the earlier appends were already in order.
  if (order) for (const day of touched) next[day].sort(order);
  // A local edit comes back from its write as the very object the store already shows in its
  // place: a day that ends up holding the same objects in the same order keeps its list, and
  // when every day does, the store keeps its state and nothing on screen renders again.
  let same = true;
  for (const day of copied) {
    const before = byDate[day];
    const after = next[day];
    if (before && before.length === after.length && after.every((item, i) => item === before[i])) next[day] = before;
    else same = false;
  }
  return same ? (byDate as Record<string, T[]>) : next;
}

/** Drops every held copy of the ids from records filed by day; returns the same object when none is held. */
export function removeFromByDate<T extends { id: string }>(
  byDate: Readonly<Record<string, T[]>>,
  ids: ReadonlySet<string>,
): Record<string, T[]> {
  let changed = false;
  const next: Record<string, T[]> = {};
  for (const [day, list] of Object.entries(byDate)) {
    if (list.some((item) => ids.has(item.id))) {
      next[day] = list.filter((item) => !ids.has(item.id));
      changed = true;
    } else next[day] = list;
  }
  return changed ? next : (byDate as Record<string, T[]>);
}

/** The ids of the records, for dropping their held copies. */
export const idsOf = (records: readonly { id: string }[]) => new Set(records.map((r) => r.id));

/** Replaces the held copy of `record.id` in place; other entries keep their positions. */
export function replaceInList<T extends { id: string }>(list: readonly T[], record: T): T[] {
  return list.map((item) => (item.id === record.id ? record : item));
}

/** Groups records by their `date`, keeping the order they come in. */
export function groupByDate<T extends { date: string }>(records: readonly T[]): Record<string, T[]> {
  const byDate: Record<string, T[]> = {};
  for (const record of records) {
    (byDate[record.date] ??= []).push(record);
  }
  return byDate;
}

/** Copies `value` unless it is absent or null, else keeps `held`. */
export function unlessNullish<T>(value: T | null | undefined, held: T): T {
  return value === undefined || value === null ? held : value;
}

/** Whether the patch carries the key at all (a null or "" value counts as present). */
export function has<T extends object>(patch: T, key: keyof T): boolean {
  return Object.prototype.hasOwnProperty.call(patch, key) && patch[key] !== undefined;
}

/**
 * Makes one local change durable through the sync engine's enqueue action of its kind:
 * table (history first), queue row with its base, back into the store, change timer.
 * Rejects when the write fails.
 */
export function enqueueRecord<K extends EntityKind>(
  kind: K,
  record: EntityRecordMap[K],
  base?: EntityRecordMap[K],
): Promise<void> {
  return useSyncStore
    .getState()
    .enqueueEntity(kind, record as unknown as MergeRecord, base as unknown as MergeRecord | undefined);
}

/**
 * Makes many local changes of one kind durable through the sync engine, a batch per
 * transaction (`enqueueMany`); `bases[i]` is the version `records[i]` replaces. Rejects with
 * the first failing batch's error; the batches before it stay written and queued.
 */
export function enqueueRecords<K extends EntityKind>(
  kind: K,
  records: readonly EntityRecordMap[K][],
  bases?: readonly (EntityRecordMap[K] | undefined)[],
): Promise<void> {
  const edits = records.map((record, i) => ({
    record: record as unknown as MergeRecord,
    base: (bases?.[i] ?? null) as unknown as MergeRecord | null,
  }));
  return useSyncStore.getState().enqueueMany(kind, edits);
}

/**
 * Makes an edit made in an editor durable: `record` is `opened`, the version the editor opened,
 * with the user's changes. The engine merges it onto the copy stored when it is written, so only
 * those changes go, where that copy has not changed them since; a field both changed is asked.
 */
export function enqueueFromOpened<K extends EntityKind>(
  kind: K,
  record: EntityRecordMap[K],
  opened: EntityRecordMap[K],
): Promise<EditOutcome<EntityRecordMap[K]>> {
  return useSyncStore
    .getState()
    .enqueueFromOpened(kind, record as unknown as MergeRecord, opened as unknown as MergeRecord) as Promise<never>;
}

/**
 * Whether the store still shows the very version an editor opened: its edit can then show at
 * once. Not by the stamp alone: another device's version stored since may share it.
 */
export function stillShown(held: Stamped | undefined, opened: Stamped): boolean {
  return !!held && sameVersion(held, opened);
}

/** One version of a record: the same stamp and the same content (at the largest stamp, later versions share it). */
function sameVersion(a: Stamped, b: Stamped): boolean {
  return updatedAtOf(a) === updatedAtOf(b) && plainValuesEqual(a, b);
}

/**
 * After an edit shown at once (`shown`) is written: where the store still shows it but the write
 * left another version (`outcome`), the store shows that one (`replace`, over the edit's later
 * stamp). The write stores nothing of an edit whose every field was asked, or of one met by a
 * deletion (its question holds the tombstone): both are found so when a pull filed the other
 * device's version in the table before it told the store, and the edit went in between.
 */
export function showStoredOver<T extends Stamped>(
  shown: T,
  outcome: EditOutcome<T>,
  held: () => T | undefined,
  replace: (records: T[]) => void,
): void {
  const stored = outcome.stored ?? (outcome.question?.stored as T | undefined);
  if (!stored || held() !== shown || sameVersion(stored, shown)) return;
  replace([stored]);
}

type ListKind = Exclude<EntityKind, 'task' | 'focus'>;

/**
 * The write path shared by the list stores: the in-memory list changes first, then
 * the engine makes the change durable. The in-memory change is never rolled back.
 */
export function listWrites<K extends ListKind>(
  kind: K,
  getList: () => EntityRecordMap[K][],
  setList: (list: EntityRecordMap[K][]) => void,
) {
  type T = EntityRecordMap[K];
  const writes = {
    find(id: string): T | undefined {
      return getList().find((item) => item.id === id);
    },
    async insert(record: T, at: 'head' | 'end'): Promise<void> {
      const list = getList();
      setList(at === 'head' ? [record, ...list] : [...list, record]);
      await enqueueRecord(kind, record);
    },
    /** Shows `next` in place of `held`; the promise is the durable write. */
    replace(held: T, next: T): Promise<void> {
      setList(replaceInList(getList(), next));
      return enqueueRecord(kind, next, held);
    },
    /**
     * An edit from `opened` (see `enqueueFromOpened`): shown at once where the list still holds
     * that version; else it shows once merged and stored.
     */
    async editFrom(opened: T, next: T): Promise<EditOutcome<T>> {
      const held = () => getList().find((item) => item.id === opened.id);
      const atOnce = stillShown(held(), opened);
      if (atOnce) setList(replaceInList(getList(), next));
      const outcome = await enqueueFromOpened(kind, next, opened);
      if (atOnce) showStoredOver(next, outcome, held, (records) => writes.replaceVersions(records));
      return outcome;
    },
    async remove(id: string): Promise<void> {
      const held = getList().find((item) => item.id === id);
      if (!held) return;
      const now = Date.now();
      const tombstone = { ...held, deleted_at: now, updated_at: now } as T;
      setList(getList().filter((item) => item.id !== id));
      await enqueueRecord(kind, tombstone, held);
    },
    apply(records: readonly T[]): void {
      const list = getList();
      const next = applyToList(list, records);
      if (next !== list) setList(next);
    },
    replaceVersions(records: readonly T[]): void {
      const ids = idsOf(records);
      setList(applyToList(getList().filter((item) => !ids.has(item.id)), records));
    },
  };
  return writes;
}

/** What every list store holds and does besides its list of `T`; `create` resolves to `Created`. */
export interface ListStoreState<T, Draft, Patch, Created = void> {
  loaded: boolean;
  fetchAll: () => Promise<void>;
  create: (draft: Draft) => Promise<Created>;
  update: (id: string, patch: Patch) => Promise<void>;
  /**
   * The edit of an editor: `patch` holds the fields the user changed in `opened`, the version the
   * editor opened. Merged onto the copy stored now, from that version: the fields the user changed
   * go where the stored copy has not changed them since; a field both changed is put to the user
   * as a sync conflict; the fields the user left alone stay as stored. Resolves with the outcome:
   * the copy stored once written, and the question put, if any.
   */
  editFrom: (opened: T, patch: Patch) => Promise<EditOutcome<T>>;
  remove: (id: string) => Promise<void>;
  applyRecords: (records: readonly T[]) => void;
  /**
   * Shows exactly these versions whatever the store holds: the held copies leave, then the records
   * enter by the apply rule (a tombstone only removes). For the server's version kept after a
   * conflict, which can carry an older stamp than the edit it won over.
   */
  replaceRecords: (records: readonly T[]) => void;
  reset: () => void;
}

/**
 * What every list store holds and does alike: the list under `field` with its
 * `loaded` flag, a one-time load from the table, a change by `revise` (the next version of a
 * record under a patch, stamped now) of the held copy or of the version an editor opened,
 * removal, taking applied records and forgetting everything. The store adds its own create on
 * `writes`.
 */
export function listStore<K extends ListKind, F extends string, P>(
  kind: K,
  field: F,
  loadAll: () => Promise<EntityRecordMap[K][]>,
  set: (partial: Record<F, EntityRecordMap[K][]> & { loaded?: boolean }) => void,
  get: () => Record<F, EntityRecordMap[K][]> & { loaded: boolean },
  revise: (held: EntityRecordMap[K], patch: P) => EntityRecordMap[K],
) {
  type T = EntityRecordMap[K];
  const listed = (list: T[]) => ({ [field]: list }) as Record<F, T[]>;
  const writes = listWrites(kind, () => get()[field], (list) => set(listed(list)));
  // The read under way, shared by every screen asking at once; a reset (log out) orphans it.
  let loading: Promise<void> | null = null;
  let generation = 0;
  const shared = {
    ...listed([]),
    loaded: false,
    fetchAll(): Promise<void> {
      if (get().loaded) return Promise.resolve();
      if (loading) return loading;
      const readFor = generation;
      const pending: Promise<void> = loadAll()
        .then((stored) => {
          if (readFor !== generation) return;
          // Records that reached the list while the table was read (a pull, a new record) stay:
          // the stored copies go under them by the apply rule.
          set({ ...listed(applyToList(stored, get()[field])), loaded: true });
        })
        .finally(() => {
          if (loading === pending) loading = null;
        });
      loading = pending;
      return pending;
    },
    async update(id: string, patch: P): Promise<void> {
      const held = writes.find(id);
      if (held) await writes.replace(held, revise(held, patch));
    },
    editFrom: (opened: T, patch: P): Promise<EditOutcome<T>> => writes.editFrom(opened, revise(opened, patch)),
    remove: (id: string): Promise<void> => writes.remove(id),
    applyRecords: (records: readonly T[]): void => writes.apply(records),
    replaceRecords: (records: readonly T[]): void => writes.replaceVersions(records),
    reset(): void {
      generation += 1;
      loading = null;
      set({ ...listed([]), loaded: false });
    },
  };
  return { writes, shared };
}

/** The workspace of a new record: the draft's own (null included) if it names one, else the selected one. */
export function workspaceOfDraft(draft: { sub_account_id?: string | null }): string | null {
  return has(draft, 'sub_account_id') ? (draft.sub_account_id ?? null) : selectedWorkspaceId();
}

/** The workspace move a patch asks for, to spread into the next version; empty when it names none. */
export function workspaceMove(patch: { sub_account_id?: string | null }): { sub_account_id?: string | null } {
  return has(patch, 'sub_account_id') ? { sub_account_id: patch.sub_account_id ?? null } : {};
}

/**
 * Tells the sync engine what this record store does with the records it files (after a local
 * write, a push, a pull or a restore); the engine cannot import the stores, which import it.
 * Each record store calls this as its module loads; log out resets them by name (../session/logout.ts).
 */
export function registerRecordStore<K extends EntityKind>(
  kind: K,
  store: {
    getState(): {
      applyRecords(records: readonly EntityRecordMap[K][]): void;
      replaceRecords(records: readonly EntityRecordMap[K][]): void;
    };
  },
): void {
  registerStore(kind, {
    apply: (records) => store.getState().applyRecords(records as EntityRecordMap[K][]),
    replace: (records) => store.getState().replaceRecords(records as EntityRecordMap[K][]),
  });
}

/** Keeps the integers 1 to 30 of an advance-days list, in the given order. */
export function advanceDaysOf(list: unknown): number[] {
  if (!Array.isArray(list)) return [];
  return list.filter((d): d is number => Number.isInteger(d) && d >= 1 && d <= 30);
}
