// The page's one road to the Chinese lunar calendar.
//
// Everything the calendar shows about a day (lunar month and day, solar term,
// festivals, the 伏 periods, the daily almanac) comes from lunar-javascript through
// this module; no other page module imports the library. A full almanac record is
// costly (the library works out the day's suitable and unsuitable activities), so
// each day's record is made once and kept for the page's life.
import lunar from 'lunar-javascript';
import { addDays } from './dates';

/** The subset of the library's solar-day object the page uses. */
interface LibSolar {
  getLunar(): LibLunar;
  getFestivals(): string[] | null | undefined;
}

/** The subset of the library's lunar-day object the page uses. */
interface LibLunar {
  getYear(): number;
  getMonth(): number;
  getDay(): number;
  getMonthInChinese(): string;
  getDayInChinese(): string;
  getJieQi(): string | null | undefined;
  getFestivals(): string[] | null | undefined;
  getFu(): unknown;
  getYearInGanZhi(): string;
  getMonthInGanZhi(): string;
  getDayInGanZhi(): string;
  getDayChongDesc?: () => string;
}

interface LibLunarMonth {
  getYear(): number;
  getMonth(): number;
  getDayCount(): number;
  getFirstJulianDay(): number;
}

interface LibLunarYear {
  getLeapMonth(): number;
  getMonths(): LibLunarMonth[];
}

interface LibSolarDay {
  getYear(): number;
  getMonth(): number;
  getDay(): number;
}

const { Solar, LunarYear, LunarUtil } = lunar as {
  Solar: {
    fromYmd(year: number, month: number, day: number): LibSolar;
    fromJulianDay(julianDay: number): LibSolarDay;
  };
  LunarYear: { fromYear(year: number): LibLunarYear };
  LunarUtil: {
    getDayYi(monthGanZhi: string, dayGanZhi: string): string[] | null | undefined;
    getDayJi(monthGanZhi: string, dayGanZhi: string): string[] | null | undefined;
    MONTH: readonly string[];
    DAY: readonly string[];
  };
};

/** The almanac record of one solar day. Shared between callers: never change it. */
export interface LunarDayInfo {
  lunarMonth: string;
  lunarDay: string;
  jieQi: string;
  solarFestivals: readonly string[];
  lunarFestivals: readonly string[];
  fu: string;
  memorial: string;
  /** Suitable activities (宜). */
  readonly yi: readonly string[];
  /** Unsuitable activities (忌). */
  readonly ji: readonly string[];
  ganzhiYear: string;
  ganzhiMonth: string;
  ganzhiDay: string;
  chong: string;
}

export type DayLabelKind = 'festival' | 'jieqi' | 'fu' | '';

/** The short label under a day number; kind picks its colour. */
export interface DayLabelInfo {
  text: string;
  kind: DayLabelKind;
}

export interface DayLabelOptions {
  /** Label a 伏 period only on its first day (the month grid and the agenda). */
  fuOnlyFirst?: boolean;
  /** The day the info belongs to; needed for `fuOnlyFirst`. */
  date?: Date;
}

/** Fixed memorial days, keyed M-D of the solar date. */
export const memorialDays: Readonly<Record<string, string>> = Object.freeze({
  '5-12': '防灾减灾日',
  '7-7': '七七事变',
  '9-3': '抗战胜利纪念日',
  '9-18': '九一八事变',
  '9-30': '烈士纪念日',
  '12-4': '国家宪法日',
  '12-13': '国家公祭日',
});

const almanacCache = new Map<string, LunarDayInfo>();

function list(value: string[] | null | undefined): string[] {
  return Array.isArray(value) ? [...value] : [];
}

function fuName(fu: unknown): string {
  if (fu && typeof (fu as { getName?: unknown }).getName === 'function') {
    const name = (fu as { getName(): unknown }).getName();
    return typeof name === 'string' ? name : '';
  }
  return '';
}

function solarOf(date: Date): LibSolar {
  return Solar.fromYmd(date.getFullYear(), date.getMonth() + 1, date.getDate());
}

function makeInfo(date: Date): LunarDayInfo {
  const solar = solarOf(date);
  const day = solar.getLunar();
  const ganzhiMonth = day.getMonthInGanZhi();
  const ganzhiDay = day.getDayInGanZhi();
  // The suitable and unsuitable activities are a fixed function of the month's and the
  // day's sexagenary names (the lunar day's own getDayYi/getDayJi ask the same table).
  // Only the almanac dialog reads them, so they are looked up on first read, once; the
  // month grid then pays only for what it shows.
  let yi: readonly string[] | undefined;
  let ji: readonly string[] | undefined;
  const info = {
    lunarMonth: day.getMonthInChinese(),
    lunarDay: day.getDayInChinese(),
    jieQi: day.getJieQi() || '',
    solarFestivals: Object.freeze(list(solar.getFestivals())),
    lunarFestivals: Object.freeze(list(day.getFestivals())),
    fu: fuName(day.getFu()),
    memorial: memorialDays[`${date.getMonth() + 1}-${date.getDate()}`] ?? '',
    get yi() {
      return (yi ??= Object.freeze(list(LunarUtil.getDayYi(ganzhiMonth, ganzhiDay))));
    },
    get ji() {
      return (ji ??= Object.freeze(list(LunarUtil.getDayJi(ganzhiMonth, ganzhiDay))));
    },
    ganzhiYear: day.getYearInGanZhi(),
    ganzhiMonth,
    ganzhiDay,
    chong: typeof day.getDayChongDesc === 'function' ? day.getDayChongDesc() : '',
  };
  // Every caller gets this very object; freezing turns an accidental edit into an error
  // in strict code instead of a silent change seen by every other view.
  return Object.freeze(info) as LunarDayInfo;
}

/** The almanac record of the local calendar day of `date` (time of day ignored). */
export function getLunarDayInfo(date: Date): LunarDayInfo {
  const key = `${date.getFullYear()}-${date.getMonth() + 1}-${date.getDate()}`;
  let info = almanacCache.get(key);
  if (!info) {
    info = makeInfo(date);
    almanacCache.set(key, info);
  }
  return info;
}

/** True on the first day of 初伏, of 中伏 and of 末伏. */
export function isFirstDayOfFu(date: Date): boolean {
  const fu = getLunarDayInfo(date).fu;
  if (fu === '') return false;
  return getLunarDayInfo(addDays(date, -1)).fu !== fu;
}

/** The label under a day number: memorial, festivals, solar term, then 伏. */
export function getDayLabel(info: LunarDayInfo, options?: DayLabelOptions): DayLabelInfo {
  if (info.memorial !== '') return { text: info.memorial, kind: 'festival' };
  if (info.solarFestivals.length > 0) return { text: info.solarFestivals[0], kind: 'festival' };
  if (info.lunarFestivals.length > 0) return { text: info.lunarFestivals[0], kind: 'festival' };
  if (info.jieQi !== '') return { text: info.jieQi, kind: 'jieqi' };
  if (info.fu !== '') {
    if (options?.fuOnlyFirst && options.date && !isFirstDayOfFu(options.date)) return { text: '', kind: '' };
    return { text: info.fu, kind: 'fu' };
  }
  return { text: '', kind: '' };
}

/** The lunar text of a day without a label: the month's name on its first day. */
export function lunarDayText(info: LunarDayInfo): string {
  return info.lunarDay === '初一' ? `${info.lunarMonth}月` : info.lunarDay;
}

/**
 * Lunar Y-M-D of the day, straight from the library; a leap month comes as a
 * negative month number (2023--2-15).
 */
export function lunarDateKey(date: Date): string {
  const day = solarOf(date).getLunar();
  return `${day.getYear()}-${day.getMonth()}-${day.getDay()}`;
}

/**
 * The lunar month and day of a YYYY-MM-DD day, such as 正月初一 or 闰四月十五. A real
 * calendar day is read off the month table (lists of countdowns show one per row); anything
 * else goes to the library as given, which decides whether it is a date at all.
 */
export function lunarDateText(ymd: string): string {
  const [y, m, d] = ymd.split('-').map(Number);
  const date = new Date(y, m - 1, d);
  if (date.getFullYear() === y && date.getMonth() === m - 1 && date.getDate() === d) {
    const { month, day } = lunarYmdOf(date);
    return `${month < 0 ? '闰' : ''}${LunarUtil.MONTH[Math.abs(month)]}月${LunarUtil.DAY[day]}`;
  }
  const day = Solar.fromYmd(y, m, d).getLunar();
  return `${day.getMonthInChinese()}月${day.getDayInChinese()}`;
}

/** Lunar year, month (negative for a leap month) and day of a solar day. */
export interface LunarYmd {
  readonly year: number;
  readonly month: number;
  readonly day: number;
}

// Countdown arithmetic converts up to 801 consecutive days per countdown, the same
// days for every countdown. A full lunar day of the library costs far more than the
// three numbers needed here, so they are read off the library's table of lunar months
// instead (the months that cover a solar year, each with its first day and length),
// kept per solar year.
interface MonthSpan {
  /** First day as a whole-day number (UTC midnight / one day). */
  start: number;
  days: number;
  year: number;
  month: number;
}

const MS_PER_DAY = 86_400_000;
const monthSpanCache = new Map<number, readonly MonthSpan[]>();
const leapMonthCache = new Map<number, number>();

function dayNumber(year: number, month1: number, day: number): number {
  const t = new Date(0);
  t.setUTCFullYear(year, month1 - 1, day);
  return Math.round(t.getTime() / MS_PER_DAY);
}

function monthSpans(solarYear: number): readonly MonthSpan[] {
  let spans = monthSpanCache.get(solarYear);
  if (!spans) {
    spans = LunarYear.fromYear(solarYear)
      .getMonths()
      .map((m) => {
        const first = Solar.fromJulianDay(m.getFirstJulianDay());
        return {
          start: dayNumber(first.getYear(), first.getMonth(), first.getDay()),
          days: m.getDayCount(),
          year: m.getYear(),
          month: m.getMonth(),
        };
      });
    monthSpanCache.set(solarYear, spans);
  }
  return spans;
}

/** Lunar year, month (negative for a leap month) and day of the local calendar day of `date`. */
export function lunarYmdOf(date: Date): LunarYmd {
  const year = date.getFullYear();
  const n = dayNumber(year, date.getMonth() + 1, date.getDate());
  for (const span of monthSpans(year)) {
    const offset = n - span.start;
    if (offset >= 0 && offset < span.days) return { year: span.year, month: span.month, day: offset + 1 };
  }
  const day = solarOf(date).getLunar();
  return { year: day.getYear(), month: day.getMonth(), day: day.getDay() };
}

/**
 * `lunarYmdOf` where the library gives a lunar date for the day at all: null where it fails or
 * answers with something that is no lunar date (far outside the years it has tables for).
 */
export function convertedLunarYmd(date: Date): LunarYmd | null {
  try {
    const ymd = lunarYmdOf(date);
    const month = Math.abs(ymd.month);
    const real = Number.isInteger(ymd.year) && Number.isInteger(ymd.month) && Number.isInteger(ymd.day);
    return real && month >= 1 && month <= 12 && ymd.day >= 1 && ymd.day <= 30 ? ymd : null;
  } catch {
    return null;
  }
}

/** The leap month (1 to 12) of a lunar year, 0 when the year has none. Memoised. */
export function lunarLeapMonth(lunarYear: number): number {
  let leap = leapMonthCache.get(lunarYear);
  if (leap === undefined) {
    leap = LunarYear.fromYear(lunarYear).getLeapMonth() || 0;
    leapMonthCache.set(lunarYear, leap);
  }
  return leap;
}

