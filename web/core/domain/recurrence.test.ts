import { describe, expect, test } from 'vitest';
import {
  isCustomRecurrence,
  isValidRecurrence,
  nextCustomDate,
  nextOccurrence,
  parseRecurrence,
  recurrenceLabel,
} from './recurrence';
import { localDateTime } from './dates';

const DAY = 86_400_000;
const at = (y: number, m: number, d: number, hh = 0, mm = 0) => localDateTime(y, m - 1, d, hh, mm).getTime();

describe('rule grammar and labels', () => {
  test.each([
    ['', null, ''],
    ['daily', null, '每天'],
    ['weekly', null, '每周'],
    ['monthly', null, '每月'],
    ['yearly', null, '每年'],
    ['monthly_last', { kind: 'monthly_last' }, '每月最后一天'],
    ['every_n_days:2', { kind: 'every_n_days', n: 2 }, '每 2 天'],
    ['every_n_days:365', { kind: 'every_n_days', n: 365 }, '每 365 天'],
    ['every_n_days:007', { kind: 'every_n_days', n: 7 }, '每 7 天'],
    ['every_n_days:1', null, ''],
    ['every_n_days:366', null, ''],
    ['every_n_days:1000', null, ''],
    ['every_n_days:', null, ''],
    ['every_n_days:3x', null, ''],
    ['yearly_nth_week:5-2-7', { kind: 'yearly_nth_week', month: 5, week: 2, weekday: 7 }, '每年 5 月第 2 个周日'],
    ['yearly_nth_week:05-2-7', { kind: 'yearly_nth_week', month: 5, week: 2, weekday: 7 }, '每年 5 月第 2 个周日'],
    ['yearly_nth_week:12-5-1', { kind: 'yearly_nth_week', month: 12, week: 5, weekday: 1 }, '每年 12 月第 5 个周一'],
    ['yearly_nth_week:13-1-1', null, ''],
    ['yearly_nth_week:0-1-1', null, ''],
    ['yearly_nth_week:5-6-1', null, ''],
    ['yearly_nth_week:5-2-0', null, ''],
    ['yearly_nth_week:5-2-8', null, ''],
    ['yearly_nth_week:5-2', null, ''],
    ['Daily', null, ''],
    ['__proto__', null, ''],
    ['constructor', null, ''],
    ['toString', null, ''],
    ['hasOwnProperty', null, ''],
    ['fortnightly', null, ''],
  ])('%j', (rule, parsed, label) => {
    expect(parseRecurrence(rule)).toEqual(parsed);
    expect(isCustomRecurrence(rule)).toBe(parsed !== null);
    expect(recurrenceLabel(rule)).toBe(label);
    expect(isValidRecurrence(rule)).toBe(label !== '');
  });

  test('non-text rules have no label and no occurrence', () => {
    for (const rule of [null, undefined, 5, {}]) {
      expect(recurrenceLabel(rule)).toBe('');
      expect(nextOccurrence(at(2025, 1, 1), rule)).toBeNull();
    }
  });
});

describe('nextOccurrence', () => {
  test.each([
    ['daily keeps the time', at(2025, 3, 31, 23, 15), 'daily', at(2025, 4, 1, 23, 15)],
    ['weekly', at(2025, 12, 29, 8), 'weekly', at(2026, 1, 5, 8)],
    ['monthly from 31 January skips February', at(2025, 1, 31, 9, 30), 'monthly', at(2025, 3, 31, 9, 30)],
    ['monthly from 29 January in a common year', at(2025, 1, 29), 'monthly', at(2025, 3, 29)],
    ['monthly from 29 January in a leap year', at(2024, 1, 29), 'monthly', at(2024, 2, 29)],
    ['monthly from 15 March', at(2025, 3, 15), 'monthly', at(2025, 4, 15)],
    ['monthly from 31 December', at(2025, 12, 31), 'monthly', at(2026, 1, 31)],
    ['monthly from 31 October skips November', at(2025, 10, 31), 'monthly', at(2025, 12, 31)],
    ['yearly from 29 February goes to the next leap year', at(2024, 2, 29, 8), 'yearly', at(2028, 2, 29, 8)],
    ['yearly plain', at(2025, 6, 1, 7), 'yearly', at(2026, 6, 1, 7)],
    ['every 10 days', at(2025, 2, 25, 6), 'every_n_days:10', at(2025, 3, 7, 6)],
    ['every 007 days', at(2025, 1, 1), 'every_n_days:007', at(2025, 1, 8)],
    ['monthly_last from 15 January', at(2025, 1, 15, 10), 'monthly_last', at(2025, 2, 28, 10)],
    ['monthly_last from 15 January of a leap year', at(2024, 1, 15), 'monthly_last', at(2024, 2, 29)],
    ['monthly_last from 31 December', at(2025, 12, 31), 'monthly_last', at(2026, 1, 31)],
    ['monthly_last from 28 February', at(2025, 2, 28), 'monthly_last', at(2025, 3, 31)],
    ['second Sunday of May after this year’s', at(2025, 6, 1), 'yearly_nth_week:5-2-7', at(2026, 5, 10)],
    ['second Sunday of May this year', at(2025, 5, 1), 'yearly_nth_week:5-2-7', at(2025, 5, 11)],
    ['on the day itself, later time: next year', at(2025, 5, 11, 9), 'yearly_nth_week:5-2-7', at(2026, 5, 10, 9)],
    ['fifth Monday of December skips years without one', at(2025, 1, 1), 'yearly_nth_week:12-5-1', at(2025, 12, 29)],
    ['fifth Monday of December from 30 December 2025 skips 2026-2028', at(2025, 12, 30), 'yearly_nth_week:12-5-1', at(2029, 12, 31)],
    ['fifth Thursday of February (2024 is in reach)', at(2021, 1, 1), 'yearly_nth_week:2-5-4', at(2024, 2, 29)],
    ['fifth Thursday of February: none within ten years', at(2025, 1, 1), 'yearly_nth_week:2-5-4', null],
    ['empty rule', at(2025, 1, 1), '', null],
    ['invalid every_n_days', at(2025, 1, 1), 'every_n_days:1', null],
    ['invalid nth week', at(2025, 1, 1), 'yearly_nth_week:13-1-1', null],
    ['unknown text', at(2025, 1, 1), 'biweekly', null],
  ])('%s', (_name, from, rule, expected) => {
    expect(nextOccurrence(from, rule)).toBe(expected);
  });

  test('nextCustomDate keeps the time of day and ignores the simple rules', () => {
    expect(nextCustomDate(new Date(2025, 0, 31, 18, 45), 'monthly_last')).toEqual(new Date(2025, 1, 28, 18, 45));
    expect(nextCustomDate(new Date(2025, 0, 31), 'monthly')).toBeNull();
  });

  test('an invalid instant gives null', () => {
    expect(nextOccurrence(Number.NaN, 'daily')).toBeNull();
  });
});

describe('nextOccurrence at the ends of time', () => {
  test.each([
    ['daily in the first century', at(50, 6, 1, 9), 'daily', at(50, 6, 2, 9)],
    ['monthly across the turn of the first century', at(99, 12, 31, 9), 'monthly', at(100, 1, 31, 9)],
    ['yearly on 29 February of year 0', at(0, 2, 29), 'yearly', at(4, 2, 29)],
    ['monthly_last in the first century', at(1, 1, 15), 'monthly_last', at(1, 2, 28)],
    ['daily on the last day a Date holds', 8.64e15, 'daily', null],
    ['monthly from the first day a Date holds', -8.64e15, 'monthly', -8.64e15 + 30 * DAY],
  ])('%s', (_name, instant, rule, expected) => {
    expect(nextOccurrence(instant, rule)).toBe(expected);
  });
});
