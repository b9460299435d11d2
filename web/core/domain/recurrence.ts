// Recurrence rules of tasks and reminders: grammar, Chinese labels and the next
// occurrence. All arithmetic is on local calendar days, keeping the time of day.
import type { RecurrenceRule } from '../db/types';
import { daysInMonth, lastDayOfMonth, localDateTime, nthWeekdayOfMonth } from './dates';
import { entryOf, hasEntry } from './lookup';

export { lastDayOfMonth, nthWeekdayOfMonth };
export type { RecurrenceRule };

export type ParsedRecurrence =
  | { kind: 'every_n_days'; n: number }
  | { kind: 'monthly_last' }
  | { kind: 'yearly_nth_week'; month: number; week: number; weekday: number };

/** Index 0 unused; 1 (Monday) to 7 (Sunday). */
export const weekdayNames: readonly string[] = ['', '周一', '周二', '周三', '周四', '周五', '周六', '周日'];

/** The simple rules with their labels, in the order pickers offer them. */
export const SIMPLE_RECURRENCE_LABELS: Readonly<Record<string, string>> = {
  '': '',
  daily: '每天',
  weekly: '每周',
  monthly: '每月',
  yearly: '每年',
};

export const EVERY_N_DAYS_MIN = 2;
export const EVERY_N_DAYS_MAX = 365;

const EVERY_N_DAYS = /^every_n_days:(\d{1,3})$/;
const YEARLY_NTH_WEEK = /^yearly_nth_week:(\d{1,2})-(\d)-(\d)$/;

/** The parameterised rules; null for every other text (the simple rules included). */
export function parseRecurrence(rule: unknown): ParsedRecurrence | null {
  if (typeof rule !== 'string') return null;
  if (rule === 'monthly_last') return { kind: 'monthly_last' };
  let m = EVERY_N_DAYS.exec(rule);
  if (m) {
    const n = Number(m[1]);
    return n >= EVERY_N_DAYS_MIN && n <= EVERY_N_DAYS_MAX ? { kind: 'every_n_days', n } : null;
  }
  m = YEARLY_NTH_WEEK.exec(rule);
  if (m) {
    const month = Number(m[1]);
    const week = Number(m[2]);
    const weekday = Number(m[3]);
    if (month >= 1 && month <= 12 && week >= 1 && week <= 5 && weekday >= 1 && weekday <= 7) {
      return { kind: 'yearly_nth_week', month, week, weekday };
    }
  }
  return null;
}

export function isCustomRecurrence(rule: unknown): boolean {
  return parseRecurrence(rule) !== null;
}

/** True for every rule that has a next occurrence (the empty rule excluded). */
export function isValidRecurrence(rule: unknown): boolean {
  if (typeof rule !== 'string' || rule === '') return false;
  return hasEntry(SIMPLE_RECURRENCE_LABELS, rule) || isCustomRecurrence(rule);
}

/** Builders of the parameterised rule texts (pickers use them). */
export function everyNDaysRule(n: number): RecurrenceRule {
  return `every_n_days:${n}`;
}

export function yearlyNthWeekRule(month: number, week: number, weekday: number): RecurrenceRule {
  return `yearly_nth_week:${month}-${week}-${weekday}`;
}

/** The Chinese label of a rule; "" for none and for every invalid text. */
export function recurrenceLabel(rule: unknown): string {
  if (typeof rule !== 'string') return '';
  const simple = entryOf(SIMPLE_RECURRENCE_LABELS, rule);
  if (simple !== undefined) return simple;
  const p = parseRecurrence(rule);
  if (!p) return '';
  switch (p.kind) {
    case 'every_n_days':
      return `每 ${p.n} 天`;
    case 'monthly_last':
      return '每月最后一天';
    case 'yearly_nth_week':
      return `每年 ${p.month} 月第 ${p.week} 个${weekdayNames[p.weekday]}`;
  }
}

/** The local day (month and day may overflow) at the time of day of `source`. */
export function withTimeOf(source: Date, year: number, month: number, day: number): Date {
  return localDateTime(
    year,
    month,
    day,
    source.getHours(),
    source.getMinutes(),
    source.getSeconds(),
    source.getMilliseconds(),
  );
}

/** The next date of a parameterised rule after the given date (same time of day), or null. */
export function nextCustomDate(date: Date, rule: unknown): Date | null {
  const p = parseRecurrence(rule);
  if (!p) return null;
  const y = date.getFullYear();
  const mo = date.getMonth();
  switch (p.kind) {
    case 'every_n_days':
      return withTimeOf(date, y, mo, date.getDate() + p.n);
    case 'monthly_last': {
      const last = lastDayOfMonth(y, mo + 1);
      return withTimeOf(date, last.getFullYear(), last.getMonth(), last.getDate());
    }
    case 'yearly_nth_week':
      for (let year = y; year <= y + 9; year++) {
        const hit = nthWeekdayOfMonth(year, p.month - 1, p.week, p.weekday);
        if (!hit) continue;
        const at = withTimeOf(date, hit.getFullYear(), hit.getMonth(), hit.getDate());
        if (at.getTime() > date.getTime()) return at;
      }
      return null;
  }
}

/** The next occurrence after the instant (milliseconds), keeping its time of day; null when none. */
export function nextOccurrence(instant: number, rule: unknown): number | null {
  const next = nextOccurrenceDate(instant, rule);
  // Near the end of what a Date holds the next day may lie beyond it.
  const time = next === null ? Number.NaN : next.getTime();
  return Number.isNaN(time) ? null : time;
}

function nextOccurrenceDate(instant: number, rule: unknown): Date | null {
  const date = new Date(instant);
  if (Number.isNaN(date.getTime())) return null;
  const y = date.getFullYear();
  const mo = date.getMonth();
  const d = date.getDate();
  switch (rule) {
    case 'daily':
      return withTimeOf(date, y, mo, d + 1);
    case 'weekly':
      return withTimeOf(date, y, mo, d + 7);
    case 'monthly':
      for (let i = 1; i <= 24; i++) {
        if (daysInMonth(y, mo + i) >= d) return withTimeOf(date, y, mo + i, d);
      }
      return null;
    case 'yearly':
      for (let i = 1; i <= 8; i++) {
        if (daysInMonth(y + i, mo) >= d) return withTimeOf(date, y + i, mo, d);
      }
      return null;
    default:
      return nextCustomDate(date, rule);
  }
}
