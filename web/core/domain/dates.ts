// Local-date helpers shared by the whole page.
//
// Days are local wall-clock dates keyed as YYYY-MM-DD; weeks start on Monday.
// Whole-day differences are taken between the days' midnights in universal time so
// that a daylight-saving change (a 23- or 25-hour day) never shifts them.
import {
  addDays as dfAddDays,
  addMonths as dfAddMonths,
  endOfMonth,
  endOfWeek,
  format,
  startOfMonth,
  startOfWeek,
  subMonths as dfSubMonths,
} from 'date-fns';

const WEEK_OPTS = { weekStartsOn: 1 as const };

const two = (n: number) => (n < 10 ? `0${n}` : String(n));

/**
 * YYYY-MM-DD of the local date, written as date-fns' `yyyy-MM-dd` writes it (year 0 is 1 BC,
 * written 0001) but by hand: the calendar and the habit streaks ask for thousands of days at a
 * time, and the general `format` costs about twenty times as much per call.
 */
export function formatYmd(date: Date): string {
  const year = date.getFullYear();
  if (Number.isNaN(year)) throw new RangeError('Invalid time value');
  const shown = year > 0 ? year : 1 - year;
  return `${String(shown).padStart(4, '0')}-${two(date.getMonth() + 1)}-${two(date.getDate())}`;
}

/** YYYY-MM of the local date. */
export function formatYm(date: Date): string {
  return format(date, 'yyyy-MM');
}

/** The furthest a Date reaches from 1970, either way, in milliseconds. */
export const MAX_DATE_MS = 8.64e15;

/** Whether a value is a time a Date holds. */
export function isDateTime(value: unknown): value is number {
  return typeof value === 'number' && Math.abs(value) <= MAX_DATE_MS;
}

/**
 * The local date and time of the given fields, which may overflow like the Date constructor's
 * (month 12 is January of the next year); unlike it, years 0-99 stay those years.
 */
export function localDateTime(year: number, month: number, day: number, hours = 0, minutes = 0, seconds = 0, ms = 0): Date {
  if (!(year >= 0 && year < 100)) return new Date(year, month, day, hours, minutes, seconds, ms);
  // The Date constructor reads years 0-99 as 1900-1999 (and month 24,000 of year 0 as one 1,900
  // years on): a time of day first set there would bring that day's clock change along. The day
  // is set at noon, which no clock change skips, and the time of day on the day itself.
  const date = new Date(2000, 0, 1, 12);
  date.setFullYear(year, month, day);
  date.setHours(hours, minutes, seconds, ms);
  return date;
}

/** The local date at midnight of a YYYY-MM-DD text (no further checks). */
export function parseYmd(text: string): Date {
  const [y, m, d] = text.split('-').map(Number);
  return localDateTime(y, (m ?? 1) - 1, d ?? 1);
}

/** True for a text of the form YYYY-MM-DD that names a real calendar day. */
export function isValidYmd(text: unknown): text is string {
  if (typeof text !== 'string' || !/^\d{4}-\d{2}-\d{2}$/.test(text)) return false;
  const d = parseYmd(text);
  return formatYmd(d) === text;
}

/** Today's local day as YYYY-MM-DD. */
export function todayYmd(now: Date = new Date()): string {
  return formatYmd(now);
}

/** First and last day (YYYY-MM-DD) of the date's month. */
export function monthRange(date: Date): { from: string; to: string } {
  return { from: formatYmd(startOfMonth(date)), to: formatYmd(endOfMonth(date)) };
}

/** Moves by whole months; the day is clamped to the target month's last day. */
export function addMonths(date: Date, months: number): Date {
  return dfAddMonths(date, months);
}

export function subMonths(date: Date, months: number): Date {
  return dfSubMonths(date, months);
}

/** Moves by calendar days (not 24-hour spans), keeping the local time of day. */
export function addDays(date: Date, days: number): Date {
  return dfAddDays(date, days);
}

/** The YYYY-MM-DD day `days` calendar days after the given one. */
export function addDaysYmd(ymd: string, days: number): string {
  return formatYmd(dfAddDays(parseYmd(ymd), days));
}

/** Local midnight of the date. */
export function startOfLocalDay(date: Date): Date {
  return new Date(date.getFullYear(), date.getMonth(), date.getDate());
}

/** Monday (local midnight) of the week that holds the date. */
export function startOfWeekMonday(date: Date): Date {
  return startOfWeek(date, WEEK_OPTS);
}

/** Weekday numbered 1 (Monday) to 7 (Sunday), as records use it. */
export function isoWeekday(date: Date): number {
  const d = date.getDay();
  return d === 0 ? 7 : d;
}

/** The `civilDayNumber` of a date's local calendar day. */
export function localDayNumber(date: Date): number {
  return civilDayNumber(date.getFullYear(), date.getMonth(), date.getDate());
}

/**
 * Whole calendar days from `b` to `a` (positive when `a` is later), counted between the local
 * days themselves, so that a daylight-saving change (a 23- or 25-hour day) never shifts them.
 */
export function dayDiff(a: Date, b: Date): number {
  return localDayNumber(a) - localDayNumber(b);
}

/**
 * Days from 1970-01-01 to a day of the (proleptic) Gregorian calendar, month 0 to 11 and day
 * 1 to 31 (overflowing days count on). Plain arithmetic, so any year works, 0-99 included.
 */
export function civilDayNumber(year: number, month: number, day: number): number {
  const y = year + Math.floor(month / 12) - (((month % 12) + 12) % 12 < 2 ? 1 : 0);
  const m = ((month % 12) + 12) % 12;
  const era = Math.floor(y / 400);
  const yearOfEra = y - era * 400;
  const dayOfYear = Math.floor((153 * (m + (m > 1 ? -2 : 10)) + 2) / 5) + day - 1;
  const dayOfEra = yearOfEra * 365 + Math.floor(yearOfEra / 4) - Math.floor(yearOfEra / 100) + dayOfYear;
  return era * 146_097 + dayOfEra - 719_468;
}

/**
 * A number for the day of a YYYY-MM-DD text, one apart for consecutive days: the difference of
 * two is their `dayDiffYmd`, without making a Date of either.
 */
export function ymdDayNumber(text: string): number {
  return civilDayNumber(Number(text.slice(0, 4)), Number(text.slice(5, 7)) - 1, Number(text.slice(8, 10)));
}

/** `dayDiff` for two YYYY-MM-DD texts. */
export function dayDiffYmd(a: string, b: string): number {
  return dayDiff(parseYmd(a), parseYmd(b));
}

/** The date of the last day of a month (month 0 to 11), at local midnight. */
export function lastDayOfMonth(year: number, month: number): Date {
  return localDateTime(year, month + 1, 0);
}

/** Whether a year of the Gregorian calendar has a 29 February. */
export function isLeapYear(year: number): boolean {
  return (year % 4 === 0 && year % 100 !== 0) || year % 400 === 0;
}

const MONTH_DAYS = [31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31];

/** Number of days in a month (month 0 to 11; other numbers count from the year's January). */
export function daysInMonth(year: number, month: number): number {
  const y = year + Math.floor(month / 12);
  const m = month - Math.floor(month / 12) * 12;
  return m === 1 && isLeapYear(y) ? 29 : (MONTH_DAYS[m] ?? Number.NaN);
}

/**
 * The `week`-th (1 to 5) `weekday` (1 Monday to 7 Sunday) of a month (0 to 11),
 * at local midnight; null when the month has no such day.
 */
export function nthWeekdayOfMonth(
  year: number,
  month: number,
  week: number,
  weekday: number,
): Date | null {
  const first = localDateTime(year, month, 1).getDay();
  const d = weekday === 7 ? 0 : weekday;
  const day = 1 + ((d - first + 7) % 7) + (week - 1) * 7;
  if (day > daysInMonth(year, month)) return null;
  return localDateTime(year, month, day);
}

export interface MonthGridOptions {
  /** When > 0: that many whole weeks from the Monday of `today`'s week. */
  weeks?: number;
  /** Weekday numbers (0 Sunday to 6 Saturday) to leave out. */
  hiddenDays?: readonly number[];
  today?: Date;
}

/** The days the month grid shows, each at local midnight, Monday first. */
export function monthGridDays(month: Date, options: MonthGridOptions = {}): Date[] {
  const weeks = options.weeks ?? 0;
  const hidden = new Set(options.hiddenDays ?? []);
  let first: Date;
  let count: number;
  if (weeks > 0) {
    first = startOfWeekMonday(options.today ?? new Date());
    count = Math.floor(weeks) * 7;
  } else {
    first = startOfWeekMonday(startOfMonth(month));
    const last = endOfWeek(endOfMonth(month), WEEK_OPTS);
    count = dayDiff(last, first) + 1;
  }
  const days: Date[] = [];
  for (let i = 0; i < count; i++) {
    const day = new Date(first.getFullYear(), first.getMonth(), first.getDate() + i);
    if (!hidden.has(day.getDay())) days.push(day);
  }
  return days;
}
