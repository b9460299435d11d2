import { describe, expect, it } from 'vitest';
import type { HabitRecord } from '../db/types';
import { addDaysYmd, parseYmd } from './dates';
import {
  activeHabits,
  bestStreak,
  currentStreak,
  habitFirstDay,
  isCheckedIn,
  weekCheckIns,
  weekMeetsTarget,
  weeklyTarget,
} from './habits';
import { testHabit } from '../testing/records';
import { teachingWeek, weekPatternMatches, weekPatternsOverlap, weekPatternLabels } from './teachingWeek';

/** A habit kept on `days` (the case's parameters). */
const habit = (schedule: 'daily' | 'weekly', days: string[], weekly_target = 0, fields: Partial<HabitRecord> = {}) =>
  testHabit('h', { schedule, weekly_target, records: Object.fromEntries(days.map((d) => [d, 1])), ...fields });

/** `count` consecutive days from `from`. */
const run = (from: string, count: number) => Array.from({ length: count }, (_, i) => addDaysYmd(from, i));

// Wednesday 12 March 2025; its week starts on Monday 10 March.
const today = parseYmd('2025-03-12');

describe('check-ins', () => {
  it('counts only the mark 1', () => {
    const h = habit('daily', ['2025-03-10']);
    (h.records as Record<string, unknown>)['2025-03-11'] = true;
    expect(isCheckedIn(h, '2025-03-10')).toBe(true);
    expect(isCheckedIn(h, '2025-03-11')).toBe(false);
    expect(isCheckedIn(h, 'toString')).toBe(false);
    expect(weekCheckIns(h, parseYmd('2025-03-10'))).toBe(1);
  });

  it.each([
    ['weekly 3', habit('weekly', [], 3), 3],
    ['weekly 0 counts as 1', habit('weekly', [], 0), 1],
    ['weekly 9 counts as 7', habit('weekly', [], 9), 7],
    ['daily', habit('daily', [], 4), 7],
  ])('weekly target: %s', (_name, h, target) => {
    expect(weeklyTarget(h)).toBe(target);
  });

  it.each([
    ['weekly target 0, one check-in', habit('weekly', ['2025-03-12'], 0), true],
    ['daily, six of seven days', habit('daily', run('2025-03-10', 6)), false],
    ['daily, all seven days', habit('daily', run('2025-03-10', 7)), true],
  ])('week meets target: %s', (_name, h, meets) => {
    expect(weekMeetsTarget(h, parseYmd('2025-03-10'))).toBe(meets);
  });

  it.each([
    ['the day it was created', [], '2025-03-12'],
    ['an earlier day checked in', ['2025-03-14', '2025-03-02', '2025-03-05'], '2025-03-02'],
    ['not a day that only looks checked in', ['garbage'], '2025-03-12'],
    ['every day without a creation time', ['2025-03-02'], '', Number.NaN],
  ])('a habit counts from %s', (_name, days, first, createdAt = new Date(2025, 2, 12, 23, 30).getTime()) => {
    const h = habit('daily', days, 0, { created_at: createdAt });
    (h.records as Record<string, unknown>)['2025-03-01'] = true;
    expect(habitFirstDay(h)).toBe(first);
  });

  it('leaves archived habits out', () => {
    const list = [habit('daily', [], 0, { id: 'a' }), habit('daily', [], 0, { id: 'b', archived: true }), habit('daily', [], 0, { id: 'c' })];
    expect(activeHabits(list).map((h) => h.id)).toEqual(['a', 'c']);
  });
});

describe('current streak', () => {
  // Four full weeks before this one (3 check-ins each), the fifth week back below target.
  const fullWeeks = ['2025-03-03', '2025-02-24', '2025-02-17', '2025-02-10'].flatMap((m) => run(m, 3));
  const fifthWeek = ['2025-02-03', '2025-02-05'];

  it.each([
    ['daily, yesterday and two days before', habit('daily', ['2025-03-09', '2025-03-10', '2025-03-11']), 3],
    ['daily, with today', habit('daily', ['2025-03-09', '2025-03-10', '2025-03-11', '2025-03-12']), 4],
    ['daily, nothing yesterday or today', habit('daily', ['2025-03-09', '2025-03-10']), 0],
    ['daily, today only', habit('daily', ['2025-03-12']), 1],
    ['daily, capped at 3,660 days', habit('daily', run(addDaysYmd('2025-03-12', -3999), 4000)), 3660],
    ['weekly, this week under way', habit('weekly', [...fullWeeks, ...fifthWeek, '2025-03-10', '2025-03-11'], 3), 4],
    ['weekly, this week met', habit('weekly', [...fullWeeks, ...fifthWeek, '2025-03-10', '2025-03-11', '2025-03-12'], 3), 5],
    ['weekly, last week missed', habit('weekly', ['2025-02-24', '2025-02-25', '2025-02-26', '2025-03-10'], 3), 0],
  ])('%s', (_name, h, streak) => {
    expect(currentStreak(h, today)).toBe(streak);
  });
});

describe('best streak', () => {
  it.each([
    ['daily 1, 2, 3, 5, 6', habit('daily', ['2025-03-01', '2025-03-02', '2025-03-03', '2025-03-05', '2025-03-06']), 3],
    ['daily across a month end', habit('daily', ['2025-02-27', '2025-02-28', '2025-03-01', '2025-03-05']), 3],
    ['no check-ins', habit('daily', []), 0],
    ['malformed keys and marks ignored', habit('daily', ['2025-3-1', '2025-03-02'], 0, { records: { '2025-3-1': 1, '2025-03-02': 1, '2025-03-03': 2 } as never }), 1],
    // weeks of 10 Feb, 17 Feb (met), 24 Feb (no check-in at all), 3 Mar (met)
    ['weekly, a week without check-ins breaks the run', habit('weekly', [...run('2025-02-10', 2), ...run('2025-02-17', 2), ...run('2025-03-03', 2)], 2), 2],
    // 10 Feb met, 17 Feb below target, 24 Feb and 3 Mar met
    ['weekly, a week below target resets', habit('weekly', [...run('2025-02-10', 2), '2025-02-17', ...run('2025-02-24', 2), ...run('2025-03-03', 2)], 2), 2],
    ['weekly, never met', habit('weekly', ['2025-02-10', '2025-02-17'], 2), 0],
    ['weekly across a year end', habit('weekly', ['2024-12-23', '2024-12-30', '2025-01-06'], 1), 3],
    ['daily, check-ins stored out of order', habit('daily', ['2025-03-03', '2025-03-01', '2025-03-02', '2025-02-27']), 3],
    ['daily across the spring change (Europe)', habit('daily', run('2025-03-28', 5)), 5],
    ['daily across a leap day', habit('daily', ['2024-02-28', '2024-02-29', '2024-03-01', '2023-02-28', '2023-03-01']), 3],
    // 1970-01-01 was a Thursday: its week began on Monday 29 December 1969.
    ['weekly, a week that holds new year 1970', habit('weekly', ['1969-12-29', '1970-01-01', '1970-01-05', '1970-01-11'], 2), 2],
    ['weekly, Sunday and the next Monday are two weeks', habit('weekly', ['1970-01-04', '1970-01-05'], 2), 0],
    ['weekly, a week skipped before 1970', habit('weekly', ['1969-12-15', '1969-12-29', '1970-01-05'], 1), 2],
    ['weekly, a Sunday before 1970 ends its week', habit('weekly', ['1969-12-22', '1969-12-28', '1969-12-29', '1970-01-01'], 2), 2],
  ])('%s', (_name, h, best) => {
    expect(bestStreak(h)).toBe(best);
  });
});

describe('teaching week', () => {
  it.each([
    ['2025-09-03', '2025-09-01', 1],
    ['2025-09-03', '2025-09-07', 1],
    ['2025-09-03', '2025-09-08', 2],
    ['2025-09-03', '2025-08-31', 0],
    ['2025-09-03', '2025-08-24', -1],
    ['2025-09-03', '2026-01-04', 18],
    ['2025-13-01', '2025-12-29', 1], // month 13 rolls into January 2026
    ['', '2025-09-03', null],
    ['2025-xx-01', '2025-09-03', null],
    ['2025-09', '2025-09-03', null],
  ])('term from %s, day %s: week %s', (start, day, week) => {
    expect(teachingWeek(start, 16, parseYmd(day))).toBe(week);
  });

  it.each([
    ['all', null, true],
    ['odd', null, true],
    ['even', null, true],
    ['all', 0, false],
    ['odd', 17, false],
    ['all', 17, false],
    ['all', 16, true],
    ['odd', 3, true],
    ['odd', 4, false],
    ['even', 4, true],
    ['even', 1, false],
    ['weird', 5, true],
  ] as const)('pattern %s in week %s with 16 weeks: %s', (pattern, week, shows) => {
    expect(weekPatternMatches(pattern, week, 16)).toBe(shows);
  });

  it.each([
    ['odd', 'even', false],
    ['odd', 'all', true],
    ['all', 'even', true],
    ['even', 'even', true],
    [undefined, 'odd', true],
  ])('%s and %s overlap: %s', (a, b, overlap) => {
    expect(weekPatternsOverlap(a, b)).toBe(overlap);
  });

  it('labels the patterns', () => {
    expect(weekPatternLabels).toEqual({ all: '每周', odd: '单周', even: '双周' });
  });
});
