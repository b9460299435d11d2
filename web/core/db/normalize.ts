// Normalisers applied to every record the page hands to its screens: rows the repository
// reads, and records the server sends (pull, push replies, search, history).
//
// Stored rows are kept exactly as they were written (server records included), so old or
// foreign rows can carry odd values: another account of a shared workspace may push an
// object as a title or a text as a list. Each normaliser hands out the row with only the
// fields the screens rely on replaced, one by one, by a safe value where the stored one is
// unusable; fields it does not know pass through. A row that needs no repair is handed out
// as it is (reads of a whole month run through here, so a sound row costs no copy).
//
// Enumerated fields (priorities, categories, countdown rules, week patterns, colours, icons)
// hand out one of their values or the default. Recurrence rules are the exception: an unknown
// rule text is kept, as it means something of its own (a series with no next occurrence).
//
// A time or day outside the calendar's years (domain/calendarRange) is handled like any other
// unusable value: the record is still handed out, but nothing is scheduled or counted from it.
//
// `normalizeRecord` goes one step further for records from outside: a record with no id, or
// whose day or time cannot be read (nothing sensible stands in for them), is left out.
import type {
  AnniversaryRecord,
  ClassRecord,
  EntityKind,
  EntityRecordMap,
  FocusRecord,
  FocusSession,
  HabitRecord,
  NoteRecord,
  ReminderRecord,
  SubtaskItem,
  TaskRecord,
  WeekPattern,
} from './types';
import { isCalendarTime, isCalendarYear } from '../domain/calendarRange';

type Row = Record<string, unknown>;

const TASK_PRIORITIES = new Set(['', 'low', 'medium', 'high']);
const ANNIVERSARY_CATEGORIES = new Set(['birthday', 'holiday', 'anniversary', 'exam', 'default']);
const ANNIVERSARY_RULES = new Set(['monthly', 'hundred_day', 'yearly', 'countup']);
const WEEK_PATTERNS = new Set<unknown>(['all', 'odd', 'even'] satisfies WeekPattern[]);
const COLOR = /^#[0-9a-fA-F]{6}$/;
const TIME_OF_DAY = /^\d{2}:\d{2}$/;
const DAY_KEY = /^\d{4}-\d{2}-\d{2}$/;
const MONTH_DAYS = [31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31];
export const DEFAULT_HABIT_COLOR = '#14b8a6';
export const DEFAULT_CLASS_COLOR = '#0d9488';
export const DEFAULT_COUNTDOWN_COLOR = '#f43f5e';

export function isObject(v: unknown): v is Row {
  return typeof v === 'object' && v !== null;
}

export const isText = (v: unknown): v is string => typeof v === 'string';
const isFiniteNumber = (v: unknown): v is number => typeof v === 'number' && Number.isFinite(v);

/** A text field: numbers and booleans read as their text, anything else (objects, null) as "". */
export function text(v: unknown): string {
  if (typeof v === 'string') return v;
  return isFiniteNumber(v) || typeof v === 'boolean' ? String(v) : '';
}

export function numberOr(v: unknown, fallback: number): number {
  return isFiniteNumber(v) ? v : fallback;
}

/** Milliseconds a Date can hold (a finite number beyond them still makes an invalid date). */
const isTime = (v: unknown): v is number => isFiniteNumber(v) && Math.abs(v) <= 8.64e15;

const isColor = (v: unknown): v is string => typeof v === 'string' && COLOR.test(v);

/** The number written in ASCII digits from `from` to `to` of the text, -1 if any is not one. */
function digitsAt(v: string, from: number, to: number): number {
  let n = 0;
  for (let i = from; i < to; i++) {
    const digit = v.charCodeAt(i) - 48;
    if (digit < 0 || digit > 9) return -1;
    n = n * 10 + digit;
  }
  return n;
}

/** A YYYY-MM-DD text naming a real calendar day (read char by char: it runs for every task read). */
export function isDayText(v: unknown): v is string {
  if (typeof v !== 'string' || v.length !== 10 || v[4] !== '-' || v[7] !== '-') return false;
  const year = digitsAt(v, 0, 4);
  const month = digitsAt(v, 5, 7);
  const day = digitsAt(v, 8, 10);
  if (year < 0 || month < 1 || month > 12 || day < 1) return false;
  const leap = year % 4 === 0 && (year % 100 !== 0 || year % 400 === 0);
  return day <= (month === 2 && leap ? 29 : MONTH_DAYS[month - 1]);
}

const isCalendarDay = (v: unknown): v is string => isDayText(v) && isCalendarYear(Number(v.slice(0, 4)));

/** The list itself when every entry passes, else the entries that pass; not a list: empty. */
function listOf<T>(v: unknown, keep: (entry: unknown) => boolean): T[] {
  if (!Array.isArray(v)) return [];
  return (v.every(keep) ? v : v.filter(keep)) as T[];
}

/**
 * The repairs one row needs, collected field by field; `done` hands out the row itself when
 * none was needed, else a copy with the repaired fields.
 */
class Repair {
  private fixes: Row | null = null;

  constructor(readonly row: Row) {}

  set(field: string, value: unknown): void {
    if (this.row[field] !== value) (this.fixes ??= {})[field] = value;
  }

  text(field: string): void {
    const v = this.row[field];
    if (typeof v !== 'string') this.set(field, text(v));
  }

  flag(field: string): void {
    this.set(field, Boolean(this.row[field]));
  }

  done<T>(): T {
    return (this.fixes ? { ...this.row, ...this.fixes } : this.row) as T;
  }
}

/** The identity and time fields every synced record carries. */
function identity(row: unknown): Repair {
  const r = new Repair(isObject(row) ? row : {});
  const { sub_account_id: ws, created_at, updated_at } = r.row;
  r.text('user_id');
  r.set('sub_account_id', ws === undefined || ws === null ? null : text(ws));
  if (!isFiniteNumber(created_at)) r.set('created_at', 0);
  if (!isFiniteNumber(updated_at)) r.set('updated_at', numberOr(Number(updated_at), 0));
  return r;
}

const isSubtask = (s: unknown) => isObject(s) && typeof s.text === 'string';

/**
 * Whether `normalizeTask` would hand the row out as it is: every field it repairs already holds
 * a sound value. Checked field by field without collecting repairs, as nearly every stored task
 * is sound and reads of ten thousand of them run through here.
 */
function isSoundTask(row: Row): boolean {
  const { sub_account_id: ws, postpone_count: pc, time, subtasks, tags } = row;
  return (
    typeof row.user_id === 'string' &&
    (ws === null || typeof ws === 'string') &&
    isFiniteNumber(row.created_at) &&
    isFiniteNumber(row.updated_at) &&
    typeof row.date === 'string' &&
    typeof row.content === 'string' &&
    isFiniteNumber(row.sort_order) &&
    isFiniteNumber(pc) &&
    pc >= 0 &&
    Math.floor(pc) === pc &&
    typeof row.recurrence === 'string' &&
    typeof row.finished === 'boolean' &&
    TASK_PRIORITIES.has(row.priority as string) &&
    (time === '' || (typeof time === 'string' && TIME_OF_DAY.test(time))) &&
    Array.isArray(subtasks) &&
    subtasks.every(isSubtask) &&
    Array.isArray(tags) &&
    tags.every(isText)
  );
}

export function normalizeTask(row: unknown): TaskRecord {
  if (isObject(row) && isSoundTask(row)) return row as unknown as TaskRecord;
  const r = identity(row);
  const { postpone_count: pc, recurrence, priority, time } = r.row;
  r.text('date');
  r.text('content');
  if (!isFiniteNumber(r.row.sort_order)) r.set('sort_order', 0);
  r.set('postpone_count', isFiniteNumber(pc) && pc >= 0 ? Math.floor(pc) : 0);
  r.set('recurrence', typeof recurrence === 'string' ? recurrence : '');
  r.flag('finished');
  r.set('priority', TASK_PRIORITIES.has(priority as string) ? priority : '');
  r.set('time', typeof time === 'string' && TIME_OF_DAY.test(time) ? time : '');
  r.set('subtasks', listOf<SubtaskItem>(r.row.subtasks, isSubtask));
  r.set('tags', listOf<string>(r.row.tags, isText));
  return r.done<TaskRecord>();
}

export function normalizeAnniversary(row: unknown): AnniversaryRecord {
  const r = identity(row);
  const { category, calendar, target_date, color } = r.row;
  r.text('title');
  // Only a day of the calendar's years is counted from; a sound record holds nothing else.
  r.set('target_date', isCalendarDay(target_date) ? target_date : '');
  r.set('color', isColor(color) ? color : DEFAULT_COUNTDOWN_COLOR);
  r.set('rules', listOf<string>(r.row.rules, (rule) => ANNIVERSARY_RULES.has(rule as string)));
  r.set('category', ANNIVERSARY_CATEGORIES.has(category as string) ? category : 'default');
  r.set('calendar', calendar === 'lunar' ? 'lunar' : 'solar');
  return r.done<AnniversaryRecord>();
}

const isAdvanceDay = (d: unknown): d is number => Number.isInteger(d) && (d as number) >= 1 && (d as number) <= 30;

/** Integer days 1 to 30, once each, ascending: the list itself when it already is. */
function advanceDays(v: unknown): number[] {
  if (!Array.isArray(v)) return [];
  if (v.every((d, i) => isAdvanceDay(d) && (i === 0 || d > v[i - 1]))) return v as number[];
  return [...new Set(v.filter(isAdvanceDay))].sort((a, b) => a - b);
}

export function normalizeReminder(row: unknown): ReminderRecord {
  const r = identity(row);
  const { trigger_at, recurrence, fired_count } = r.row;
  r.text('content');
  r.set('recurrence', typeof recurrence === 'string' ? recurrence : '');
  if (!isFiniteNumber(fired_count)) r.set('fired_count', 0);
  if (isCalendarTime(trigger_at)) {
    r.flag('finished');
  } else {
    // Still listed, but finished: a time no calendar day holds fires nothing and advances nothing.
    r.set('trigger_at', 0);
    r.set('finished', true);
  }
  r.set('advance_days', advanceDays(r.row.advance_days));
  return r.done<ReminderRecord>();
}

export function normalizeNote(row: unknown): NoteRecord {
  const r = identity(row);
  r.text('title');
  r.text('content');
  r.flag('pinned');
  return r.done<NoteRecord>();
}

export function normalizeClass(row: unknown): ClassRecord {
  const r = identity(row);
  const { weekday, period, week_pattern, color } = r.row;
  for (const field of ['name', 'start_time', 'end_time', 'location', 'teacher']) r.text(field);
  if (!isFiniteNumber(weekday)) r.set('weekday', 0);
  if (!isFiniteNumber(period)) r.set('period', 0);
  r.set('color', isColor(color) ? color : DEFAULT_CLASS_COLOR);
  r.set('week_pattern', WEEK_PATTERNS.has(week_pattern) ? week_pattern : 'all');
  return r.done<ClassRecord>();
}

function habitDays(v: unknown): Record<string, 1> {
  if (!isObject(v) || Array.isArray(v)) return {};
  const entries = Object.entries(v);
  if (entries.every(([day, mark]) => DAY_KEY.test(day) && mark === 1)) return v as Record<string, 1>;
  const records: Record<string, 1> = {};
  for (const [day, mark] of entries) if (DAY_KEY.test(day) && mark === 1) records[day] = 1;
  return records;
}

export function normalizeHabit(row: unknown): HabitRecord {
  const r = identity(row);
  const { schedule, weekly_target, icon, color } = r.row;
  r.text('name');
  r.set('records', habitDays(r.row.records));
  r.set('schedule', schedule === 'weekly' ? 'weekly' : 'daily');
  r.set('weekly_target', numberOr(weekly_target, 0));
  r.flag('archived');
  // Any text: a name the picker does not offer draws the check, and is kept for whoever set it.
  r.set('icon', typeof icon === 'string' ? icon : '');
  r.set('color', isColor(color) ? color : DEFAULT_HABIT_COLOR);
  return r.done<HabitRecord>();
}

function focusSessions(v: unknown): FocusSession[] {
  if (!Array.isArray(v)) return [];
  const sessions: FocusSession[] = [];
  const seen = new Set<number>();
  let same = true;
  for (const e of v) {
    const sound = isObject(e) && isCalendarTime(e.s) && typeof e.m === 'number' && e.m >= 1 && e.m <= 120 && !seen.has(e.s);
    if (!sound) {
      same = false;
      continue;
    }
    const { s, m, t } = e as { s: number; m: number; t?: unknown };
    seen.add(s);
    const session = { s, m, t: typeof t === 'string' ? t : null };
    // A session holds s, m and t only.
    if (same && (t !== session.t || Object.keys(e).length !== 3)) same = false;
    sessions.push(session);
  }
  return same ? (v as FocusSession[]) : sessions;
}

export function normalizeFocusRecord(row: unknown): FocusRecord {
  const r = identity(row);
  r.text('date');
  r.set('sessions', focusSessions(r.row.sessions));
  return r.done<FocusRecord>();
}

const NORMALISERS: { [K in EntityKind]: (row: unknown) => EntityRecordMap[K] } = {
  task: normalizeTask,
  anniversary: normalizeAnniversary,
  reminder: normalizeReminder,
  note: normalizeNote,
  class: normalizeClass,
  habit: normalizeHabit,
  focus: normalizeFocusRecord,
};

/** What a record of each kind cannot do without: the field that places it in time. */
const PLACED: Readonly<Record<EntityKind, (row: Row) => boolean>> = {
  task: (row) => isDayText(row.date),
  anniversary: (row) => isDayText(row.target_date),
  reminder: (row) => isTime(row.trigger_at),
  note: () => true,
  class: (row) => Number.isInteger(row.weekday) && Number.isInteger(row.period),
  habit: () => true,
  focus: (row) => isDayText(row.date),
};

/** Whether a record can be handed out at all (an id, and the field that places it). */
export function isSoundRecord(kind: EntityKind, row: unknown): row is Row & { id: string } {
  return isObject(row) && !Array.isArray(row) && typeof row.id === 'string' && row.id !== '' && PLACED[kind](row);
}

/** The record repaired as its kind's normaliser does, or null when it cannot be made sound. */
export function normalizeRecord<K extends EntityKind>(kind: K, row: unknown): EntityRecordMap[K] | null {
  return isSoundRecord(kind, row) ? NORMALISERS[kind](row) : null;
}

const told = new Set<string>();

/** Says once per page life what was left out where, so a junk row read every minute logs once. */
export function logLeftOut(from: string, kind: string, count: number): void {
  const line = `${from}: left out ${count} unreadable ${kind} record(s)`;
  if (told.has(line)) return;
  told.add(line);
  console.warn(line);
}

/**
 * The sound records of a list, repaired; the others are left out and logged, so a reply
 * full of junk neither reaches a screen nor floods the console.
 */
export function soundRecords<K extends EntityKind>(kind: K, rows: unknown, from: string): Array<EntityRecordMap[K]> {
  if (!Array.isArray(rows)) return [];
  const out: Array<EntityRecordMap[K]> = [];
  let left = 0;
  for (const row of rows) {
    const record = normalizeRecord(kind, row);
    if (record) out.push(record);
    else left++;
  }
  if (left > 0) logLeftOut(from, kind, left);
  return out;
}
