import { describe, expect, it } from 'vitest';
import { testAnniversary, testFocus, testTask } from '../../core/testing/records';
import { formatYmd } from '../../core/domain/dates';
import { completedCountOn, createdCountOn } from '../../screens/year/heat';
import { barHeight, percentText } from './percent';
import {
  completionHeatmap,
  dailySeries,
  focusHeatmap,
  focusMinutesOn,
  focusSessionsOn,
  lastMonthCompletionRate,
  monthCompletionRate,
  shortDateLabel,
  upcomingHits,
  weekCompletionRate,
  weeklyFocusTotals,
} from './statsSeries';

// Wednesday 2025-03-12, in the middle of the day.
const today = new Date(2025, 2, 12, 14, 0);
const at = (y: number, m: number, d: number, h = 12) => new Date(y, m - 1, d, h).getTime();

describe('completion rates', () => {
  const tasks = [
    testTask('mon-done', { date: '2025-03-10', completed: true }),
    testTask('tue-open', { date: '2025-03-11' }),
    testTask('today-done', { date: '2025-03-12', completed: true }),
    testTask('later-done', { date: '2025-03-14', completed: true }),
    testTask('month-start', { date: '2025-03-01' }),
    testTask('gone', { date: '2025-03-11', completed: true, deleted_at: 5 }),
    testTask('feb', { date: '2025-02-20', completed: true }),
    testTask('feb-open', { date: '2025-02-28' }),
  ];
  it.each([
    ['this week, Monday to today', weekCompletionRate(tasks, today), { done: 2, total: 3 }],
    ['this month, to today', monthCompletionRate(tasks, today), { done: 2, total: 4 }],
    ['the whole last month', lastMonthCompletionRate(tasks, today), { done: 1, total: 2 }],
    ['a Monday covers that day', weekCompletionRate(tasks, new Date(2025, 2, 10)), { done: 1, total: 1 }],
    ['January looks at December', lastMonthCompletionRate([testTask('dec', { date: '2024-12-31', completed: true })], new Date(2025, 0, 5)), { done: 1, total: 1 }],
    ['no task due gives no rate', weekCompletionRate([], today), { done: 0, total: 0, rate: null }],
  ])('%s', (_, rate, expected) => {
    expect(rate).toMatchObject(expected);
    if (expected.total > 0) expect(rate.rate).toBe(expected.done / expected.total);
  });
});

describe('day series', () => {
  it('builds a heat map of whole weeks ending with this one, tombstones left out', () => {
    const map = completionHeatmap(
      [testTask('a', { date: '2025-03-12', completed: true }), testTask('b', { date: '2025-03-14', completed: true }), testTask('c', { date: '2025-03-14', completed: true, deleted_at: 1 })],
      today,
    );
    expect(map).toHaveLength(52);
    expect(map.every((w) => w.length === 7)).toBe(true);
    expect(map[0][0].date).toBe('2024-03-18');
    expect(map[51].map((c) => c.date)).toEqual(['2025-03-10', '2025-03-11', '2025-03-12', '2025-03-13', '2025-03-14', '2025-03-15', '2025-03-16']);
    expect(map[51][4]).toEqual({ date: '2025-03-14', count: 1, level: 1 });
  });

  it('counts created by the local day of creation and completed by the task date', () => {
    const series = dailySeries([testTask('x', { date: '2025-03-12', completed: true, created_at: at(2025, 3, 11, 23) })], today);
    expect(series).toHaveLength(30);
    expect(series[0].date).toBe('2025-02-11');
    expect(series.slice(-2)).toEqual([
      { date: '2025-03-11', created: 1, completed: 0 },
      { date: '2025-03-12', created: 0, completed: 1 },
    ]);
  });

  it('counts each day as the per-day counters do, across the window edges', () => {
    const ms = (y: number, m: number, d: number, h: number, min = 0, s = 0, milli = 0) => new Date(y, m - 1, d, h, min, s, milli).getTime();
    const tasks = [
      testTask('before-window', { date: '2025-02-10', completed: true, created_at: ms(2025, 2, 10, 23, 59, 59, 999) }),
      testTask('window-start', { date: '2025-02-11', completed: true, created_at: ms(2025, 2, 11, 0) }),
      testTask('today-last-ms', { date: '2025-03-12', created_at: ms(2025, 3, 12, 23, 59, 59, 999) }),
      testTask('tomorrow', { date: '2025-03-13', completed: true, created_at: ms(2025, 3, 13, 0) }),
      testTask('early', { date: '2025-03-09', completed: true, created_at: ms(2025, 3, 9, 3, 30) }),
      testTask('tombstone', { date: '2025-03-01', completed: true, created_at: ms(2025, 3, 1, 9), deleted_at: 5 }),
      testTask('open', { date: '2025-03-01', completed: false, created_at: ms(2025, 3, 1, 9) }),
      testTask('no-creation-time', { date: '2025-03-02', completed: true, created_at: undefined as unknown as number }),
      ...Array.from({ length: 6 }, (_, i) => testTask(`busy-${i}`, { date: '2025-03-05', completed: i % 2 === 0, created_at: ms(2025, 3, 5, 8 + i) })),
    ];
    const series = dailySeries(tasks, today);
    expect(series.map((d) => d.date)).toEqual(Array.from({ length: 30 }, (_, k) => formatYmd(new Date(2025, 1, 11 + k))));
    for (const d of series) {
      expect(d, d.date).toEqual({ date: d.date, created: createdCountOn(tasks, d.date), completed: completedCountOn(tasks, d.date) });
    }
    expect(series.reduce((n, d) => n + d.created, 0)).toBe(10);
  });

  it.each([
    ['2025-03-05', '3月5日'],
    ['2025-12-25', '12月25日'],
  ])('shortDateLabel(%s) is %s', (ymd, label) => {
    expect(shortDateLabel(ymd)).toBe(label);
  });
});

describe('upcomingHits', () => {
  it('takes tomorrow to day 90, by day and then title', () => {
    const hits = upcomingHits(
      [
        testAnniversary('today', { title: '今天', target_date: '2024-03-12', rules: ['yearly'] }),
        testAnniversary('d90', { title: '九十', target_date: '2024-06-10', rules: ['yearly'] }),
        testAnniversary('d91', { title: '九一', target_date: '2024-06-11', rules: ['yearly'] }),
        testAnniversary('b', { title: '乙', target_date: '2024-04-01', rules: ['yearly'] }),
        testAnniversary('a', { title: '甲', target_date: '2024-04-01', rules: ['yearly'] }),
      ],
      today,
    );
    const collated = ['甲', '乙'].sort(new Intl.Collator(undefined).compare);
    expect(hits.map((h) => [h.date, h.title])).toEqual([
      ['2025-04-01', collated[0]],
      ['2025-04-01', collated[1]],
      ['2025-06-10', '九十'],
    ]);
    expect(hits[2]).toMatchObject({ text: '1 周年', color: '#f43f5e' });
  });

  it('stops at the day that fills the limit and keeps that day whole, in title order', () => {
    const list = [
      testAnniversary('c', { title: '丙', target_date: '2024-03-14', rules: ['yearly'] }),
      testAnniversary('b', { title: '乙', target_date: '2024-03-14', rules: ['yearly'] }),
      testAnniversary('a', { title: '甲', target_date: '2024-03-13', rules: ['yearly'] }),
      testAnniversary('late', { title: '后', target_date: '2024-05-01', rules: ['yearly'] }),
    ];
    const all = upcomingHits(list, today);
    expect(all.map((h) => h.title)).toEqual(['甲', ...['乙', '丙'].sort(new Intl.Collator(undefined).compare), '后']);
    for (const limit of [1, 2, 3, 4, 9]) expect(upcomingHits(list, today, 90, limit)).toEqual(all.slice(0, limit));
  });
});

describe('focus series', () => {
  const records = [
    testFocus('f1', { date: '2025-03-12', sessions: [{ s: 1, m: 25, t: null }] }),
    testFocus('f2', { date: '2025-03-12', sessions: [{ s: 2, m: 5, t: null }, { s: 3, m: 1, t: null }] }),
    testFocus('f3', { date: '2025-03-11', sessions: [{ s: 4, m: 1, t: null }] }),
    testFocus('gone', { date: '2025-03-11', sessions: [{ s: 5, m: 50, t: null }], deleted_at: 9 }),
    testFocus('old', { date: '2025-01-06', sessions: [{ s: 6, m: 30, t: null }] }),
  ];

  it('adds up a day over several records and leaves tombstones out', () => {
    expect([focusMinutesOn(records, '2025-03-12'), focusSessionsOn(records, '2025-03-12')]).toEqual([31, 3]);
    expect([focusMinutesOn(records, '2025-03-11'), focusSessionsOn(records, '2025-03-11')]).toEqual([1, 1]);
  });

  it('draws 25 minutes at level 4 and one minute at level 1 over 26 weeks', () => {
    const map = focusHeatmap(records, today);
    expect(map).toHaveLength(26);
    const cell = (ymd: string) => map.flat().find((c) => c.date === ymd);
    expect(cell('2025-03-12')).toEqual({ date: '2025-03-12', count: 31, level: 4 });
    expect(cell('2025-03-11')).toEqual({ date: '2025-03-11', count: 1, level: 1 });
  });

  it('totals twelve weeks, this one last', () => {
    const weeks = weeklyFocusTotals(records, today);
    expect(weeks).toHaveLength(12);
    expect(weeks[11]).toEqual({ weekStart: '2025-03-10', minutes: 32, count: 4 });
    expect(weeks[2]).toEqual({ weekStart: '2025-01-06', minutes: 30, count: 1 });
    expect(weeks[0].weekStart).toBe('2024-12-23');
  });
});

describe('figures', () => {
  it.each([
    [29 / 200, '15%'],
    [0.125, '13%'],
    [1 / 3, '33%'],
    [1, '100%'],
    [0, '0%'],
    [null, '—'],
  ])('percentText(%s) is %s', (rate, text) => {
    expect(percentText(rate)).toBe(text);
  });

  it.each([
    [0, 10, '0'],
    [1, 400, 'max(2px, 0.25%)'],
    [200, 400, 'max(2px, 50%)'],
    [900, 400, 'max(2px, 100%)'],
  ])('barHeight(%i, %i) is %s', (value, scale, height) => {
    expect(barHeight(value, scale)).toBe(height);
  });
});
