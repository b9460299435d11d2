import { describe, expect, it } from 'vitest';
import lunar from 'lunar-javascript';
import {
  convertedLunarYmd,
  getDayLabel,
  getLunarDayInfo,
  isFirstDayOfFu,
  lunarDateKey,
  lunarDateText,
  lunarDayText,
  lunarLeapMonth,
  lunarYmdOf,
  type LunarDayInfo,
} from './almanac';
import { getHolidayMark, holidayYears } from './holidays';
import { compareTasks, sortTasks } from './taskOrder';
import { testTask } from '../testing/records';

const day = (y: number, m: number, d: number) => new Date(y, m - 1, d);

const blank: LunarDayInfo = {
  lunarMonth: '三',
  lunarDay: '十五',
  jieQi: '',
  solarFestivals: [],
  lunarFestivals: [],
  fu: '',
  memorial: '',
  yi: [],
  ji: [],
  ganzhiYear: '',
  ganzhiMonth: '',
  ganzhiDay: '',
  chong: '',
};

describe('day label priority', () => {
  it.each([
    ['memorial over everything', { memorial: '国家公祭日', solarFestivals: ['A'], lunarFestivals: ['B'], jieQi: '大雪', fu: '初伏' }, '国家公祭日', 'festival'],
    ['first solar festival', { solarFestivals: ['国庆节', '世界住房日'], lunarFestivals: ['中秋节'] }, '国庆节', 'festival'],
    ['lunar festival over the solar term', { lunarFestivals: ['龙头节'], jieQi: '春分', fu: '中伏' }, '龙头节', 'festival'],
    ['solar term over fu', { jieQi: '立秋', fu: '中伏' }, '立秋', 'jieqi'],
    ['fu alone', { fu: '末伏' }, '末伏', 'fu'],
    ['nothing', {}, '', ''],
  ])('%s', (_name, fields, text, kind) => {
    expect(getDayLabel({ ...blank, ...fields })).toEqual({ text, kind });
  });

  it.each([
    ['memorial day that is also 母亲节', day(2024, 5, 12), '防灾减灾日', 'festival'],
    ['memorial day that begins 小暑', day(2025, 7, 7), '七七事变', 'festival'],
    ['two solar festivals: the first listed', day(2029, 10, 1), '国庆节', 'festival'],
    ['solar festival before 中秋节', day(2025, 10, 6), '世界住房日', 'festival'],
    ['春分 that is also 龙头节', day(2026, 3, 20), '龙头节', 'festival'],
    ['冬至', day(2025, 12, 21), '冬至', 'jieqi'],
    ['植树节', day(2025, 3, 12), '植树节', 'festival'],
    ['plain day', day(2025, 3, 13), '', ''],
  ])('real day: %s', (_name, date, text, kind) => {
    expect(getDayLabel(getLunarDayInfo(date))).toEqual({ text, kind });
  });
});

describe('伏 periods', () => {
  it.each([
    [day(2025, 7, 19), false, '', ''],
    [day(2025, 7, 20), true, '初伏', '初伏'],
    [day(2025, 7, 21), false, '', '初伏'],
    [day(2025, 7, 29), false, '', '初伏'],
    [day(2025, 7, 30), true, '中伏', '中伏'],
    [day(2025, 8, 9), true, '末伏', '末伏'],
    [day(2025, 8, 18), false, '', '末伏'],
  ])('%s: first %s, grid label "%s", dialog label "%s"', (date, first, gridText, dialogText) => {
    const info = getLunarDayInfo(date);
    expect(isFirstDayOfFu(date)).toBe(first);
    expect(getDayLabel(info, { fuOnlyFirst: true, date }).text).toBe(gridText);
    expect(getDayLabel(info).text).toBe(dialogText);
  });

  it('labels every fu day when no date is given', () => {
    expect(getDayLabel(getLunarDayInfo(day(2025, 7, 21)), { fuOnlyFirst: true })).toEqual({ text: '初伏', kind: 'fu' });
  });
});

describe('lunar texts', () => {
  it.each([
    [day(2025, 7, 25), '闰六月'], // leap month's first day, inside 初伏 but not its first day
    [day(2023, 3, 22), '闰二月'],
    [day(2025, 3, 29), '三月'],
    [day(2025, 12, 20), '冬月'],
    [day(2026, 1, 19), '腊月'],
    [day(2025, 3, 13), '十四'],
  ])('%s shows %s when unlabelled', (date, text) => {
    const info = getLunarDayInfo(date);
    expect(getDayLabel(info, { fuOnlyFirst: true, date }).text).toBe('');
    expect(lunarDayText(info)).toBe(text);
  });

  it('gives the lunar key with a negative leap month and the lunar date text', () => {
    expect(lunarDateKey(day(2023, 4, 5))).toBe('2023--2-15');
    expect(lunarDateKey(day(2025, 1, 29))).toBe('2025-1-1');
    expect(lunarDateText('2025-01-29')).toBe('正月初一');
    expect(lunarDateText('2023-04-05')).toBe('闰二月十五');
  });

  it('reads the same lunar year, month and day off the month table as the library gives', () => {
    for (let d = new Date(2019, 11, 1); d < new Date(2037, 2, 1); d = new Date(d.getFullYear(), d.getMonth(), d.getDate() + 1)) {
      const { year, month, day } = lunarYmdOf(d);
      expect(`${year}-${month}-${day}`).toBe(lunarDateKey(d));
    }
  });

  it('answers no lunar date where the library gives none', () => {
    expect(convertedLunarYmd(day(2025, 1, 29))).toEqual({ year: 2025, month: 1, day: 1 });
    for (const year of [-100_000, 100_000, 275_000]) {
      const far = new Date(new Date(2025, 0, 1).setFullYear(year, 5, 1));
      expect(convertedLunarYmd(far)).toBeNull();
    }
  });

  it('writes the same lunar date text as the library, leap months and 29 February included', () => {
    const libraryText = (ymd: string) => {
      const [y, m, d] = ymd.split('-').map(Number);
      const libDay = lunar.Solar.fromYmd(y, m, d).getLunar();
      return `${libDay.getMonthInChinese()}月${libDay.getDayInChinese()}`;
    };
    const days: string[] = ['1901-02-19', '1990-05-20', '2024-02-29', '2033-12-22', '2034-01-20', '2099-12-31'];
    for (let d = new Date(2019, 11, 1); d < new Date(2027, 2, 1); d = new Date(d.getFullYear(), d.getMonth(), d.getDate() + 1)) {
      days.push(`${d.getFullYear()}-${String(d.getMonth() + 1).padStart(2, '0')}-${String(d.getDate()).padStart(2, '0')}`);
    }
    for (const ymd of days) expect(lunarDateText(ymd), ymd).toBe(libraryText(ymd));
  });

  it.each(['2025-02-30', '2025-13-01', '2025-00-10'])('leaves %s, no calendar day, to the library', (ymd) => {
    const [y, m, d] = ymd.split('-').map(Number);
    let expected: string;
    try {
      const libDay = lunar.Solar.fromYmd(y, m, d).getLunar();
      expected = `${libDay.getMonthInChinese()}月${libDay.getDayInChinese()}`;
    } catch (e) {
      expected = `throws ${String(e)}`;
    }
    let actual: string;
    try {
      actual = lunarDateText(ymd);
    } catch (e) {
      actual = `throws ${String(e)}`;
    }
    expect(actual).toBe(expected);
  });

  it.each([
    [2023, 2],
    [2024, 0],
    [2025, 6],
    [2036, 6],
  ])('lunar year %i has leap month %i', (year, leap) => {
    expect(lunarLeapMonth(year)).toBe(leap);
  });

  it('fills the almanac fields from the library', () => {
    const info = getLunarDayInfo(day(2025, 12, 13));
    expect(info).toMatchObject({ memorial: '国家公祭日', lunarMonth: '十', lunarDay: '廿四', ganzhiYear: '乙巳' });
    expect(info.yi.length + info.ji.length).toBeGreaterThan(0);
    expect(info.chong).not.toBe('');
  });

  it('gives the same 宜 and 忌 as the lunar day itself', () => {
    for (let d = new Date(2024, 0, 1); d.getFullYear() === 2024; d = new Date(2024, d.getMonth(), d.getDate() + 1)) {
      const libDay = lunar.Solar.fromYmd(2024, d.getMonth() + 1, d.getDate()).getLunar();
      const info = getLunarDayInfo(d);
      expect([info.yi, info.ji]).toEqual([libDay.getDayYi(), libDay.getDayJi()]);
      expect(info.yi).toBe(getLunarDayInfo(d).yi);
    }
  });

  it('hands out one shared record per day, whatever the time of day', () => {
    const morning = getLunarDayInfo(new Date(2025, 5, 1, 0, 0, 1));
    const night = getLunarDayInfo(new Date(2025, 5, 1, 23, 59, 59));
    expect(night).toBe(morning);
    expect(Object.isFrozen(morning)).toBe(true);
  });
});

describe('holiday marks', () => {
  it.each([
    ['2025-10-08', { kind: 'rest', name: '国庆节·中秋' }],
    ['2025-10-01', { kind: 'rest', name: '国庆节·中秋' }],
    ['2025-01-28', { kind: 'rest', name: '春节' }],
    ['2025-02-04', { kind: 'rest', name: '春节' }],
    ['2025-10-11', { kind: 'work', name: '补班' }],
    ['2026-10-10', { kind: 'work', name: '补班' }],
    ['2026-02-23', { kind: 'rest', name: '春节' }],
    ['2026-09-27', { kind: 'rest', name: '中秋节' }],
    ['2026-10-08', null],
    ['2025-10-09', null],
    ['2024-10-01', null],
    ['2027-01-01', null],
  ])('%s', (ymd, mark) => {
    expect(getHolidayMark(ymd)).toEqual(mark);
  });

  it('holds the announced number of rest days per year', () => {
    const counts = Object.fromEntries(holidayYears.map((h) => [h.year, Object.keys(h.rest).length]));
    expect(counts).toEqual({ 2025: 28, 2026: 33 });
  });
});

describe('task order', () => {
  it.each([
    ['all-day before timed', testTask('a', { time: '' }), testTask('b', { time: '09:00' })],
    ['earlier time first', testTask('a', { time: '08:30' }), testTask('b', { time: '09:00' })],
    ['time before priority', testTask('a', { time: '08:00', priority: '' }), testTask('b', { time: '09:00', priority: 'high' })],
    ['low before none', testTask('a', { priority: 'low' }), testTask('b', { priority: '' })],
    ['high before medium', testTask('a', { priority: 'high' }), testTask('b', { priority: 'medium' })],
    ['unknown priority ranks after low', testTask('a', { priority: 'low' }), testTask('b', { priority: 'urgent' as never })],
    ['smaller sort_order', testTask('a', { sort_order: 1 }), testTask('b', { sort_order: 2 })],
    ['created earlier', testTask('a', { created_at: 100 }), testTask('b', { created_at: 200 })],
  ])('%s', (_name, first, second) => {
    expect(compareTasks(first, second)).toBeLessThan(0);
    expect(compareTasks(second, first)).toBeGreaterThan(0);
  });

  it('treats an absent time as all-day', () => {
    const noTime = { ...testTask('a'), time: undefined as unknown as string };
    expect(compareTasks(noTime, testTask('b', { time: '00:00' }))).toBeLessThan(0);
  });

  it('sorts into a new list and keeps ties in order', () => {
    const list = [
      testTask('t1', { time: '10:00' }),
      testTask('tie1', { priority: 'low' }),
      testTask('a1', { priority: 'high' }),
      testTask('tie2', { priority: 'low' }),
      testTask('t0', { time: '07:00' }),
    ];
    const copy = [...list];
    expect(sortTasks(list).map((t) => t.id)).toEqual(['a1', 'tie1', 'tie2', 't0', 't1']);
    expect(list).toEqual(copy);
  });
});
