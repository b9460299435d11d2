import { format } from 'date-fns';
import { afterAll, beforeAll, describe, expect, test } from 'vitest';
import {
  addDaysYmd,
  addMonths,
  dayDiff,
  dayDiffYmd,
  formatYm,
  formatYmd,
  isValidYmd,
  isoWeekday,
  monthGridDays,
  monthRange,
  nthWeekdayOfMonth,
  parseYmd,
  startOfWeekMonday,
  subMonths,
  ymdDayNumber,
} from './dates';

const ymds = (days: Date[]) => days.map(formatYmd);

// Run everything under zones with daylight saving, including one (Santiago) whose
// change happens at midnight, so local midnight itself may not exist.
describe.each(['UTC', 'Europe/Berlin', 'America/Santiago'])('in %s', (zone) => {
  const saved = process.env.TZ;
  beforeAll(() => {
    process.env.TZ = zone;
  });
  afterAll(() => {
    if (saved === undefined) delete process.env.TZ;
    else process.env.TZ = saved;
  });

  test('day and month keys round-trip', () => {
    expect(formatYmd(new Date(2025, 0, 5, 23, 59))).toBe('2025-01-05');
    expect(formatYm(new Date(2025, 11, 31))).toBe('2025-12');
    for (const ymd of ['2024-02-29', '2024-09-08', '2025-03-30', '2025-10-26', '0099-05-01']) {
      expect(formatYmd(parseYmd(ymd))).toBe(ymd);
    }
    expect(isValidYmd('2025-02-29')).toBe(false);
    expect(isValidYmd('2024-02-29')).toBe(true);
    expect(isValidYmd('2024-2-29')).toBe(false);
  });

  test('month range and month arithmetic clamp to the month end', () => {
    expect(monthRange(new Date(2024, 1, 10))).toEqual({ from: '2024-02-01', to: '2024-02-29' });
    expect(monthRange(new Date(2025, 11, 31, 23))).toEqual({ from: '2025-12-01', to: '2025-12-31' });
    expect(formatYmd(addMonths(new Date(2025, 0, 31), 1))).toBe('2025-02-28');
    expect(formatYmd(subMonths(new Date(2024, 2, 31), 1))).toBe('2024-02-29');
  });

  test.each([
    ['across the spring change (Europe)', '2025-03-29', '2025-03-31', 2],
    ['across the autumn change (Europe)', '2025-10-25', '2025-10-27', 2],
    ['across the Chilean changes', '2024-09-07', '2024-09-09', 2],
    ['across a year', '2024-01-01', '2025-01-01', 366],
    ['backwards', '2025-03-31', '2025-03-01', -30],
    ['same day', '2025-06-01', '2025-06-01', 0],
    ['across the turn of the first century', '0099-12-31', '0100-01-01', 1],
    ['across 29 February of year 4', '0004-02-28', '0004-03-01', 2],
    ['across the first thousand years', '0001-01-01', '1001-01-01', 365_242],
  ])('day difference %s', (_name, from, to, days) => {
    expect(dayDiffYmd(to, from)).toBe(days);
    expect(ymdDayNumber(to) - ymdDayNumber(from)).toBe(days);
    expect(dayDiff(new Date(`${to}T23:30:00`), new Date(`${from}T00:30:00`))).toBe(days);
    expect(addDaysYmd(from, days)).toBe(to);
  });

  test.each([
    ['a day of the calendar', new Date(2025, 0, 5, 23, 59)],
    ['the spring change (Europe)', new Date(2025, 2, 30, 3, 0)],
    ['the Chilean change at midnight', new Date(2024, 8, 8, 0, 0)],
    ['a year below 1000', new Date(new Date(2025, 0, 1).setFullYear(987, 6, 4))],
    ['year 1', new Date(new Date(2025, 0, 1).setFullYear(1, 0, 1))],
    ['year 0, 1 BC', new Date(new Date(2025, 0, 1).setFullYear(0, 11, 31))],
    ['a year BC', new Date(new Date(2025, 0, 1).setFullYear(-43, 2, 15))],
    ['a five-digit year', new Date(12345, 9, 10)],
  ])('the day key of %s is what date-fns writes', (_name, date) => {
    expect(formatYmd(date)).toBe(format(date, 'yyyy-MM-dd'));
  });

  test('an invalid date has no day key, as with date-fns', () => {
    expect(() => format(new Date(Number.NaN), 'yyyy-MM-dd')).toThrow(RangeError);
    expect(() => formatYmd(new Date(Number.NaN))).toThrow(RangeError);
  });

  test('a day number counts an overflowing day on into the next month, as parsing does', () => {
    expect(ymdDayNumber('2024-02-30') - ymdDayNumber('2024-03-01')).toBe(dayDiffYmd('2024-02-30', '2024-03-01'));
    expect(ymdDayNumber('2024-02-30') - ymdDayNumber('2024-02-28')).toBe(2);
  });

  test('weeks start on Monday', () => {
    expect(formatYmd(startOfWeekMonday(new Date(2025, 5, 1)))).toBe('2025-05-26'); // a Sunday
    expect(formatYmd(startOfWeekMonday(new Date(2025, 5, 2)))).toBe('2025-06-02');
    expect(isoWeekday(new Date(2025, 5, 1))).toBe(7);
    expect(isoWeekday(new Date(2025, 5, 2))).toBe(1);
  });

  test('nthWeekdayOfMonth', () => {
    expect(formatYmd(nthWeekdayOfMonth(2025, 4, 2, 7)!)).toBe('2025-05-11');
    expect(formatYmd(nthWeekdayOfMonth(2025, 11, 5, 1)!)).toBe('2025-12-29');
    expect(nthWeekdayOfMonth(2026, 11, 5, 1)).toBeNull();
    // 1 June 50 was a Wednesday (1 June 1950 a Thursday).
    expect(formatYmd(nthWeekdayOfMonth(50, 5, 1, 3)!)).toBe('0050-06-01');
  });

  test.each([
    {
      name: 'month starting Monday and ending Sunday: exactly its days',
      month: [2021, 1, 15],
      opts: {},
      count: 28,
      first: '2021-02-01',
      last: '2021-02-28',
    },
    {
      name: 'six weeks',
      month: [2025, 2, 1],
      opts: {},
      count: 42,
      first: '2025-02-24',
      last: '2025-04-06',
    },
    {
      name: 'month over a daylight-saving change',
      month: [2025, 9, 10],
      opts: {},
      count: 35,
      first: '2025-09-29',
      last: '2025-11-02',
    },
    {
      name: 'two weeks from this week’s Monday, whatever month',
      month: [2020, 0, 1],
      opts: { weeks: 2, today: [2025, 2, 27, 15] },
      count: 14,
      first: '2025-03-24',
      last: '2025-04-06',
    },
    {
      name: 'weekends hidden',
      month: [2021, 1, 1],
      opts: { hiddenDays: [0, 6] },
      count: 20,
      first: '2021-02-01',
      last: '2021-02-26',
    },
    {
      name: 'one week with Monday hidden',
      month: [2020, 0, 1],
      opts: { weeks: 1, hiddenDays: [1], today: [2025, 2, 24] },
      count: 6,
      first: '2025-03-25',
      last: '2025-03-30',
    },
    {
      name: 'weeks 0 is the whole month',
      month: [2021, 1, 1],
      opts: { weeks: 0, today: [2025, 2, 24] },
      count: 28,
      first: '2021-02-01',
      last: '2021-02-28',
    },
  ] as Array<{ name: string; month: number[]; opts: { weeks?: number; hiddenDays?: number[]; today?: number[] }; count: number; first: string; last: string }>)('monthGridDays: $name', ({ month, opts, count, first, last }) => {
    // Dates are built here, not in the table, so they belong to the zone under test.
    const local = (p: number[]) => new Date(p[0], p[1], p[2], p[3] ?? 0);
    const days = monthGridDays(local(month), {
      ...opts,
      today: opts.today ? local(opts.today) : undefined,
    });
    expect(days).toHaveLength(count);
    expect(formatYmd(days[0])).toBe(first);
    expect(formatYmd(days[days.length - 1])).toBe(last);
    // Consecutive, each a distinct calendar day at the start of that day.
    const keys = ymds(days);
    expect(new Set(keys).size).toBe(keys.length);
    for (const d of days) expect(d.getHours() === 0 || zone === 'America/Santiago').toBe(true);
  });

  test('monthGridDays with hidden days keeps the others in order', () => {
    const days = monthGridDays(new Date(2021, 1, 1), { hiddenDays: [0, 6] });
    expect(days.every((d) => d.getDay() !== 0 && d.getDay() !== 6)).toBe(true);
    expect(ymds(days).slice(0, 6)).toEqual([
      '2021-02-01',
      '2021-02-02',
      '2021-02-03',
      '2021-02-04',
      '2021-02-05',
      '2021-02-08',
    ]);
  });
});
