import { describe, expect, test } from 'vitest';
import { localDateTime } from './dates';
import { nextOccurrence } from './recurrence';
import { recurrenceProgress } from './recurrenceProgress';

const DAY = 86_400_000;
const MIN = 60_000;
const at = (y: number, m: number, d: number, hh = 0, mm = 0) => localDateTime(y, m - 1, d, hh, mm).getTime();

/** The series walked one occurrence at a time, the way the reminder engine once caught up. */
function walked(start: number, rule: string, now: number): { passed: number; next: number | null } {
  if (start > now) return { passed: 0, next: start };
  let passed = 1;
  let time = start;
  for (;;) {
    const next = nextOccurrence(time, rule);
    if (next === null) return { passed, next: null };
    if (next > now) return { passed, next };
    passed++;
    time = next;
  }
}

const RULES = [
  'daily',
  'weekly',
  'monthly',
  'yearly',
  'every_n_days:3',
  'every_n_days:365',
  'monthly_last',
  'yearly_nth_week:5-2-7',
  'yearly_nth_week:12-5-1',
  'yearly_nth_week:2-5-1',
];

const STARTS = [
  at(2025, 1, 31, 9, 30),
  at(2024, 2, 29, 8),
  at(2025, 3, 15, 23, 59),
  at(2025, 12, 31, 0, 0),
  at(98, 12, 31, 7, 45),
];

// A fixed pseudo-random walk, so the cases are the same on every run.
function offsets(seed: number, count: number, span: number): number[] {
  let x = seed;
  const out: number[] = [];
  for (let i = 0; i < count; i++) {
    x = (x * 1_103_515_245 + 12_345) % 2_147_483_648;
    out.push(Math.floor((x / 2_147_483_648) * span));
  }
  return out;
}

describe('recurrenceProgress', () => {
  test.each(RULES)('agrees with walking the series %s over the near years', (rule) => {
    for (const [i, start] of STARTS.entries()) {
      const nows = [start - 1, start, start + 1, start + DAY, ...offsets(i + 7, 12, 30 * 366 * DAY).map((o) => start + o)];
      for (const now of nows) {
        expect(recurrenceProgress(start, rule, now), `${new Date(start).toISOString()} → ${new Date(now).toISOString()}`).toEqual(
          walked(start, rule, now),
        );
      }
    }
  });

  test.each(RULES)('jumps from far in the past to the right occurrence: %s', (rule) => {
    const now = at(2026, 3, 2, 10);
    const tenThousandYears = localDateTime(-7974, 2, 2, 9, 59).getTime();
    for (const start of [-8.64e15, tenThousandYears]) {
      // Whatever lies before a recent time, the occurrences from there to now are the ones
      // walking gives.
      const earlier = now - 25 * 366 * DAY;
      const before = recurrenceProgress(start, rule, earlier);
      const after = recurrenceProgress(start, rule, now);
      if (before.next === null) {
        expect(after).toEqual(before);
        continue;
      }
      const rest = walked(before.next, rule, now);
      expect(after).toEqual({ passed: before.passed + rest.passed, next: rest.next });
      if (after.next !== null) expect(after.next).toBeGreaterThan(now);
    }
  });

  test('a daily series 10,000 years and a minute old has passed every one of its days', () => {
    const now = at(2026, 3, 2, 10);
    const start = localDateTime(-7974, 2, 2, 9, 59).getTime();
    // 10,000 years are 25 Gregorian cycles of 146,097 days; the start's own day counts too.
    expect(recurrenceProgress(start, 'daily', now)).toEqual({ passed: 25 * 146_097 + 1, next: now + DAY - MIN });
  });

  test.each([
    ['not a time', Number.NaN],
    ['beyond what a Date holds', 8.64e15 + 1],
    ['minus infinity', -Infinity],
  ])('a start that is %s has no series', (_name, start) => {
    expect(recurrenceProgress(start, 'daily', at(2026, 3, 2))).toEqual({ passed: 0, next: null });
  });

  test('a series that would run past the last time a Date holds ends there', () => {
    expect(recurrenceProgress(8.64e15 - DAY / 2, 'daily', 8.64e15)).toEqual({ passed: 1, next: null });
  });
});
