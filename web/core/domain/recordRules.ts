// The rules a record must meet to be stored by the sync server and shown by the page, written
// once: the import preview checks each row by them, the settings dialog its periods, and the
// timetable its period rows. Each rule answers with the reason in the words the user reads (the
// server's own where it has one), or undefined when the value passes.
import type { PeriodTemplate } from '../db/types';
import { CALENDAR_YEARS } from './calendarRange';
import { printedNumber } from './printedNumber';

/** Said of a real day the page cannot place: outside the years its calendar holds. */
export const OUTSIDE_YEARS = `日期需在 ${CALENDAR_YEARS.first} 到 ${CALENDAR_YEARS.last} 年之间`;

/** A time of day as "HH:MM", 00:00 to 23:59. */
export const CLOCK_TIME = /^(?:[01]\d|2[0-3]):[0-5]\d$/;

/** The weeks a term may count, as the server takes them. */
export const TERM_WEEKS = Object.freeze({ first: 1, last: 60 });

/** The periods a timetable shows while its settings name none. */
export const DEFAULT_PERIODS: readonly PeriodTemplate[] = Object.freeze([
  { name: '第1节', start: '08:00', end: '08:45' },
  { name: '第2节', start: '08:55', end: '09:40' },
  { name: '第3节', start: '10:00', end: '10:45' },
  { name: '第4节', start: '10:55', end: '11:40' },
  { name: '第5节', start: '14:00', end: '14:45' },
  { name: '第6节', start: '14:55', end: '15:40' },
  { name: '第7节', start: '16:00', end: '16:45' },
  { name: '第8节', start: '19:00', end: '19:45' },
]);

/** The periods in use: the configured ones, or the defaults when none are configured. */
export function periodsInUse(periods: readonly PeriodTemplate[] | null | undefined): readonly PeriodTemplate[] {
  return periods && periods.length > 0 ? periods : DEFAULT_PERIODS;
}

/** Why a number of term weeks is refused: not a whole number from 1 to 60. */
export function termWeeksError(weeks: unknown): string | undefined {
  const whole = typeof weeks === 'number' && Number.isInteger(weeks);
  return whole && weeks >= TERM_WEEKS.first && weeks <= TERM_WEEKS.last ? undefined : '学期周数需为 1 到 60 之间的整数';
}

/** Why a list of periods is refused: the first period whose times are no clock or out of order. */
export function periodsError(periods: readonly Partial<PeriodTemplate>[]): string | undefined {
  for (let i = 0; i < periods.length; i++) {
    const { start, end } = periods[i];
    const which = `第 ${i + 1} 节`;
    if (typeof start !== 'string' || typeof end !== 'string' || !CLOCK_TIME.test(start) || !CLOCK_TIME.test(end)) {
      return `${which}的时间需为 HH:MM`;
    }
    if (start >= end) return `${which}的开始时间需早于结束时间`;
  }
  return undefined;
}

/** Why a class's period is refused where `count` periods are in use: no whole number from 1 to `count`. */
export function classPeriodError(period: unknown, count: number): string | undefined {
  const whole = typeof period === 'number' && Number.isInteger(period);
  return whole && period >= 1 && period <= count ? undefined : `节次需为 1 到 ${count} 之间的整数`;
}

/** The longest record id the server takes. */
export const MAX_ID_LENGTH = 64;
const ID_CHARACTERS = /^[0-9A-Za-z_-]+$/;

/** Why the server refuses a record's id: none, too long, or a character beside letters, digits, "-" and "_". */
export function recordIdError(id: unknown): string | undefined {
  if (typeof id !== 'string' || id === '') return '记录缺少编号';
  if (id.length > MAX_ID_LENGTH) return `编号超过 ${MAX_ID_LENGTH} 个字符`;
  return ID_CHARACTERS.test(id) ? undefined : '编号只能由字母、数字、“-”与“_”组成';
}

/**
 * A time of day written with one or two hour digits ("9:30", "09:30") as "HH:MM"; null for a
 * text that names no time of day ("25:61").
 */
export function clockTime(text: string): string | null {
  const m = /^(\d{1,2}):(\d{2})$/.exec(text);
  if (!m) return null;
  const clock = `${m[1].padStart(2, '0')}:${m[2]}`;
  return CLOCK_TIME.test(clock) ? clock : null;
}

// ---- what the sync server refuses of a record ----
//
// The server reads a push body of at most 64 nested levels and 65,536 values (more only for a body
// over 1 MiB), and stores each record in it whose id it takes, which holds at most 65,472 values,
// whose JSON text as the server prints it is at most 256 KiB and whose stamps are whole numbers it
// can hold; the same bounds wherever the record travels, alone or among others. A body it cannot
// read is refused whole, and the push sends a record alone to know it; a record it will not store
// is left out of its reply. Either way the record never reaches another device.

/** The largest record the server stores, as the JSON text it prints it as (UTF-8). */
export const MAX_RECORD_BYTES = 256 * 1024;

/**
 * The deepest a record may nest, the record itself counted as one level: the body the server
 * reads 64 levels of holds each record two levels down (the body, its list).
 */
export const MAX_RECORD_DEPTH = 62;

/**
 * The most values (objects, lists, texts, numbers, each counted once) a record may hold: the
 * 65,536 of a body of its size, less what the push body around it holds (its lists, its base).
 * The server leaves out a record over it in a body of any size.
 */
export const MAX_RECORD_VALUES = 65_536 - 64;

/** Said of a record over `MAX_RECORD_VALUES`. */
export const TOO_MANY_VALUES = `数据项过多（超过 ${MAX_RECORD_VALUES} 项）`;

/** The stamps every device orders versions by. */
const STAMP_FIELDS = ['updated_at', 'created_at', 'deleted_at'] as const;

/**
 * The first stamp of `record` the server cannot hold: set (not absent, not null), and no whole
 * number within ±(2^53 − 1), which every device reads back exactly.
 */
export function badStampField(record: Readonly<Record<string, unknown>>): string | undefined {
  return STAMP_FIELDS.find((key) => record[key] !== undefined && record[key] !== null && !Number.isSafeInteger(record[key]));
}

const encoder = new TextEncoder();
const TWO_63 = 2 ** 63;

/**
 * What the server's print of the numbers in `value` adds to (or takes from) their JSON text as the
 * page sends it. An integer within ±2^63 reads back as sent, and most values hold no other number.
 * Walked with a list of its own, not by recursion: a value may nest thousands deep.
 */
function printedNumbersDifference(value: unknown): number {
  let difference = 0;
  const waiting: unknown[] = [value];
  while (waiting.length > 0) {
    const at = waiting.pop();
    if (typeof at === 'number') {
      if (!Number.isInteger(at) || Math.abs(at) >= TWO_63) difference += printedNumber(at).length - JSON.stringify(at).length;
    } else if (typeof at === 'object' && at !== null) {
      for (const entry of Array.isArray(at) ? at : Object.values(at)) waiting.push(entry);
    }
  }
  return difference;
}

/** The bytes of the record's JSON text as the server prints it, and measures it. */
export function recordBytes(record: unknown): number {
  return encoder.encode(JSON.stringify(record)).length + printedNumbersDifference(record);
}

/**
 * Whether `value` nests no deeper than `MAX_RECORD_DEPTH` and holds no more than
 * `MAX_RECORD_VALUES` values: 'depth' or 'values' for the first bound it passes, else null.
 * Walked with a count, so a value nested thousands deep is told without going down all of it.
 */
function bodyBound(value: unknown): 'depth' | 'values' | null {
  let values = 0;
  const walk = (at: unknown, depth: number): 'depth' | 'values' | null => {
    // JSON text leaves an undefined member out.
    if (at === undefined) return null;
    if (++values > MAX_RECORD_VALUES) return 'values';
    if (typeof at !== 'object' || at === null) return null;
    if (depth > MAX_RECORD_DEPTH) return 'depth';
    for (const entry of Array.isArray(at) ? at : Object.values(at)) {
      const bound = walk(entry, depth + 1);
      if (bound) return bound;
    }
    return null;
  };
  return walk(value, 1);
}

/**
 * Why the server would not take `record` for its nesting or its number of values, in the words
 * the user reads; undefined when neither bound is passed.
 */
export function recordBoundError(record: unknown): string | undefined {
  const bound = bodyBound(record);
  if (bound === 'depth') return `数据嵌套过深（超过 ${MAX_RECORD_DEPTH} 层）`;
  if (bound === 'values') return TOO_MANY_VALUES;
  return undefined;
}

/**
 * Why the sync server would not store `record`, in the words the user reads: its id, a body it
 * cannot read (nested too deep, too many values), its size, or a stamp. undefined when it stores it.
 */
export function serverRecordError(record: Readonly<Record<string, unknown>>): string | undefined {
  const idError = recordIdError(record.id);
  if (idError) return idError;
  const boundError = recordBoundError(record);
  if (boundError) return boundError;
  if (recordBytes(record) > MAX_RECORD_BYTES) return '内容过长（超过 256 KB）';
  const stamp = badStampField(record);
  return stamp ? `时间数据无效（${stamp} 需为整数毫秒）` : undefined;
}
