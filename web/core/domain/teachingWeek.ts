// Teaching weeks of the timetable and the odd/even week patterns of classes.
import type { WeekPattern } from '../db/types';
import { dayDiff, startOfWeekMonday } from './dates';

export const weekPatternLabels: Readonly<Record<WeekPattern, string>> = Object.freeze({
  all: '每周',
  odd: '单周',
  even: '双周',
});

/**
 * The teaching week of `today`: the week holding the term start is week 1, the week
 * before it week 0, earlier weeks negative. Null without a usable term start.
 * `termWeeks` does not bound the result; callers check it with `weekPatternMatches`.
 */
export function teachingWeek(termStart: string, _termWeeks?: number, today: Date = new Date()): number | null {
  if (!termStart) return null;
  const parts = termStart.split('-');
  if (parts.length < 3) return null;
  const [y, m, d] = parts.slice(0, 3).map((p) => (p.trim() === '' ? NaN : Number(p)));
  if (![y, m, d].every(Number.isFinite)) return null;
  // Calendar arithmetic: an out-of-range month or day rolls into the next month or year.
  const start = new Date(y, m - 1, d);
  if (Number.isNaN(start.getTime())) return null;
  const weeks = dayDiff(startOfWeekMonday(today), startOfWeekMonday(start)) / 7;
  return Math.round(weeks) + 1;
}

/** Whether a class with the pattern meets in the teaching week (null: weeks unknown). */
export function weekPatternMatches(pattern: string | null | undefined, week: number | null, termWeeks: number): boolean {
  if (week === null) return true;
  if (week < 1 || week > termWeeks) return false;
  if (pattern === 'odd') return week % 2 === 1;
  if (pattern === 'even') return week % 2 === 0;
  return true;
}

/** Whether two patterns can fall in the same week (an absent pattern is "all"). */
export function weekPatternsOverlap(a: string | null | undefined, b: string | null | undefined): boolean {
  const pa = a ?? 'all';
  const pb = b ?? 'all';
  return pa === 'all' || pb === 'all' || pa === pb;
}
