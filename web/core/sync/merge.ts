// Per-field three-way merge of a pushed record (ours), the server's version (theirs)
// and the version before the first unsynced local edit (base).
import { SYNC_FIELDS as DECLARED_SYNC_FIELDS, UNITED_FIELDS } from '../db/schema';
import { isTombstone, updatedAtOf, type EntityKind } from '../db/types';

export type MergeRecord = { id: string } & Record<string, unknown>;

export interface FieldConflict {
  field: string;
  ours: unknown;
  theirs: unknown;
}

export interface MergeResult<T = MergeRecord> {
  merged: T;
  conflicts: FieldConflict[];
  /** The merged record keeps at least one local change the server's version lacks. */
  changed: boolean;
}

export const DELETE_FIELD = '(删除)';

// Each kind's fields as its schema declares them: a field declared there is merged without a
// list here to extend.
export const SYNC_FIELDS: Readonly<Record<EntityKind, readonly string[]>> = DECLARED_SYNC_FIELDS;
export const taskSyncFields = DECLARED_SYNC_FIELDS.task;
export const anniversarySyncFields = DECLARED_SYNC_FIELDS.anniversary;
export const reminderSyncFields = DECLARED_SYNC_FIELDS.reminder;
export const noteSyncFields = DECLARED_SYNC_FIELDS.note;
export const classSyncFields = DECLARED_SYNC_FIELDS.class;
export const habitSyncFields = DECLARED_SYNC_FIELDS.habit;
export const focusSyncFields = DECLARED_SYNC_FIELDS.focus;

/** Deep equality of JSON-like values: scalars by identity, lists by position, objects by key. */
export function plainValuesEqual(a: unknown, b: unknown): boolean {
  if (a === b) return true;
  if (a === null || b === null || typeof a !== 'object' || typeof b !== 'object') return false;
  if (Array.isArray(a) !== Array.isArray(b)) return false;
  if (Array.isArray(a)) {
    const bl = b as unknown[];
    return a.length === bl.length && a.every((item, i) => plainValuesEqual(item, bl[i]));
  }
  const ao = a as Record<string, unknown>;
  const bo = b as Record<string, unknown>;
  const keys = Object.keys(ao);
  if (keys.length !== Object.keys(bo).length) return false;
  return keys.every((k) => Object.prototype.hasOwnProperty.call(bo, k) && plainValuesEqual(ao[k], bo[k]));
}

/**
 * Equality of two field values: the same scalar of the same type (absent equals only
 * absent), or lists of the same length with equal items position by position. List
 * items that are objects (a task's subtasks) compare by content, so a subtask list the
 * server echoes unchanged is not a disagreement.
 */
export function syncValuesEqual(a: unknown, b: unknown): boolean {
  if (Array.isArray(a) || Array.isArray(b)) {
    if (!Array.isArray(a) || !Array.isArray(b) || a.length !== b.length) return false;
    return a.every((item, i) => plainValuesEqual(item, b[i]));
  }
  return a === b;
}

/**
 * The fields whose values differ from `from` (a version, or null for none) in `to`, the stamp
 * aside: of `fields` where given, else of every field either holds. A field `to` holds and
 * `from` lacks differs; so does one `from` holds and `to` lacks, where that field is asked.
 */
export function changedSince(from: object | null | undefined, to: object, fields?: readonly string[]): string[] {
  const a = (from ?? {}) as Record<string, unknown>;
  const b = to as Record<string, unknown>;
  const asked = fields ?? [...new Set([...Object.keys(a), ...Object.keys(b)])].filter((field) => field !== 'updated_at');
  return asked.filter((field) => !plainValuesEqual(a[field], b[field]));
}

/** Two versions that no merge can tell apart: same fields, same deletion, same added items. */
export function sameSyncContent(kind: EntityKind, a: MergeRecord, b: MergeRecord): boolean {
  if (isTombstone(a) !== isTombstone(b)) return false;
  const union = UNITED_FIELD[kind]?.field;
  if (union && !plainValuesEqual(a[union] ?? null, b[union] ?? null)) return false;
  return SYNC_FIELDS[kind].every((field) => syncValuesEqual(a[field], b[field]));
}

/**
 * The fields each side changed since the base, also those changed and set back to the base's
 * value: a value equal to the base's says nothing then, and a field both sides touched is a
 * disagreement. Where a side's set is absent, a value equal to the base's counts as unchanged.
 */
export interface TouchedFields {
  ours?: ReadonlySet<string>;
  theirs?: ReadonlySet<string>;
}

/**
 * The server's side of `TouchedFields` for a merge from `base`, from what the server said
 * about its returned version: its fields where it counted from that very version, every field
 * where it counted from another one (nothing is known then), nothing where it said nothing.
 */
export function serverTouched(
  kind: EntityKind,
  changes: { since: number; fields: readonly string[] } | undefined,
  base: MergeRecord | null,
): ReadonlySet<string> | undefined {
  if (!changes) return undefined;
  const from = base ? updatedAtOf(base) : 0;
  return new Set(changes.since === from && Array.isArray(changes.fields) ? changes.fields : SYNC_FIELDS[kind]);
}

export function threeWayMerge<T extends MergeRecord>(
  base: T | null | undefined,
  ours: T,
  theirs: T,
  fields: readonly string[],
  touched: TouchedFields = {},
): MergeResult<T> {
  const merged = { ...theirs } as Record<string, unknown>;
  const conflicts: FieldConflict[] = [];
  let changed = false;
  const oursDeleted = isTombstone(ours);
  const theirsDeleted = isTombstone(theirs);
  if (oursDeleted !== theirsDeleted) {
    conflicts.push(deletionConflict(oursDeleted, theirsDeleted));
    return { merged: merged as T, conflicts, changed };
  }
  const b = base ?? null;
  for (const field of fields) {
    const o = (ours as Record<string, unknown>)[field];
    const t = (theirs as Record<string, unknown>)[field];
    if (syncValuesEqual(o, t)) continue;
    if (b && syncValuesEqual(o, (b as Record<string, unknown>)[field]) && !touched.ours?.has(field)) continue;
    if (b && syncValuesEqual(t, (b as Record<string, unknown>)[field]) && !touched.theirs?.has(field)) {
      merged[field] = o;
      changed = true;
      continue;
    }
    // Deleted on both sides, the server's value stays: no answer could change a field of it.
    if (!oursDeleted) conflicts.push({ field, ours: o, theirs: t });
  }
  return { merged: merged as T, conflicts, changed };
}

export function mergeTask<T extends MergeRecord>(base: T | null, ours: T, theirs: T, touched?: TouchedFields): MergeResult<T> {
  return threeWayMerge(base, ours, theirs, taskSyncFields, touched);
}
export function mergeAnniversary<T extends MergeRecord>(base: T | null, ours: T, theirs: T, touched?: TouchedFields): MergeResult<T> {
  return threeWayMerge(base, ours, theirs, anniversarySyncFields, touched);
}
export function mergeReminder<T extends MergeRecord>(base: T | null, ours: T, theirs: T, touched?: TouchedFields): MergeResult<T> {
  return threeWayMerge(base, ours, theirs, reminderSyncFields, touched);
}
export function mergeNote<T extends MergeRecord>(base: T | null, ours: T, theirs: T, touched?: TouchedFields): MergeResult<T> {
  return threeWayMerge(base, ours, theirs, noteSyncFields, touched);
}
export function mergeClass<T extends MergeRecord>(base: T | null, ours: T, theirs: T, touched?: TouchedFields): MergeResult<T> {
  return threeWayMerge(base, ours, theirs, classSyncFields, touched);
}

/** Theirs' check-in days with the days only ours has added, or null where ours adds none. */
function unitedCheckIns(theirs: unknown, ours: unknown): Record<string, unknown> | null {
  const theirsRecords = (theirs ?? {}) as Record<string, unknown>;
  const union: Record<string, unknown> = { ...theirsRecords };
  let added = false;
  for (const day of Object.keys((ours ?? {}) as Record<string, unknown>)) {
    if (!Object.prototype.hasOwnProperty.call(theirsRecords, day)) {
      union[day] = 1;
      added = true;
    }
  }
  return added ? union : null;
}

/** Theirs' focus sessions with ours' whose start theirs lacks appended, or null where ours adds none. */
function unitedSessions(theirs: unknown, ours: unknown): unknown[] | null {
  const theirsSessions = Array.isArray(theirs) ? (theirs as Array<{ s?: unknown }>) : [];
  const oursSessions = Array.isArray(ours) ? (ours as Array<{ s?: unknown }>) : [];
  const starts = new Set(theirsSessions.map((session) => session?.s));
  const sessions = [...theirsSessions];
  for (const session of oursSessions) {
    if (starts.has(session?.s)) continue;
    starts.add(session?.s);
    sessions.push(session);
  }
  return sessions.length > theirsSessions.length ? sessions : null;
}

/**
 * The field whose items a kind's merge only ever adds (check-in days, focus rounds), and how
 * ours' items join theirs (null where ours adds none).
 */
export const UNITED_FIELD: Partial<Record<EntityKind, { field: string; unite: (theirs: unknown, ours: unknown) => unknown }>> = {
  habit: { field: UNITED_FIELDS.habit, unite: unitedCheckIns },
  focus: { field: UNITED_FIELDS.focus, unite: unitedSessions },
};

/** Check-ins are only ever added by a merge: days only I checked in join the server's. */
export function mergeHabit<T extends MergeRecord>(base: T | null, ours: T, theirs: T, touched?: TouchedFields): MergeResult<T> {
  return withUnited('habit', threeWayMerge(base, ours, theirs, habitSyncFields, touched), ours, theirs);
}

/** Focus sessions are only ever added by a merge: mine whose start the server lacks are appended. */
export function mergeFocus<T extends MergeRecord>(base: T | null, ours: T, theirs: T, touched?: TouchedFields): MergeResult<T> {
  return withUnited('focus', threeWayMerge(base, ours, theirs, focusSyncFields, touched), ours, theirs);
}

/**
 * Joins ours' items to the merge. Not after a deletion conflict: until the user chooses, the
 * device keeps the server's version as it is and queues nothing (a joined tombstone pushed
 * meanwhile would delete again what "mine" brings back); the items join with the choice.
 */
function withUnited<T extends MergeRecord>(kind: 'habit' | 'focus', result: MergeResult<T>, ours: T, theirs: T): MergeResult<T> {
  if (isDeletionConflict(result.conflicts)) return result;
  const { field, unite } = UNITED_FIELD[kind]!;
  const united = unite(theirs[field], ours[field]);
  if (united) {
    (result.merged as Record<string, unknown>)[field] = united;
    result.changed = true;
  }
  return result;
}

export const MERGE_BY_KIND: Readonly<
  Record<
    EntityKind,
    (base: MergeRecord | null, ours: MergeRecord, theirs: MergeRecord, touched?: TouchedFields) => MergeResult
  >
> = {
  task: mergeTask,
  anniversary: mergeAnniversary,
  reminder: mergeReminder,
  note: mergeNote,
  class: mergeClass,
  habit: mergeHabit,
  focus: mergeFocus,
};

/** The question about a record's life where one side deleted it and the other did not. */
export function deletionConflict(oursDeleted: boolean, theirsDeleted: boolean): FieldConflict {
  return {
    field: DELETE_FIELD,
    ours: oursDeleted ? '我已删除' : '我修改了内容',
    theirs: theirsDeleted ? '另一设备已删除' : '另一设备修改了内容',
  };
}

export function isDeletionConflict(conflicts: readonly FieldConflict[]): boolean {
  return conflicts.some((c) => c.field === DELETE_FIELD);
}

/** The record the resolution "mine" writes: my whole version after a deletion conflict, else the merge with my values on every conflicting field. */
export function applyMine<T extends MergeRecord>(merged: T, conflicts: readonly FieldConflict[], ours: T): T {
  if (isDeletionConflict(conflicts)) return ours;
  const result = { ...merged } as Record<string, unknown>;
  for (const c of conflicts) result[c.field] = (ours as Record<string, unknown>)[c.field];
  return result as T;
}
