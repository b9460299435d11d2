// Record and row types of the local database "calendar-local".
//
// Records are open objects: whatever fields a record carries (the server may send
// more than we know) are stored and handed out unchanged. The interfaces below name
// the fields the page works with; code that must treat any record generically uses
// `AnyRecord`.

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

/** The `updated_at` by which newer versions win, as a number; 0 when absent or not finite. */
export function updatedAtOf(record: { updated_at?: unknown } | Record<string, unknown> | null | undefined): number {
  const value = Number(record?.updated_at);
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

/** Identity and time fields every synced record carries. */
export interface RecordIdentity {
  id: string;
  user_id: string;
  /** Workspace id; null for the main workspace. */
  sub_account_id: string | null;
  /** Milliseconds since the epoch. */
  created_at: number;
  updated_at: number;
  /** Set once the record is a tombstone; absent or null while alive. */
  deleted_at?: number | null;
}

/** Any stored record, known fields or not. */
export type AnyRecord = { id: string } & Record<string, unknown>;

export type TaskPriority = '' | 'low' | 'medium' | 'high';

export interface SubtaskItem {
  text: string;
  done: boolean;
}

export interface TaskRecord extends RecordIdentity {
  /** YYYY-MM-DD */
  date: string;
  content: string;
  completed: boolean;
  sort_order: number;
  postpone_count: number;
  recurrence: RecurrenceRule;
  /** Repetitions left, the current one included; null = unlimited. */
  count: number | null;
  finished: boolean;
  priority: TaskPriority;
  /** "HH:MM", or "" for all day. */
  time: string;
  subtasks: SubtaskItem[];
  tags: string[];
}

export type AnniversaryRuleKind = 'monthly' | 'hundred_day' | 'yearly' | 'countup';
export type AnniversaryCategory = 'default' | 'birthday' | 'holiday' | 'anniversary' | 'exam';
export type CalendarKind = 'solar' | 'lunar';

export interface AnniversaryRecord extends RecordIdentity {
  title: string;
  /** YYYY-MM-DD, a day of the calendar's years (domain/calendarRange); "" for a stored day outside them. */
  target_date: string;
  rules: AnniversaryRuleKind[];
  /** "#rrggbb". */
  color: string;
  category: AnniversaryCategory;
  calendar: CalendarKind;
}

export interface ReminderRecord extends RecordIdentity {
  content: string;
  /**
   * Milliseconds: the first time it fires, within the calendar's years (domain/calendarRange);
   * a stored time outside them is handed out as 0 with `finished` set.
   */
  trigger_at: number;
  recurrence: RecurrenceRule;
  count: number | null;
  fired_count: number;
  finished: boolean;
  /** Integers 1 to 30, ascending once normalised. */
  advance_days: number[];
}

export interface NoteRecord extends RecordIdentity {
  title: string;
  content: string;
  pinned: boolean;
}

export type WeekPattern = 'all' | 'odd' | 'even';

export interface ClassRecord extends RecordIdentity {
  name: string;
  /** 1 (Monday) to 7 (Sunday). */
  weekday: number;
  /** Period number from 1. */
  period: number;
  start_time: string;
  end_time: string;
  location: string;
  teacher: string;
  /** "#rrggbb". */
  color: string;
  week_pattern: WeekPattern;
}

export type HabitSchedule = 'daily' | 'weekly';

export interface HabitRecord extends RecordIdentity {
  name: string;
  /** "#rrggbb". */
  color: string;
  /** The name of a `habitIcons` choice; any other text draws the check. */
  icon: string;
  schedule: HabitSchedule;
  weekly_target: number;
  /** YYYY-MM-DD to 1 for each day checked in. */
  records: Record<string, 1>;
  archived: boolean;
}

export interface FocusSession {
  /** Start, milliseconds, within the calendar's years. */
  s: number;
  /** Minutes, 1 to 120. */
  m: number;
  /** Task focused on, or null. */
  t: string | null;
}

/** One per user and day; never belongs to a workspace. */
export interface FocusRecord extends RecordIdentity {
  /** YYYY-MM-DD */
  date: string;
  sessions: FocusSession[];
}

export interface PeriodTemplate {
  name: string;
  start: string;
  end: string;
}

/** Timetable configuration: one per user, saved through its own endpoint. */
export interface ClassConfigRecord {
  id: string;
  user_id: string;
  /** Monday of teaching week 1, or "" when weeks are not counted. */
  term_start: string;
  term_weeks: number;
  periods: PeriodTemplate[];
  updated_at: number;
}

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
