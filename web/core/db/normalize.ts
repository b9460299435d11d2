// The normaliser every record passes before a screen, store, summary or merge reads it: records
// the server sends (pull and push replies, search, history, conflicts), rows the repository
// reads, imports. Each field is handed out by the rule db/schema declares for it; fields it does
// not know pass through. A stored row is never changed in place.
//
// Enumerated fields (priorities, categories, countdown rules, week patterns, colours) hand out
// one of their values or the default. Recurrence rules are the exception: an unknown rule text
// is kept, as it means something of its own (a series with no next occurrence).
//
// A time or day outside the calendar's years (domain/calendarRange) is handled like any other
// unusable value: the record is still handed out, but nothing is scheduled or counted from it.
//
// A row every field of which its rule keeps as it is (nearly every row) is handed out as a copy
// without being built again.
//
// `normalizeRecord` goes one step further for records from outside: a record with no id, or
// whose day or time cannot be read (nothing sensible stands in for them), is left out.
import * as v from 'valibot';
import type { ClassConfigRecord, EntityKind, EntityRecordMap } from './types';
import { isCalendarTime } from '../domain/calendarRange';
import { classConfigSchema, isDayText, isFiniteNumber, isPlainObject, KEPT_AS_IS, RECORD_SCHEMAS, text as textField } from './schema';

export { DEFAULT_CLASS_COLOR, DEFAULT_COUNTDOWN_COLOR, DEFAULT_HABIT_COLOR, isCalendarDay, isDayText, isPlainObject, isText } from './schema';

type Row = Record<string, unknown>;

export function isObject(v: unknown): v is Row {
  return typeof v === 'object' && v !== null;
}

/** A text field: numbers and booleans read as their text, anything else (objects, null) as "". */
export function text(value: unknown): string {
  return typeof value === 'string' ? value : v.parse(textField, value);
}

export function numberOr(v: unknown, fallback: number): number {
  return isFiniteNumber(v) ? v : fallback;
}

/** Milliseconds a Date can hold (a finite number beyond them still makes an invalid date). */
const isTime = (v: unknown): v is number => isFiniteNumber(v) && Math.abs(v) <= 8.64e15;

/**
 * The parsed fields in the order the row holds them, then those it lacked: a sound row comes out
 * as the same JSON text, so a stored copy and its normalised reply compare equal as texts.
 */
function inOrderOf(row: Row, parsed: Row): Row {
  const out: Row = {};
  for (const key of Object.keys(row)) if (Object.hasOwn(parsed, key)) out[key] = parsed[key];
  for (const key of Object.keys(parsed)) if (!Object.hasOwn(out, key)) out[key] = parsed[key];
  return out;
}

/** The row with every declared field of its kind handed out by its rule. */
export function normalizeKind<K extends EntityKind>(kind: K, row: unknown): EntityRecordMap[K] {
  const source = isPlainObject(row) ? row : {};
  const copy = { ...source };
  return (KEPT_AS_IS[kind](source, copy) ? copy : builtBySchema(kind, source)) as EntityRecordMap[K];
}

/** The row built afresh by its kind's schema, field by field: what `normalizeKind` hands out. */
export function builtBySchema(kind: EntityKind, source: Row): Row {
  const out = inOrderOf(source, v.parse(RECORD_SCHEMAS[kind], source));
  // Still listed, but finished: a time no calendar day holds fires nothing and advances nothing.
  if (kind === 'reminder' && !isCalendarTime(source.trigger_at)) out.finished = true;
  return out;
}

/** What a record of each kind cannot do without: the field that places it in time. */
const PLACED: Readonly<Record<EntityKind, (row: Row) => boolean>> = {
  task: (row) => isDayText(row.date),
  // "" is how a day outside the calendar's years is handed out, and stored once received.
  anniversary: (row) => isDayText(row.target_date) || row.target_date === '',
  reminder: (row) => isTime(row.trigger_at),
  note: () => true,
  class: (row) => Number.isInteger(row.weekday) && Number.isInteger(row.period),
  habit: () => true,
  focus: (row) => isDayText(row.date),
};

/** Whether a record can be handed out at all (an id, and the field that places it). */
export function isSoundRecord(kind: EntityKind, row: unknown): row is Row & { id: string } {
  return isPlainObject(row) && typeof row.id === 'string' && row.id !== '' && PLACED[kind](row);
}

/** The record repaired as its kind's normaliser does, or null when it cannot be made sound. */
export function normalizeRecord<K extends EntityKind>(kind: K, row: unknown): EntityRecordMap[K] | null {
  return isSoundRecord(kind, row) ? normalizeKind(kind, row) : null;
}

/**
 * null for no record; otherwise the record with every field of the type db/schema declares: a
 * `periods` list of text templates (each entry keeping its place), a text `term_start` ("" when
 * not one) and a number of weeks (0, read as the default, when not one). Another device of the
 * user's may have saved any shape.
 */
export function normalizeClassConfig(value: unknown): ClassConfigRecord | null {
  if (!isPlainObject(value)) return null;
  return v.parse(classConfigSchema, value);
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
