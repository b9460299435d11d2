// Figures for the page's domain rules: day labels and almanac records of whole
// years from a cold cache, and the next hit of lunar countdowns.
import { getDayLabel, getLunarDayInfo, lunarDayText } from '../../web/core/domain/almanac';
import { getHolidayMark } from '../../web/core/domain/holidays';
import { buildCountdownInfo, nextHitDate } from '../../web/core/domain/countdown';
import { formatYmd } from '../../web/core/domain/dates';
import { parseSmartDateTime } from '../../web/core/domain/smartParse';
import type { AnniversaryRecord } from '../../web/core/db/types';
import { printAim } from '../support/aim';

const ms = (t0: number) => performance.now() - t0;
const fmt = (n: number) => n.toFixed(1).padStart(8);

function yearDays(year: number): Date[] {
  const days: Date[] = [];
  for (let d = new Date(year, 0, 1); d.getFullYear() === year; d = new Date(year, d.getMonth(), d.getDate() + 1)) {
    days.push(d);
  }
  return days;
}

/** What a calendar view asks for each day: the label (with the 伏 rule), the lunar text and the holiday mark. */
function labelYear(year: number): number {
  let shown = 0;
  for (const day of yearDays(year)) {
    const info = getLunarDayInfo(day);
    const label = getDayLabel(info, { fuOnlyFirst: true, date: day });
    const text = label.text || lunarDayText(info);
    if (text) shown++;
    getHolidayMark(formatYmd(day));
  }
  return shown;
}

function countdown(i: number, target: string, rules: AnniversaryRecord['rules']): AnniversaryRecord {
  return {
    id: `c${i}`,
    user_id: '',
    sub_account_id: null,
    created_at: 0,
    updated_at: 0,
    title: `倒数日 ${i}`,
    target_date: target,
    rules,
    color: '#f43f5e',
    category: 'birthday',
    calendar: 'lunar',
  };
}

console.log('page-domain: figures in milliseconds');

// Each year is asked for the first time, so its almanac records are made afresh. The
// first year also pays for the library's own start-up and the JIT warming up.
const aim = 50;
const cold: number[] = [];
for (let year = 2031; year <= 2040; year++) {
  const t0 = performance.now();
  labelYear(year);
  cold.push(ms(t0));
}
const t1 = performance.now();
labelYear(2031);
const warm = ms(t1);
const later = cold.slice(1).sort((a, b) => a - b);
const median = later[Math.floor(later.length / 2)];
console.log(`year of labels, cold cache, first year  ${fmt(cold[0])}`);
console.log(`year of labels, cold cache, median of 9 ${fmt(median)}   (min ${later[0].toFixed(1)}, max ${later[later.length - 1].toFixed(1)})`);
console.log(`year of labels, warm cache              ${fmt(warm)}`);
printAim({ label: "a year's lunar and almanac labels, cold cache, median of 9 years", value: median, aim, unit: 'ms' });

// 100 lunar birthdays spread over the year, and 100 lunar countdowns that never hit,
// which try all 801 days of the horizon.
const today = new Date(2030, 5, 15);
const base = new Date(1990, 0, 1);
const yearly = Array.from({ length: 100 }, (_, i) =>
  countdown(i, formatYmd(new Date(base.getFullYear() + (i % 30), 0, 1 + i * 3.65)), ['yearly']),
);
const neverHits = Array.from({ length: 100 }, (_, i) =>
  countdown(i, formatYmd(new Date(2000, 0, 1 + i)), ['monthly']),
);

function timeHits(list: AnniversaryRecord[]): number {
  const t0 = performance.now();
  for (const c of list) nextHitDate(c, today);
  return ms(t0);
}
console.log(`nextHitDate, 100 lunar yearly, cold     ${fmt(timeHits(yearly))}`);
console.log(`nextHitDate, 100 lunar yearly, warm     ${fmt(timeHits(yearly))}`);
console.log(`nextHitDate, 100 lunar no-hit (801 d)   ${fmt(timeHits(neverHits))}`);
const t2 = performance.now();
for (const c of yearly) buildCountdownInfo(c, today);
console.log(`buildCountdownInfo, 100 lunar yearly    ${fmt(ms(t2))}`);

const phrases = ['明天下午3点开会', '下周三 晚上7点半 聚餐', '2025年3月15日开会', '买菜0315', '十天后交报告', '没有日期的一句话'];
const now = new Date(2025, 2, 12, 10, 0);
const t3 = performance.now();
for (let i = 0; i < 10_000; i++) parseSmartDateTime(phrases[i % phrases.length], now);
console.log(`parseSmartDateTime, 10,000 inputs       ${fmt(ms(t3))}`);
