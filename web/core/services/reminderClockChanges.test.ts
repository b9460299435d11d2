// Repeating reminders keep their local time of day across the clock changes of the zone the page
// runs in, whether the engine catches up one occurrence per run (near) or brings the reminder to
// its next occurrence in one write (far). scripts/test runs this file again under zones with
// daylight saving (vitest.zones.config.ts); in a zone without it every case holds trivially.
import { describe, expect, it } from 'vitest';
import type { ReminderRecord } from '../db/types';
import { testReminder } from '../testing/records';
import { MAX_CATCH_UP_FIRINGS, ReminderEngine } from './reminderEngine';

/** Runs the engine as the hook does (every new list runs it again) until the reminder stands still. */
function catchUp(start: number, recurrence: string, now: number): { trigger: number; writes: number } {
  let list = [testReminder('r', { trigger_at: start, recurrence, advance_days: [] })];
  let writes = 0;
  const engine = new ReminderEngine(new Map());
  const ctx = {
    loaded: true,
    silent: true,
    notify: () => undefined,
    advance: (id: string, patch: Partial<ReminderRecord>) => {
      writes++;
      list = list.map((r) => (r.id === id ? { ...r, ...patch } : r));
    },
  };
  for (let run = 0; run <= MAX_CATCH_UP_FIRINGS; run++) {
    const before = list;
    engine.run(list, now, ctx);
    if (list === before) break;
  }
  return { trigger: list[0].trigger_at, writes };
}

const local = (y: number, m: number, d: number, hh: number, mm: number) => new Date(y, m - 1, d, hh, mm).getTime();
const shown = (time: number) => new Date(time).toString();

describe('repeating reminders across clock changes', () => {
  it('run in the zone they were started in', () => {
    if (process.env.TZ) expect(Intl.DateTimeFormat().resolvedOptions().timeZone).toBe(process.env.TZ);
  });

  // Each series crosses the spring and autumn changes of Berlin and New York (2026: 8 and 29
  // March, 25 October and 1 November) on its way to `now`, without an occurrence in a skipped hour.
  it.each([
    { rule: 'daily', near: [2026, 3, 26], far: [2025, 3, 26], at: [23, 30], now: [2026, 4, 1], next: [2026, 4, 1] },
    { rule: 'weekly', near: [2026, 3, 2], far: [2024, 3, 4], at: [2, 30], now: [2026, 4, 1], next: [2026, 4, 6] },
    { rule: 'every_n_days:3', near: [2026, 10, 20], far: [2026, 5, 23], at: [1, 30], now: [2026, 11, 5], next: [2026, 11, 7] },
    { rule: 'monthly', near: [2026, 1, 15], far: [2019, 1, 15], at: [2, 30], now: [2026, 4, 1], next: [2026, 4, 15] },
    { rule: 'monthly_last', near: [2026, 1, 31], far: [2019, 1, 31], at: [2, 30], now: [2026, 4, 1], next: [2026, 4, 30] },
    { rule: 'yearly', near: [2020, 6, 10], far: [1990, 6, 10], at: [2, 30], now: [2026, 6, 1], next: [2026, 6, 10] },
  ])('$rule at $at keeps its time of day, near and far behind', ({ rule, near, far, at, now, next }) => {
    const [hh, mm] = at;
    const due = local(next[0], next[1], next[2], hh, mm);
    const nowTime = local(now[0], now[1], now[2], 0, 0);
    const stepped = catchUp(local(near[0], near[1], near[2], hh, mm), rule, nowTime);
    const jumped = catchUp(local(far[0], far[1], far[2], hh, mm), rule, nowTime);
    expect(shown(stepped.trigger)).toBe(shown(due));
    expect(stepped.writes).toBeGreaterThan(1);
    expect(shown(jumped.trigger)).toBe(shown(due));
    expect(jumped.writes).toBe(1);
  });

  // Far behind, the next occurrence is found by counting months: every March of a century, for
  // the days on which either zone's spring change can fall and the last day of the month.
  it.each([
    ...[1, 8, 9, 10, 11, 12, 13, 14, 25, 26, 27, 28, 29, 30, 31].map((day) => ({ rule: 'monthly', day })),
    { rule: 'monthly_last', day: 31 },
  ])('$rule on day $day at 02:30, years behind, is booked at 02:30 of each March', ({ rule, day }) => {
    const start = local(2020, 1, day, 2, 30);
    const late: string[] = [];
    for (let year = 2026; year < 2126; year++) {
      const { trigger, writes } = catchUp(start, rule, local(year, 3, 1, 0, 0));
      expect(writes).toBe(1);
      // On a day the clock skips 02:30 the reminder rings when the clock shows it would have.
      const due = local(year, 3, day, 2, 30);
      if (trigger !== due) late.push(`${shown(trigger)} instead of ${shown(due)}`);
    }
    expect(late).toEqual([]);
  });
});
