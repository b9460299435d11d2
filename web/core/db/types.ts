// Record and row types of the local database "calendar-local".
//
// Records are open objects: whatever fields a record carries beyond those declared (the
// server may send more than we know) are stored and handed out unchanged. The types below name
// the fields the page works with, each declared with its rule in db/schema and typed from there;
// code that must treat any record generically uses `AnyRecord`.
import type {
  anniversarySchema,
  classConfigSchema,
  classSchema,
  Declared,
  focusSchema,
  habitSchema,
  identitySchema,
  noteSchema,
  reminderSchema,
  taskSchema,
} from './schema';

/** The seven synced record kinds, as used in the queue, the history and conflicts. */
export type EntityKind = 'task' | 'anniversary' | 'reminder' | 'note' | 'class' | 'habit' | 'focus';

export const ENTITY_KINDS: readonly EntityKind[] = [
  'task',
  'anniversary',
  'reminder',
  'note',
  'class',
  'habit',
  'focus',
];

/** Name of the array that carries each kind in the sync payloads. */
export const ENTITY_WIRE_ARRAY: Readonly<Record<EntityKind, string>> = {
  task: 'tasks',
  anniversary: 'anniversaries',
  reminder: 'reminders',
  note: 'notes',
  class: 'class_schedules',
  habit: 'habits',
  focus: 'focus_sessions',
};

/** Local table that holds each kind. */
export const ENTITY_TABLE: Readonly<Record<EntityKind, SyncedTableName>> = {
  task: 'tasks',
  anniversary: 'anniversaries',
  reminder: 'reminders',
  note: 'notes',
  class: 'classSchedules',
  habit: 'habits',
  focus: 'focusSessions',
};

/** A tombstone: a record whose `deleted_at` is set (any value but absent or null). */
export function isTombstone(record: { deleted_at?: unknown } | Record<string, unknown>): boolean {
  return record.deleted_at !== undefined && record.deleted_at !== null;
}

/**
 * The `updated_at` by which newer versions win, as a number (a text of one read as it); 0 when
 * absent, not finite or of any other type (an object is never converted).
 */
export function updatedAtOf(record: { updated_at?: unknown } | Record<string, unknown> | null | undefined): number {
  const stamp = record?.updated_at;
  const value = typeof stamp === 'number' || typeof stamp === 'string' ? Number(stamp) : 0;
  return Number.isFinite(value) ? value : 0;
}

/** The largest stamp the server keeps: the largest whole number every device holds exactly (2^53 - 1). */
export const MAX_STAMP = Number.MAX_SAFE_INTEGER;

/**
 * The stamp of a version that follows versions stamped as given: one more than the newest, but
 * never past MAX_STAMP, where the server would leave the version out. A record another device
 * stamped at the ceiling thus stays editable, its later versions sharing its stamp.
 */
export function stampAfter(...stamps: number[]): number {
  return Math.min(MAX_STAMP, Math.max(...stamps) + 1);
}

export type SyncedTableName =
  | 'tasks'
  | 'anniversaries'
  | 'reminders'
  | 'notes'
  | 'classSchedules'
  | 'habits'
  | 'focusSessions';

export type PlatformKind = 'desktop' | 'android' | 'web';

/**
 * A recurrence rule text: "", "daily", "weekly", "monthly", "yearly",
 * "every_n_days:N", "monthly_last" or "yearly_nth_week:M-W-D". Stored records may
 * hold any other text; such a text simply has no label and no next occurrence.
 */
export type RecurrenceRule = string;

/** Identity and time fields every synced record carries (declared in db/schema). */
export type RecordIdentity = Declared<typeof identitySchema>;

/** Any stored record, known fields or not. */
export type AnyRecord = { id: string } & Record<string, unknown>;

// Each kind's fields and their rules are declared once, in db/schema.
export type TaskRecord = Declared<typeof taskSchema>;
export type TaskPriority = TaskRecord['priority'];
export type SubtaskItem = TaskRecord['subtasks'][number];
export type AnniversaryRecord = Declared<typeof anniversarySchema>;
export type AnniversaryRuleKind = AnniversaryRecord['rules'][number];
export type AnniversaryCategory = AnniversaryRecord['category'];
export type CalendarKind = AnniversaryRecord['calendar'];
export type ReminderRecord = Declared<typeof reminderSchema>;
export type NoteRecord = Declared<typeof noteSchema>;
export type ClassRecord = Declared<typeof classSchema>;
export type WeekPattern = ClassRecord['week_pattern'];
export type HabitRecord = Declared<typeof habitSchema>;
export type HabitSchedule = HabitRecord['schedule'];
/** One per user and day; never belongs to a workspace. */
export type FocusRecord = Declared<typeof focusSchema>;
export type FocusSession = FocusRecord['sessions'][number];
/** Timetable configuration: one per user, saved through its own endpoint. */
export type ClassConfigRecord = Declared<typeof classConfigSchema>;
export type PeriodTemplate = ClassConfigRecord['periods'][number];

/** A workspace (sub-account). `shared_from` is set only on one shared with the user. */
export interface WorkspaceRecord {
  id: string;
  user_id: string;
  name: string;
  color: string;
  created_at: number;
  updated_at: number;
  shared_from?: string;
}

/** The record type of each synced kind. */
export interface EntityRecordMap {
  task: TaskRecord;
  anniversary: AnniversaryRecord;
  reminder: ReminderRecord;
  note: NoteRecord;
  class: ClassRecord;
  habit: HabitRecord;
  focus: FocusRecord;
}

export type SyncedRecord = EntityRecordMap[EntityKind];

/** An entry of the outgoing queue; `key` is entity + ":" + record id. */
export interface PendingRow<K extends EntityKind = EntityKind> {
  key: string;
  entity: K;
  /** Latest local version. */
  record: EntityRecordMap[K];
  /**
   * The server's version the local edits started from (the copy stored before the first
   * unsynced edit), or null for a record the server has never sent.
   */
  base: EntityRecordMap[K] | null;
  /**
   * Versions pushed since `base` whose reply never arrived, oldest first: the server may hold
   * any of them, and a returned version equal to one is this device's own edit.
   */
  sent?: EntityRecordMap[K][];
  /**
   * Per version in `sent`, the fields the local edits changed since it was pushed, also those
   * set back (null where not known): the merge from that version needs them as `touched` from
   * `base`.
   */
  sentTouched?: Array<string[] | null>;
  /**
   * The fields the local edits changed since `base`, also those changed and then set back: a
   * field set back to the base's value is still the user's choice.
   */
  touched?: string[];
}

export type MetaKey =
  | 'lastSyncAt'
  | 'auth_user_id'
  | 'currentSubAccountId'
  | 'lastPostponeDate'
  | 'migrated_from_snapshot'
  | 'migrated_notes'
  | 'migrated_classes'
  | 'migrated_focus';

export interface MetaRow {
  key: string;
  value: unknown;
}

export type SnapshotReason = 'delete' | 'update';

/** A local history entry: the stored version a write replaced. */
export interface SnapshotRow<K extends EntityKind = EntityKind> {
  /** Assigned by the database in increasing order. */
  id?: number;
  entity: K;
  recordId: string;
  snapshot: EntityRecordMap[K];
  reason: SnapshotReason;
  /** Milliseconds. */
  createdAt: number;
}

export interface SnapshotFilter {
  entity?: EntityKind | null;
  recordId?: string | null;
  limit?: number | null;
}

/** A countdown day's photo. */
export interface AnnImageRow {
  /** The countdown day's id. */
  id: string;
  dataUrl: string;
}

/** Key of a queue row or history series. */
export function recordKey(entity: EntityKind, id: string): string {
  return `${entity}:${id}`;
}
