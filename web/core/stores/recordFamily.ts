// What the record stores share: who the records belong to, which workspace new
// records go to, and the newest-wins rule by which written, pushed and pulled
// records enter an in-memory list.

import type { EntityKind, EntityRecordMap } from '../db/types';
import { useAuthStore } from './authStore';
import { useSyncStore } from './syncStore';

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

export function isTombstone(record: { deleted_at?: unknown }): boolean {
  return record.deleted_at !== undefined && record.deleted_at !== null;
}

function stamp(record: Stamped): number {
  const value = Number(record.updated_at);
  return Number.isFinite(value) ? value : 0;
}

/**
 * Whether an incoming version may replace the held copies: only a held copy with
 * a strictly newer `updated_at` wins; on equal stamps the incoming version is taken.
 */
export function incomingWins(held: readonly Stamped[], incoming: Stamped): boolean {
  const at = stamp(incoming);
  return held.every((copy) => stamp(copy) <= at);
}

/**
 * Applies records to a flat list: a record the list holds in a newer version is
 * ignored; otherwise the held copy leaves and the record, unless it is a tombstone,
 * goes to the end. Returns the same list when nothing changed.
 */
export function applyToList<T extends Stamped>(list: readonly T[], records: readonly T[]): T[] {
  let next: T[] | null = null;
  for (const record of records) {
    const current: readonly T[] = next ?? list;
    const held = current.filter((item) => item.id === record.id);
    if (!incomingWins(held, record)) continue;
    const rest = held.length > 0 ? current.filter((item) => item.id !== record.id) : [...current];
    if (!isTombstone(record)) rest.push(record);
    next = rest;
  }
  return next ?? (list as T[]);
}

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

const ENQUEUE_ACTION = {
  task: 'enqueueTask',
  anniversary: 'enqueueAnn',
  reminder: 'enqueueReminder',
  note: 'enqueueNote',
  class: 'enqueueClass',
  habit: 'enqueueHabit',
  focus: 'enqueueFocus',
} as const;

/**
 * Makes one local change durable through the sync engine: table (history first),
 * queue row with its base, back into the store, change timer. Rejects when the
 * write fails.
 */
export function enqueueRecord<K extends EntityKind>(
  kind: K,
  record: EntityRecordMap[K],
  base?: EntityRecordMap[K],
): Promise<void> {
  const action = useSyncStore.getState()[ENQUEUE_ACTION[kind]] as (
    record: EntityRecordMap[K],
    base?: EntityRecordMap[K],
  ) => Promise<void>;
  return base === undefined ? action(record) : action(record, base);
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
  return {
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
  };
}

/** Keeps the integers 1 to 30 of an advance-days list, in the given order. */
export function advanceDaysOf(list: unknown): number[] {
  if (!Array.isArray(list)) return [];
  return list.filter((d): d is number => Number.isInteger(d) && d >= 1 && d <= 30);
}
