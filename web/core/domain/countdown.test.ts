import { describe, expect, it } from 'vitest';
import type { AnniversaryRecord } from '../db/types';
import {
  anniversaryHitTexts,
  anniversaryHitsOn,
  buildCountdownInfo,
  countdownDateText,
  getCategory,
  nextHitDate,
} from './countdown';
import { formatYmd, parseYmd } from './dates';
import { testAnniversary } from '../testing/records';

/** A plain countdown to `target_date` repeating by `rules` (the case's two parameters). */
const ann = (target_date: string, rules: AnniversaryRecord['rules'], fields: Partial<AnniversaryRecord> = {}) =>
  testAnniversary(`a-${target_date}-${rules.join('+')}`, { title: '测试', category: 'default', target_date, rules, ...fields });

const lunar = { calendar: 'lunar' as const };

describe('hit texts', () => {
  it.each([
    // monthly, clamped to the month's last day
    ['monthly on the target day', ann('2025-01-31', ['monthly']), '2025-01-31', ['就是今天！']],
    ['monthly clamped to February', ann('2025-01-31', ['monthly']), '2025-02-28', ['1 个月纪念']],
    ['monthly in March', ann('2025-01-31', ['monthly']), '2025-03-31', ['2 个月纪念']],
    ['monthly March 28 is no hit', ann('2025-01-31', ['monthly']), '2025-03-28', []],
    ['monthly clamped to April', ann('2025-01-31', ['monthly']), '2025-04-30', ['3 个月纪念']],
    ['monthly before the target', ann('2025-01-31', ['monthly']), '2024-12-31', []],
    // yearly from 29 February
    ['yearly 29 Feb in a common year', ann('2024-02-29', ['yearly']), '2025-02-28', ['1 周年']],
    ['yearly 29 Feb in a leap year', ann('2024-02-29', ['yearly']), '2028-02-29', ['4 周年']],
    ['yearly 28 Feb of a leap year', ann('2024-02-29', ['yearly']), '2028-02-28', []],
    ['yearly 1 March', ann('2024-02-29', ['yearly']), '2025-03-01', []],
    // hundred days and count-up
    ['hundred days: 100', ann('2025-01-01', ['hundred_day']), '2025-04-11', ['第 100 天']],
    ['hundred days: 200', ann('2025-01-01', ['hundred_day']), '2025-07-20', ['第 200 天']],
    ['hundred days: 99', ann('2025-01-01', ['hundred_day']), '2025-04-10', []],
    ['hundred days before the target', ann('2025-01-01', ['hundred_day']), '2024-09-23', []],
    ['count-up on the target day', ann('2025-01-01', ['countup']), '2025-01-01', ['第 1 天']],
    ['count-up 99 days later', ann('2025-01-01', ['countup']), '2025-04-10', ['第 100 天']],
    ['count-up ignores other rules', ann('2025-01-01', ['hundred_day', 'countup']), '2025-04-11', ['第 101 天']],
    ['count-up before the target', ann('2025-01-01', ['countup']), '2024-12-31', []],
    // several rules in their order
    ['monthly then yearly', ann('2024-03-15', ['monthly', 'yearly']), '2025-03-15', ['12 个月纪念', '1 周年']],
    ['yearly then monthly', ann('2024-03-15', ['yearly', 'monthly']), '2025-03-15', ['1 周年', '12 个月纪念']],
    ['target day without rules', ann('2025-03-12', []), '2025-03-12', ['就是今天！']],
    // lunar: the same lunar month and day
    ['lunar yearly, 正月初一', ann('2024-02-10', ['yearly'], lunar), '2025-01-29', ['1 周年']],
    ['lunar yearly, solar anniversary is no hit', ann('2024-02-10', ['yearly'], lunar), '2025-02-10', []],
    ['lunar never monthly', ann('2025-01-29', ['monthly'], lunar), '2025-02-28', []],
    ['lunar hundred days', ann('2025-01-01', ['hundred_day'], lunar), '2025-04-11', ['第 100 天']],
    ['lunar ordinary-month target, ordinary month', ann('2024-07-06', ['yearly'], lunar), '2025-06-25', ['1 周年']],
    ['lunar ordinary-month target, leap month', ann('2024-07-06', ['yearly'], lunar), '2025-07-25', []],
    ['lunar leap-month target, year without that leap month', ann('2023-03-22', ['yearly'], lunar), '2024-03-10', ['1 周年']],
    ['lunar leap-month target, leap month repeats', ann('2025-07-25', ['yearly'], lunar), '2036-07-23', ['11 周年']],
    ['lunar leap-month target, ordinary month of a leap year', ann('2025-07-25', ['yearly'], lunar), '2036-06-24', []],
    ['lunar leap target, same-year ordinary month', ann('2025-07-25', ['yearly'], lunar), '2025-06-25', []],
  ])('%s', (_name, countdown, ymd, texts) => {
    expect(anniversaryHitTexts(countdown, parseYmd(ymd))).toEqual(texts);
  });

  it('lists hits countdown by countdown, text by text', () => {
    const a = ann('2024-03-15', ['monthly', 'yearly'], { id: 'a' });
    const b = ann('2025-03-15', [], { id: 'b' });
    const c = ann('2025-03-16', ['countup'], { id: 'c' });
    const hits = anniversaryHitsOn([a, b, c], '2025-03-15');
    expect(hits.map((h) => [h.anniversary.id, h.text])).toEqual([
      ['a', '12 个月纪念'],
      ['a', '1 周年'],
      ['b', '就是今天！'],
    ]);
  });

  it('follows a record whose date, rules or calendar changed in place', () => {
    const countdown = ann('2024-03-15', ['yearly']);
    const day = parseYmd('2025-03-15');
    expect(anniversaryHitTexts(countdown, day)).toEqual(['1 周年']);
    countdown.target_date = '2023-03-15';
    expect(anniversaryHitTexts(countdown, day)).toEqual(['2 周年']);
    countdown.rules = ['monthly'];
    expect(anniversaryHitTexts(countdown, day)).toEqual(['24 个月纪念']);
    countdown.calendar = 'lunar';
    expect(anniversaryHitTexts(countdown, day)).toEqual([]);
  });

  it('gives nothing for a malformed target date', () => {
    expect(anniversaryHitTexts(ann('someday', ['yearly']), parseYmd('2025-03-15'))).toEqual([]);
  });

  it.each([
    ['a solar countdown', ann('0050-03-01', ['yearly']), '1976 周年'],
    ['a lunar countdown from lunar year 1', ann('0001-06-15', ['yearly'], lunar), '2025 周年'],
  ])('counts %s from the first century once a year, from its own year', (_name, countdown, text) => {
    const days = Array.from({ length: 365 }, (_, i) => formatYmd(new Date(2026, 0, 1 + i)));
    const hits = days.flatMap((ymd) => anniversaryHitsOn([countdown], ymd).map((hit) => `${ymd} ${hit.text}`));
    expect(hits).toHaveLength(1);
    expect(hits[0]).toMatch(new RegExp(` ${text}$`));
    expect(buildCountdownInfo(countdown, parseYmd('2026-01-01')).hitDate).toBe(hits[0].slice(0, 10));
  });
});

describe('next hit and view model', () => {
  const today = parseYmd('2025-03-12');

  it.each([
    ['target today', ann('2025-03-12', ['yearly']), '2025-03-12', 0, '就是今天！'],
    ['no rules, 500 days away (beyond the horizon)', ann('2026-07-25', []), '2026-07-25', 500, '还有 500 天'],
    ['solar yearly', ann('2020-05-01', ['yearly']), '2025-05-01', 50, '还有 50 天'],
    ['solar monthly', ann('2025-01-31', ['monthly']), '2025-03-31', 19, '还有 19 天'],
    ['lunar yearly', ann('2024-02-10', ['yearly'], lunar), '2026-02-17', 342, '还有 342 天'],
    ['lunar ordinary target skips the leap month', ann('2024-07-06', ['yearly'], lunar), '2025-06-25', 105, '还有 105 天'],
    ['lunar leap target ahead: the target day', ann('2025-07-25', ['yearly'], lunar), '2025-07-25', 135, '还有 135 天'],
    ['lunar monthly only: past target', ann('2025-01-29', ['monthly'], lunar), '2025-01-29', -42, '已过 42 天'],
    ['past target without rules', ann('2025-03-02', []), '2025-03-02', -10, '已过 10 天'],
  ])('%s', (_name, countdown, hitDate, days, subText) => {
    expect(formatYmd(nextHitDate(countdown, today)!)).toBe(hitDate);
    expect(buildCountdownInfo(countdown, today)).toMatchObject({ hitDate, days, subText, mode: 'countdown' });
  });

  it('moves a leap-month lunar target to the ordinary month of the next year', () => {
    const countdown = ann('2025-07-25', ['yearly'], lunar);
    expect(formatYmd(nextHitDate(countdown, parseYmd('2025-07-26'))!)).toBe('2026-07-14');
  });

  it.each([
    ['before the target', '2025-04-01', 1, '第 1 天'],
    ['on the target', '2025-03-12', 1, '第 1 天'],
    ['later', '2024-12-01', 102, '第 102 天'],
  ])('count-up %s', (_name, target, days, subText) => {
    const countdown = ann(target, ['countup'], { title: '恋爱', category: 'anniversary' });
    expect(formatYmd(nextHitDate(countdown, today)!)).toBe(target);
    expect(buildCountdownInfo(countdown, today)).toEqual({
      title: '恋爱',
      targetDate: target,
      category: { label: '纪念日', icon: '💝', color: '#8b5cf6' },
      hitDate: target,
      mode: 'countup',
      days,
      subText,
    });
  });

  // Next hits as the day-by-day search gives them: leap months, 29 February, a lunar 30th,
  // several rules, seen from three days.
  it.each([
    ['2024-02-29', ['yearly'], 'solar', '2025-03-12', '2026-02-28', 353, '还有 353 天'],
    ['2024-02-29', ['yearly'], 'solar', '2028-02-29', '2028-02-29', 0, '就是今天！'],
    ['2024-02-29', ['yearly'], 'solar', '2033-11-20', '2034-02-28', 100, '还有 100 天'],
    ['2024-02-29', ['monthly'], 'solar', '2025-03-12', '2025-03-29', 17, '还有 17 天'],
    ['2024-02-29', ['monthly'], 'solar', '2028-02-29', '2028-02-29', 0, '就是今天！'],
    ['2024-02-29', ['monthly'], 'solar', '2033-11-20', '2033-11-29', 9, '还有 9 天'],
    ['2024-02-29', ['yearly'], 'lunar', '2025-03-12', '2026-03-08', 361, '还有 361 天'],
    ['2024-02-29', ['yearly'], 'lunar', '2028-02-29', '2029-03-04', 369, '还有 369 天'],
    ['2024-02-29', ['yearly'], 'lunar', '2033-11-20', '2034-03-10', 110, '还有 110 天'],
    ['2023-03-22', ['yearly'], 'lunar', '2025-03-12', '2026-03-19', 372, '还有 372 天'],
    ['2023-03-22', ['yearly'], 'lunar', '2028-02-29', '2029-03-15', 380, '还有 380 天'],
    ['2023-03-22', ['yearly'], 'lunar', '2033-11-20', '2034-03-20', 120, '还有 120 天'],
    ['2025-07-25', ['yearly'], 'lunar', '2025-03-12', '2025-07-25', 135, '还有 135 天'],
    ['2025-07-25', ['yearly'], 'lunar', '2028-02-29', '2028-07-22', 144, '还有 144 天'],
    ['2025-07-25', ['yearly'], 'lunar', '2033-11-20', '2034-07-16', 238, '还有 238 天'],
    ['2020-04-23', ['yearly'], 'lunar', '2025-03-12', '2025-04-28', 47, '还有 47 天'],
    ['2020-04-23', ['yearly'], 'lunar', '2028-02-29', '2028-04-25', 56, '还有 56 天'],
    ['2020-04-23', ['yearly'], 'lunar', '2033-11-20', '2034-05-18', 179, '还有 179 天'],
    ['2024-07-06', ['yearly'], 'lunar', '2025-03-12', '2025-06-25', 105, '还有 105 天'],
    ['2024-07-06', ['yearly'], 'lunar', '2028-02-29', '2028-07-22', 144, '还有 144 天'],
    ['2024-07-06', ['yearly'], 'lunar', '2033-11-20', '2034-07-16', 238, '还有 238 天'],
    ['1990-05-20', ['yearly'], 'solar', '2025-03-12', '2025-05-20', 69, '还有 69 天'],
    ['1990-05-20', ['yearly'], 'solar', '2028-02-29', '2028-05-20', 81, '还有 81 天'],
    ['1990-05-20', ['yearly'], 'solar', '2033-11-20', '2034-05-20', 181, '还有 181 天'],
    ['1990-05-20', ['yearly'], 'lunar', '2025-03-12', '2025-05-23', 72, '还有 72 天'],
    ['1990-05-20', ['yearly'], 'lunar', '2028-02-29', '2028-05-20', 81, '还有 81 天'],
    ['1990-05-20', ['yearly'], 'lunar', '2033-11-20', '2034-06-12', 204, '还有 204 天'],
    ['2025-02-27', ['yearly'], 'lunar', '2025-03-12', '2026-03-18', 371, '还有 371 天'],
    ['2025-02-27', ['yearly'], 'lunar', '2028-02-29', '2029-03-14', 379, '还有 379 天'],
    ['2025-02-27', ['yearly'], 'lunar', '2033-11-20', '2035-03-09', 474, '还有 474 天'],
    ['2024-12-30', ['yearly'], 'lunar', '2025-03-12', '2026-01-18', 312, '还有 312 天'],
    ['2024-12-30', ['yearly'], 'lunar', '2028-02-29', '2029-01-14', 320, '还有 320 天'],
    ['2024-12-30', ['yearly'], 'lunar', '2033-11-20', '2033-12-21', 31, '还有 31 天'],
    ['2026-01-18', ['hundred_day'], 'lunar', '2025-03-12', '2026-01-18', 312, '还有 312 天'],
    ['2026-01-18', ['hundred_day'], 'lunar', '2028-02-29', '2028-03-28', 28, '还有 28 天'],
    ['2026-01-18', ['hundred_day'], 'lunar', '2033-11-20', '2033-12-27', 37, '还有 37 天'],
    ['2027-03-01', [], 'solar', '2025-03-12', '2027-03-01', 719, '还有 719 天'],
    ['2027-03-01', [], 'solar', '2028-02-29', '2027-03-01', -365, '已过 365 天'],
    ['2027-03-01', [], 'solar', '2033-11-20', '2027-03-01', -2456, '已过 2456 天'],
    ['2020-01-01', ['countup'], 'lunar', '2025-03-12', '2020-01-01', 1898, '第 1898 天'],
    ['2020-01-01', ['countup'], 'lunar', '2028-02-29', '2020-01-01', 2982, '第 2982 天'],
    ['2020-01-01', ['countup'], 'lunar', '2033-11-20', '2020-01-01', 5073, '第 5073 天'],
    ['2033-12-22', ['yearly'], 'lunar', '2025-03-12', '2033-12-22', 3207, '还有 3207 天'],
    ['2033-12-22', ['yearly'], 'lunar', '2028-02-29', '2033-12-22', 2123, '还有 2123 天'],
    ['2033-12-22', ['yearly'], 'lunar', '2033-11-20', '2033-12-22', 32, '还有 32 天'],
    ['2010-08-09', ['monthly'], 'lunar', '2025-03-12', '2010-08-09', -5329, '已过 5329 天'],
    ['2010-08-09', ['monthly'], 'lunar', '2028-02-29', '2010-08-09', -6413, '已过 6413 天'],
    ['2010-08-09', ['monthly'], 'lunar', '2033-11-20', '2010-08-09', -8504, '已过 8504 天'],
  ])('%s %j %s seen on %s: next hit %s, %i days', (target, rules, calendar, seenOn, hitDate, days, subText) => {
    const countdown = ann(target, rules as AnniversaryRecord['rules'], { calendar: calendar as AnniversaryRecord['calendar'] });
    expect(buildCountdownInfo(countdown, parseYmd(seenOn))).toMatchObject({ hitDate, days, subText });
  });

  it('does not break on a malformed target date', () => {
    expect(nextHitDate(ann('2025-xx-01', ['yearly']), today)).toBeNull();
    expect(buildCountdownInfo(ann('2025-xx-01', ['yearly']), today)).toMatchObject({ days: 0, subText: '日期无效' });
  });
});

describe('categories and date line', () => {
  it.each([
    ['birthday', { value: 'birthday', label: '生日', icon: '🎂', color: '#f43f5e' }],
    ['exam', { value: 'exam', label: '考试', icon: '📚', color: '#3b82f6' }],
    ['party', { value: 'default', label: '默认', icon: '📌', color: '#64748b' }],
    [undefined, { value: 'default', label: '默认', icon: '📌', color: '#64748b' }],
  ])('getCategory(%s)', (value, row) => {
    expect(getCategory(value)).toEqual(row);
  });

  it.each([
    [ann('2025-01-29', []), '2025-01-29 · 农正月初一'],
    [ann('2023-04-05', [], lunar), '农历闰二月十五 · 2023-04-05'],
    [ann('oops', []), 'oops'],
  ])('date line of %o', (countdown, text) => {
    expect(countdownDateText(countdown)).toBe(text);
  });
});
