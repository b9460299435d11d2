// The types each record kind's fields are read as, written out a second time by hand as checks:
// what every record handed out by the normaliser (and so every record a screen draws) must
// hold, however it was stored or received. Kept apart from db/schema, so a rule there that lets
// a wrong type through is caught here.
//
//   expect(unsound('task', normalizeKind('task', row))).toEqual([]);
import { CALENDAR_YEARS, isCalendarTime } from '../domain/calendarRange';
import { isDayText, normalizeKind } from '../db/normalize';
import type { EntityKind } from '../db/types';

type Check = (v: unknown) => boolean;

const isString: Check = (v) => typeof v === 'string';
const isNumber: Check = (v) => typeof v === 'number' && Number.isFinite(v);
const isBoolean: Check = (v) => typeof v === 'boolean';
const isWorkspace: Check = (v) => v === null || typeof v === 'string';
const isColor: Check = (v) => typeof v === 'string' && /^#[0-9a-fA-F]{6}$/.test(v);
const oneOf = (...values: unknown[]): Check => (v) => values.includes(v);
const listOf = (check: Check): Check => (v) => Array.isArray(v) && v.every(check);
const isCount: Check = (v) => v === null || (Number.isInteger(v) && (v as number) >= 0);
/** A day, or "" where the stored one was none (such a record is never listed). */
const isDay: Check = (v) => v === '' || isDayText(v);
const isObject = (v: unknown): v is Record<string, unknown> => typeof v === 'object' && v !== null && !Array.isArray(v);
const isCalendarDay: Check = (v) => {
  if (!isDayText(v)) return false;
  const year = Number((v as string).slice(0, 4));
  return year >= CALENDAR_YEARS.first && year <= CALENDAR_YEARS.last;
};

/** The declared field types of each kind. */
const DECLARED: Record<EntityKind, Record<string, Check>> = {
  task: {
    date: isDay,
    content: isString,
    completed: isBoolean,
    count: isCount,
    sort_order: isNumber,
    postpone_count: (v) => Number.isInteger(v) && (v as number) >= 0,
    recurrence: isString,
    finished: isBoolean,
    priority: oneOf('', 'low', 'medium', 'high'),
    time: (v) => v === '' || (typeof v === 'string' && /^\d{2}:\d{2}$/.test(v)),
    subtasks: listOf((s) => isObject(s) && isString(s.text) && isBoolean(s.done)),
    tags: listOf(isString),
  },
  anniversary: {
    title: isString,
    target_date: (v) => v === '' || isCalendarDay(v),
    rules: listOf(oneOf('monthly', 'hundred_day', 'yearly', 'countup')),
    color: isColor,
    category: oneOf('birthday', 'holiday', 'anniversary', 'exam', 'default'),
    calendar: oneOf('solar', 'lunar'),
  },
  reminder: {
    content: isString,
    trigger_at: isCalendarTime,
    recurrence: isString,
    count: isCount,
    fired_count: isCount,
    finished: isBoolean,
    advance_days: listOf((d) => Number.isInteger(d) && (d as number) >= 1 && (d as number) <= 30),
  },
  note: { title: isString, content: isString, pinned: isBoolean },
  class: {
    name: isString,
    weekday: isNumber,
    period: isNumber,
    start_time: isString,
    end_time: isString,
    location: isString,
    teacher: isString,
    color: isColor,
    week_pattern: oneOf('all', 'odd', 'even'),
  },
  habit: {
    name: isString,
    color: isColor,
    icon: isString,
    schedule: oneOf('daily', 'weekly'),
    weekly_target: isNumber,
    archived: isBoolean,
    records: (v) => isObject(v) && Object.entries(v).every(([day, mark]) => /^\d{4}-\d{2}-\d{2}$/.test(day) && mark === 1),
  },
  focus: {
    date: isDay,
    sessions: listOf((s) => isObject(s) && isCalendarTime(s.s) && isNumber(s.m) && (s.m as number) >= 1 && (s.m as number) <= 120 && (s.t === null || isString(s.t))),
  },
};

const IDENTITY: Record<string, Check> = {
  id: (v) => isString(v) && v !== '',
  user_id: isString,
  sub_account_id: isWorkspace,
  created_at: isNumber,
  updated_at: isNumber,
};

/**
 * The fields of a handed-out record that break its declared shape, as "kind.field"; "(not
 * settled)" when the normaliser would still change it (a record that passes its schema is handed
 * out again as it is).
 */
export function unsound(kind: EntityKind, record: unknown): string[] {
  if (!isObject(record)) return ['(not an object)'];
  const broken = Object.entries({ ...IDENTITY, ...DECLARED[kind] })
    .filter(([field, check]) => !Object.hasOwn(record, field) || !check(record[field]))
    .map(([field]) => `${kind}.${field}`);
  return JSON.stringify(normalizeKind(kind, record)) === JSON.stringify(record) ? broken : [...broken, '(not settled)'];
}
