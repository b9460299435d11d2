// Countdown days: on which days a countdown hits and with which text, its next hit
// from today, and the small view model the countdown screens and feeds show.
import type { AnniversaryCategory, AnniversaryRecord } from '../db/types';
import { convertedLunarYmd, lunarDateText, lunarLeapMonth, type LunarYmd } from './almanac';
import { dayDiff, daysInMonth, formatYmd, isLeapYear, localDateTime, parseYmd, startOfLocalDay } from './dates';

export { dayDiff } from './dates';

export interface CountdownCategory {
  value: AnniversaryCategory;
  label: string;
  icon: string;
  color: string;
}

export const countdownCategories: readonly CountdownCategory[] = Object.freeze([
  { value: 'default', label: '默认', icon: '📌', color: '#64748b' },
  { value: 'birthday', label: '生日', icon: '🎂', color: '#f43f5e' },
  { value: 'holiday', label: '节日', icon: '🎄', color: '#10b981' },
  { value: 'anniversary', label: '纪念日', icon: '💝', color: '#8b5cf6' },
  { value: 'exam', label: '考试', icon: '📚', color: '#3b82f6' },
]);

/** The category row of a value; the "default" row for anything unknown. */
export function getCategory(value: unknown): CountdownCategory {
  return countdownCategories.find((c) => c.value === value) ?? countdownCategories[0];
}

/** The fields the countdown arithmetic reads. */
export type CountdownFields = Pick<AnniversaryRecord, 'target_date' | 'rules' | 'calendar'>;

export interface AnniversaryHit {
  anniversary: AnniversaryRecord;
  text: string;
}

export interface CountdownInfo {
  title: string;
  targetDate: string;
  category: { label: string; icon: string; color: string };
  hitDate: string;
  mode: 'countdown' | 'countup';
  days: number;
  subText: string;
}

const LUNAR_HORIZON = 800;
const SOLAR_HORIZON = 400;

/** Target day from the fixed positions of YYYY-MM-DD; null when they hold no numbers. */
function targetDay(targetDate: unknown): Date | null {
  if (typeof targetDate !== 'string') return null;
  const y = Number(targetDate.slice(0, 4));
  const m = Number(targetDate.slice(5, 7));
  const d = Number(targetDate.slice(8, 10));
  if (!Number.isInteger(y) || !Number.isInteger(m) || !Number.isInteger(d)) return null;
  const day = localDateTime(y, m - 1, d);
  return Number.isNaN(day.getTime()) ? null : day;
}

function rulesOf(c: CountdownFields): readonly string[] {
  return Array.isArray(c.rules) ? c.rules : [];
}

function monthlyText(day: Date, target: Date): string | null {
  const n = (day.getFullYear() - target.getFullYear()) * 12 + (day.getMonth() - target.getMonth());
  if (n <= 0) return null;
  const anniversary = Math.min(target.getDate(), daysInMonth(day.getFullYear(), day.getMonth()));
  return day.getDate() === anniversary ? `${n} 个月纪念` : null;
}

function solarYearlyText(day: Date, target: Date): string | null {
  const n = day.getFullYear() - target.getFullYear();
  if (n <= 0) return null;
  const month = target.getMonth();
  let date = target.getDate();
  if (month === 1 && date === 29 && !isLeapYear(day.getFullYear())) date = 28;
  return day.getMonth() === month && day.getDate() === date ? `${n} 周年` : null;
}

function hundredDayText(n: number): string | null {
  return n > 0 && n % 100 === 0 ? `第 ${n} 天` : null;
}

function lunarYearlyText(day: Date, t: LunarYmd): string | null {
  const d = convertedLunarYmd(day);
  if (!d) return null;
  const n = d.year - t.year;
  if (n <= 0 || d.day !== t.day) return null;
  if (d.month === t.month) return `${n} 周年`;
  // A target in a leap month recurs in the ordinary month of that number in the
  // years that have no such leap month; otherwise it would come back only once in
  // a decade or two.
  if (t.month < 0 && d.month === -t.month && lunarLeapMonth(d.year) !== d.month) return `${n} 周年`;
  return null;
}

/**
 * What a countdown's hits depend on besides the day, worked out once: a list of countdowns
 * is asked about hundreds of days in a row (the next hit, the coming weeks, the month grid).
 */
interface CountdownTerms {
  target: Date;
  rules: readonly string[];
  countup: boolean;
  lunar: boolean;
  /**
   * Lunar year, month and day of the target, for a lunar countdown that repeats yearly; null
   * also where the almanac cannot convert the target, which then recurs on no day.
   */
  lunarTarget: LunarYmd | null;
}

interface HeldTerms {
  fields: CountdownFields;
  terms: CountdownTerms | null;
}

// Per record object; the held fields are compared on each use, so a record changed in
// place is worked out afresh.
const termsCache = new WeakMap<object, HeldTerms>();

function workOutTerms(c: CountdownFields): CountdownTerms | null {
  const target = targetDay(c.target_date);
  if (!target) return null;
  const rules = rulesOf(c);
  const lunar = c.calendar === 'lunar';
  const lunarTarget = lunar && rules.includes('yearly') ? convertedLunarYmd(target) : null;
  return { target, rules, countup: rules.includes('countup'), lunar, lunarTarget };
}

function termsOf(c: CountdownFields): CountdownTerms | null {
  const held = termsCache.get(c);
  const f = held?.fields;
  if (held && f && f.target_date === c.target_date && f.rules === c.rules && f.calendar === c.calendar) return held.terms;
  const terms = workOutTerms(c);
  termsCache.set(c, { fields: { target_date: c.target_date, rules: c.rules, calendar: c.calendar }, terms });
  return terms;
}

function hitTexts(terms: CountdownTerms, day: Date): string[] {
  const { rules, target, lunar, lunarTarget } = terms;
  const n = dayDiff(day, target);
  if (terms.countup) return n >= 0 ? [`第 ${n + 1} 天`] : [];
  if (n === 0) return ['就是今天！'];
  const out: string[] = [];
  for (const rule of rules) {
    let text: string | null = null;
    if (rule === 'hundred_day') text = hundredDayText(n);
    else if (rule === 'yearly' && !lunar) text = solarYearlyText(day, target);
    else if (rule === 'yearly' && lunarTarget) text = lunarYearlyText(day, lunarTarget);
    else if (rule === 'monthly' && !lunar) text = monthlyText(day, target);
    if (text !== null) out.push(text);
  }
  return out;
}

/** The hit texts of one countdown on one local day, in the order of its rules. */
export function anniversaryHitTexts(countdown: CountdownFields, day: Date): string[] {
  const terms = termsOf(countdown);
  return terms ? hitTexts(terms, startOfLocalDay(day)) : [];
}

/** Every hit of the countdowns on a YYYY-MM-DD day, countdown by countdown. */
export function anniversaryHitsOn(countdowns: readonly AnniversaryRecord[], ymd: string): AnniversaryHit[] {
  const day = parseYmd(ymd);
  const hits: AnniversaryHit[] = [];
  for (const anniversary of countdowns) {
    for (const text of anniversaryHitTexts(anniversary, day)) hits.push({ anniversary, text });
  }
  return hits;
}

function safeLunarText(ymd: string): string | null {
  try {
    return lunarDateText(ymd);
  } catch {
    return null;
  }
}

/** The date line: solar date with its lunar date, or the other way round. */
export function countdownDateText(countdown: Pick<AnniversaryRecord, 'target_date' | 'calendar'>): string {
  const ymd = countdown.target_date;
  const lunar = targetDay(ymd) ? safeLunarText(ymd) : null;
  if (lunar === null) return String(ymd ?? '');
  return countdown.calendar === 'lunar' ? `农历${lunar} · ${ymd}` : `${ymd} · 农${lunar}`;
}

/**
 * The first day from today on which the countdown hits (a count-up answers its
 * target). With no hit within the horizon the target day is answered, which may
 * lie in the past. Null only for a target date that holds no date.
 */
export function nextHitDate(countdown: CountdownFields, today: Date): Date | null {
  const terms = termsOf(countdown);
  if (!terms) return null;
  // A copy: the held terms stay as they were whatever the caller does with the answer.
  const target = new Date(terms.target);
  if (terms.countup) return target;
  const horizon = terms.lunar ? LUNAR_HORIZON : SOLAR_HORIZON;
  const y = today.getFullYear();
  const m = today.getMonth();
  const d = today.getDate();
  for (let k = 0; k <= horizon; k++) {
    const day = localDateTime(y, m, d + k);
    if (hitTexts(terms, day).length > 0) return day;
  }
  return target;
}

/** The view model of a countdown as seen on `today`. */
export function buildCountdownInfo(countdown: AnniversaryRecord, today: Date): CountdownInfo {
  const { label, icon, color } = getCategory(countdown.category);
  const base = { title: countdown.title, targetDate: countdown.target_date, category: { label, icon, color } };
  const target = targetDay(countdown.target_date);
  if (!target) {
    // A malformed date from another device: show the record rather than break the list.
    return { ...base, hitDate: String(countdown.target_date ?? ''), mode: 'countdown', days: 0, subText: '日期无效' };
  }
  if (rulesOf(countdown).includes('countup')) {
    const n = Math.max(1, dayDiff(today, target) + 1);
    return { ...base, hitDate: countdown.target_date, mode: 'countup', days: n, subText: `第 ${n} 天` };
  }
  const hit = nextHitDate(countdown, today) ?? target;
  const days = dayDiff(hit, today);
  let subText: string;
  if (days === 0) subText = '就是今天！';
  else if (days > 0) subText = `还有 ${days} 天`;
  else subText = `已过 ${-days} 天`;
  return { ...base, hitDate: formatYmd(hit), mode: 'countdown', days, subText };
}
