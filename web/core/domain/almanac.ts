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
  getDayYi(): string[] | null | undefined;
  getDayJi(): string[] | null | undefined;
  getYearInGanZhi(): string;
  getMonthInGanZhi(): string;
  getDayInGanZhi(): string;
  getDayChongDesc?: () => string;
}

interface LibLunarYear {
  getLeapMonth(): number;
}

const { Solar, LunarYear } = lunar as {
  Solar: { fromYmd(year: number, month: number, day: number): LibSolar };
  LunarYear: { fromYear(year: number): LibLunarYear };
};

/** The almanac record of one solar day. Shared between callers: never change it. */
export interface LunarDayInfo {
  lunarMonth: string;
  lunarDay: string;
  jieQi: string;
  solarFestivals: string[];
  lunarFestivals: string[];
  fu: string;
  memorial: string;
  yi: string[];
  ji: string[];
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
  const info: LunarDayInfo = {
    lunarMonth: day.getMonthInChinese(),
    lunarDay: day.getDayInChinese(),
    jieQi: day.getJieQi() || '',
    solarFestivals: list(solar.getFestivals()),
    lunarFestivals: list(day.getFestivals()),
    fu: fuName(day.getFu()),
    memorial: memorialDays[`${date.getMonth() + 1}-${date.getDate()}`] ?? '',
    yi: list(day.getDayYi()),
    ji: list(day.getDayJi()),
    ganzhiYear: day.getYearInGanZhi(),
    ganzhiMonth: day.getMonthInGanZhi(),
    ganzhiDay: day.getDayInGanZhi(),
    chong: typeof day.getDayChongDesc === 'function' ? day.getDayChongDesc() : '',
  };
  // Every caller gets this very object; freezing turns an accidental edit into an error
  // in strict code instead of a silent change seen by every other view.
  Object.freeze(info.solarFestivals);
  Object.freeze(info.lunarFestivals);
  Object.freeze(info.yi);
  Object.freeze(info.ji);
  return Object.freeze(info);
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

/** The lunar month and day of a YYYY-MM-DD day, such as 正月初一 or 闰四月十五. */
export function lunarDateText(ymd: string): string {
  const [y, m, d] = ymd.split('-').map(Number);
  const day = Solar.fromYmd(y, m, d).getLunar();
  return `${day.getMonthInChinese()}月${day.getDayInChinese()}`;
}

/** Lunar year, month (negative for a leap month) and day of a solar day. */
export interface LunarYmd {
  readonly year: number;
  readonly month: number;
  readonly day: number;
}

// Countdown arithmetic converts hundreds of consecutive days per countdown and the
// same days for every countdown; only the three numbers are kept, so this cache is
// far lighter than the almanac's.
const lunarYmdCache = new Map<number, LunarYmd>();
const leapMonthCache = new Map<number, number>();

/** Memoised lunar year, month and day of the local calendar day of `date`. */
export function lunarYmdOf(date: Date): LunarYmd {
  const key = date.getFullYear() * 10_000 + (date.getMonth() + 1) * 100 + date.getDate();
  let hit = lunarYmdCache.get(key);
  if (!hit) {
    const day = solarOf(date).getLunar();
    hit = Object.freeze({ year: day.getYear(), month: day.getMonth(), day: day.getDay() });
    lunarYmdCache.set(key, hit);
  }
  return hit;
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

