// Quick entry: takes one date phrase and one time phrase out of plain Chinese text
// such as 明天下午3点开会, relative to a given moment.
import { formatYmd } from './dates';

export interface SmartParseResult {
  /** YYYY-MM-DD, present when a date phrase was recognised. */
  date?: string;
  /** HH:MM (24-hour), present when a time phrase was recognised. */
  time?: string;
  /** The text without the recognised phrases, white space collapsed and trimmed. */
  remainder: string;
  /** What was recognised, for display: 3月15日, 15:00 or both; "" for nothing. */
  label: string;
}

const DIGIT_VALUE: Readonly<Record<string, number>> = {
  零: 0,
  一: 1,
  二: 2,
  两: 2,
  三: 3,
  四: 4,
  五: 5,
  六: 6,
  七: 7,
  八: 8,
  九: 9,
};

/** ASCII digits, or Chinese numerals up to 99 (十五, 二十三, 两, 二五); else null. */
export function parseChineseNumber(text: string): number | null {
  if (/^[0-9]+$/.test(text)) return Number(text);
  const tens = /^([零一二两三四五六七八九])?十([零一二两三四五六七八九])?$/.exec(text);
  if (tens) return (tens[1] ? DIGIT_VALUE[tens[1]] : 1) * 10 + (tens[2] ? DIGIT_VALUE[tens[2]] : 0);
  if (/^[零一二两三四五六七八九]{1,2}$/.test(text)) {
    return [...text].reduce((acc, ch) => acc * 10 + DIGIT_VALUE[ch], 0);
  }
  return null;
}

/** The local date of y-m-d when that calendar day exists, else null. */
function realDate(y: number, m: number, d: number): Date | null {
  if (m < 1 || m > 12 || d < 1) return null;
  const date = new Date(2000, 0, 1);
  date.setFullYear(y, m - 1, d);
  return date.getFullYear() === y && date.getMonth() === m - 1 && date.getDate() === d ? date : null;
}

function plusDays(base: Date, days: number): Date {
  return new Date(base.getFullYear(), base.getMonth(), base.getDate() + days);
}

interface DateHit {
  date: Date;
  index: number;
  length: number;
}

type DateForm = (text: string, today: Date) => DateHit | null;

const NUMERALS = '一二两三四五六七八九十';
const DAYS_LATER = new RegExp(`([0-9]{1,3}|[${NUMERALS}]{1,3})天后`);
const WEEKDAY_OFFSET: Readonly<Record<string, number>> = { 一: 0, 二: 1, 三: 2, 四: 3, 五: 4, 六: 5, 日: 6, 天: 6 };
const DAY_WORD_OFFSET: Readonly<Record<string, number>> = { 今天: 0, 明天: 1, 后天: 2, 大后天: 3 };

function hitAt(m: RegExpExecArray, date: Date | null): DateHit | null {
  return date ? { date, index: m.index, length: m[0].length } : null;
}

// Tried in this order; each form looks only at its first occurrence, and the first
// form that yields a real day wins.
const dateForms: readonly DateForm[] = [
  // 2025年3月15日, 2025-03-15, 2025/3/15, 2026.1.1
  (text) => {
    const m = /([0-9]{4})[年\-/.]([0-9]{1,2})[月\-/.]([0-9]{1,2})[日号]?/.exec(text);
    return m && hitAt(m, realDate(Number(m[1]), Number(m[2]), Number(m[3])));
  },
  // 3月15日, 3月15号: this year, even when the day has passed.
  (text, today) => {
    const m = /([0-9]{1,2})月([0-9]{1,2})[日号]/.exec(text);
    return m && hitAt(m, realDate(today.getFullYear(), Number(m[1]), Number(m[2])));
  },
  // 3天后, 十天后
  (text, today) => {
    const m = DAYS_LATER.exec(text);
    if (!m) return null;
    const n = parseChineseNumber(m[1]);
    return hitAt(m, n !== null && n >= 1 && n <= 365 ? plusDays(today, n) : null);
  },
  // 今天, 明天, 后天, 大后天 (the leftmost word; 大后天 wins over the 后天 inside it)
  (text, today) => {
    const m = /大后天|今天|明天|后天/.exec(text);
    return m && hitAt(m, plusDays(today, DAY_WORD_OFFSET[m[0]]));
  },
  // 周五, 星期一, 礼拜天, 下周三: a weekday earlier than today's means next week.
  (text, today) => {
    const m = /(下)?(?:周|星期|礼拜)([一二三四五六日天])/.exec(text);
    if (!m) return null;
    const todayOffset = (today.getDay() + 6) % 7;
    const monday = plusDays(today, -todayOffset);
    const offset = WEEKDAY_OFFSET[m[2]];
    const extra = m[1] || offset < todayOffset ? 7 : 0;
    return hitAt(m, plusDays(monday, offset + extra));
  },
  // 0315, 1030, 315: month and day, this year.
  (text, today) => {
    const m = /(?<![0-9])[0-9]{3,4}(?![0-9])/.exec(text);
    if (!m) return null;
    const digits = m[0];
    const month = Number(digits.slice(0, digits.length - 2));
    const day = Number(digits.slice(-2));
    return hitAt(m, realDate(today.getFullYear(), month, day));
  },
];

interface TimeHit {
  time: string;
  index: number;
  length: number;
}

const pad2 = (n: number) => String(n).padStart(2, '0');

function clockTime(text: string): TimeHit | null {
  // Only the ASCII colon: 7：30 is left alone.
  const m = /(?<![0-9])([01][0-9]|2[0-3]|[0-9]):([0-5][0-9])(?![0-9])/.exec(text);
  return m && { time: `${pad2(Number(m[1]))}:${m[2]}`, index: m.index, length: m[0].length };
}

const AFTERNOON = new Set(['下午', '傍晚', '晚上', '晚', '中午']);
const NIGHT = new Set(['晚上', '晚']);

// Longer period words first so that 早上 and 晚上 win over 早 and 晚. The minutes take
// the whole digit run, so that 3点60分 is refused instead of read as 3点6.
const DIAN = new RegExp(
  `(凌晨|早上|上午|中午|下午|傍晚|晚上|早|晚)?([0-9]{1,2}|[${NUMERALS}]{1,3})点(?:(半)|([0-9]+|[${NUMERALS}]{1,3})分?)?`,
);

function dianTime(text: string): TimeHit | null {
  const m = DIAN.exec(text);
  if (!m) return null;
  const period = m[1] ?? '';
  let hour = parseChineseNumber(m[2]);
  let minutes = 0;
  if (m[3]) minutes = 30;
  else if (m[4] !== undefined) {
    const n = /^[0-9]{3,}$/.test(m[4]) ? null : parseChineseNumber(m[4]);
    if (n === null || n > 59) return null;
    minutes = n;
  }
  if (hour === null) return null;
  if (AFTERNOON.has(period) && hour < 12) hour += 12;
  if (hour < 0 || hour > 23) return null;
  if (NIGHT.has(period) && hour === 12) hour = 0;
  return { time: `${pad2(hour)}:${pad2(minutes)}`, index: m.index, length: m[0].length };
}

function cut(text: string, index: number, length: number): string {
  return text.slice(0, index) + text.slice(index + length);
}

/** Finds at most one date and one time phrase in `text`, relative to `now`. Never throws. */
export function parseSmartDateTime(text: string, now: Date): SmartParseResult {
  if (typeof text !== 'string' || /^\p{White_Space}*$/u.test(text)) {
    return { remainder: typeof text === 'string' ? text : '', label: '' };
  }
  const today = new Date(now.getFullYear(), now.getMonth(), now.getDate());
  let rest = text;
  let date: Date | null = null;
  for (const form of dateForms) {
    const hit = form(rest, today);
    if (hit) {
      date = hit.date;
      rest = cut(rest, hit.index, hit.length);
      break;
    }
  }
  let time: string | null = null;
  const timeHit = clockTime(rest) ?? dianTime(rest);
  if (timeHit) {
    time = timeHit.time;
    rest = cut(rest, timeHit.index, timeHit.length);
  }
  if (!date && !time) return { remainder: text, label: '' };

  const result: SmartParseResult = {
    remainder: rest.replace(/\p{White_Space}+/gu, ' ').replace(/^ | $/g, ''),
    label: '',
  };
  const parts: string[] = [];
  if (date) {
    result.date = formatYmd(date);
    parts.push(`${date.getMonth() + 1}月${date.getDate()}日`);
  }
  if (time) {
    result.time = time;
    parts.push(time);
  }
  result.label = parts.join(' ');
  return result;
}
