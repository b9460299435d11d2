// Habit check-ins and streaks. Weeks run Monday to Sunday; days are local days.
import type { HabitRecord } from '../db/types';
import { addDays, formatYmd, startOfLocalDay, startOfWeekMonday, ymdDayNumber } from './dates';

type HabitFields = Pick<HabitRecord, 'schedule' | 'weekly_target' | 'records'>;

const MAX_STREAK_WEEKS = 520;
const MAX_STREAK_DAYS = 3_660;
const YMD = /^\d{4}-\d{2}-\d{2}$/;

/** True when the day holds exactly the check-in mark 1. */
export function isCheckedIn(habit: Pick<HabitRecord, 'records'>, ymd: string): boolean {
  const records = habit.records as Record<string, unknown> | null | undefined;
  return !!records && Object.prototype.hasOwnProperty.call(records, ymd) && records[ymd] === 1;
}

const firstDays = new WeakMap<object, string>();

/**
 * The first day a habit counts on: the local day it was created, or an earlier day that is
 * already checked in (a past day checked in later, or a check-in brought over from older data).
 * Store records are replaced on every change, never edited in place, so each record's answer is
 * kept for the month grid's many cells. "" when it counts on every day.
 */
export function habitFirstDay(habit: Pick<HabitRecord, 'created_at' | 'records'>): string {
  let first = firstDays.get(habit);
  if (first !== undefined) return first;
  // A record without a usable creation time has counted since ever, as it did before.
  const created = new Date(habit.created_at);
  first = Number.isNaN(created.getTime()) ? '' : formatYmd(created);
  for (const ymd of Object.keys(habit.records ?? {})) {
    if (ymd < first && YMD.test(ymd) && isCheckedIn(habit, ymd)) first = ymd;
  }
  firstDays.set(habit, first);
  return first;
}

/** The habits that are not archived, in the given order. */
export function activeHabits<T extends Pick<HabitRecord, 'archived'>>(habits: readonly T[]): T[] {
  return habits.filter((h) => !h.archived);
}

/** Check-ins of the seven days from `monday` (0 to 7). */
export function weekCheckIns(habit: Pick<HabitRecord, 'records'>, monday: Date): number {
  let count = 0;
  for (let i = 0; i < 7; i++) {
    if (isCheckedIn(habit, formatYmd(addDays(monday, i)))) count++;
  }
  return count;
}

/** Check-ins a week needs: the weekly target within 1..7, or 7 for a daily habit. */
export function weeklyTarget(habit: Pick<HabitRecord, 'schedule' | 'weekly_target'>): number {
  if (habit.schedule !== 'weekly') return 7;
  const t = Number(habit.weekly_target);
  if (!Number.isFinite(t) || t < 1) return 1;
  return Math.min(7, t);
}

export function weekMeetsTarget(habit: HabitFields, monday: Date): boolean {
  return weekCheckIns(habit, monday) >= weeklyTarget(habit);
}

/**
 * The running streak up to today: days for a daily habit, weeks for a weekly one.
 * A day or a week still under way does not break it.
 */
export function currentStreak(habit: HabitFields, today: Date = new Date()): number {
  if (habit.schedule === 'weekly') {
    let week = startOfWeekMonday(today);
    if (!weekMeetsTarget(habit, week)) week = addDays(week, -7);
    let count = 0;
    while (count < MAX_STREAK_WEEKS && weekMeetsTarget(habit, week)) {
      count++;
      week = addDays(week, -7);
    }
    return count;
  }
  let day = startOfLocalDay(today);
  if (!isCheckedIn(habit, formatYmd(day))) day = addDays(day, -1);
  let count = 0;
  while (count < MAX_STREAK_DAYS && isCheckedIn(habit, formatYmd(day))) {
    count++;
    day = addDays(day, -1);
  }
  return count;
}

/** The longest streak ever, in the habit's unit: one pass over the check-ins in day order. */
export function bestStreak(habit: HabitFields): number {
  const records = (habit.records ?? {}) as Record<string, unknown>;
  const days = Object.keys(records)
    .filter((k) => YMD.test(k) && records[k] === 1)
    .sort()
    .map(ymdDayNumber);
  if (days.length === 0) return 0;

  if (habit.schedule !== 'weekly') {
    let best = 1;
    let run = 1;
    for (let i = 1; i < days.length; i++) {
      run = days[i] - days[i - 1] === 1 ? run + 1 : 1;
      if (run > best) best = run;
    }
    return best;
  }

  // Check-ins per week, keyed by the week's Monday.
  const perWeek = new Map<number, number>();
  for (const day of days) {
    const monday = day - mondayOffset(day);
    perWeek.set(monday, (perWeek.get(monday) ?? 0) + 1);
  }
  const target = weeklyTarget(habit);
  const weeks = [...perWeek.keys()].sort((a, b) => a - b);
  let best = 0;
  let run = 0;
  let previous: number | null = null;
  for (const week of weeks) {
    if ((perWeek.get(week) ?? 0) >= target) {
      run = previous !== null && week - previous === 7 ? run + 1 : 1;
      if (run > best) best = run;
    } else {
      run = 0;
    }
    previous = week;
  }
  return best;
}

/** Days since the Monday of its week, for a day number of `ymdDayNumber` (day 0 is a Thursday). */
function mondayOffset(day: number): number {
  return (((day + 3) % 7) + 7) % 7;
}
