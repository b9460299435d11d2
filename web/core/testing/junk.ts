// Random-shaped JSON for tests of what the page does with replies and rows it cannot trust:
// fast-check arbitraries for property tests, and a small seeded generator, so every run of a
// seed feeds the same values and a failure names its seed.
//
//   fc.assert(fc.property(anyRecord('task'), (row) => ...));  // any JSON in any field of a task
//   const junk = junkFrom(7);
//   junk.value();                     // null, a number, a text, a list, an object, ...
//   junk.spoil(testTask('t'), 3);     // the record with three fields replaced by junk
//   HOSTILE_VALUES                    // every odd leaf value, for sweeps over every field
import fc from 'fast-check';
import { isDayText, RECORD_SCHEMAS } from '../db/schema';
import { CALENDAR_TIMES } from '../domain/calendarRange';
import type { EntityKind } from '../db/types';
import { testAnniversary, testClass, testFocus, testHabit, testNote, testReminder, testTask } from './records';

/** A small seeded generator (mulberry32): the same seed gives the same numbers in [0, 1). */
export function seededRandom(seed: number): () => number {
  let state = seed >>> 0;
  return () => {
    state = (state + 0x6d2b79f5) >>> 0;
    let t = state;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

/** A text inside `depth` lists, one in the other: a value that deep, for the bounds of a JSON reader. */
export function nestedLists(depth: number): unknown {
  let value: unknown = '底';
  for (let i = 0; i < depth; i++) value = [value];
  return value;
}

const HUGE = 'x'.repeat(200_000);

/** An object that throws wherever it is converted to a number or a text. */
export const UNCONVERTIBLE = Object.freeze({ valueOf: 0, toString: 0 });

/** Values a field might hold from a faulty or hostile writer. */
export const HOSTILE_VALUES: readonly unknown[] = [
  null,
  undefined,
  true,
  false,
  0,
  -1,
  2.5,
  1e308,
  -1e308,
  1e20,
  Number.NaN,
  Number.POSITIVE_INFINITY,
  Number.MAX_SAFE_INTEGER + 2,
  '',
  'x',
  'NaN',
  'Infinity',
  '1e400',
  '2025-02-30',
  '2025-13-45',
  '2026-02-11',
  '9:30',
  '09:30',
  'lunar',
  'yearly',
  'high',
  '<b>html</b>',
  '\u0000\uffff',
  HUGE,
  // Names every object inherits: a plain-object table read with them answers its prototype.
  '__proto__',
  'constructor',
  'toString',
  'hasOwnProperty',
  // The earliest and latest instants a Date holds, and days outside the years a calendar shows.
  -8.64e15,
  8.64e15,
  '0001-01-01',
  '1582-10-10',
  '0000-02-29',
  UNCONVERTIBLE,
  { toJSON: 0 },
];

/** Names every object inherits, and the fields records and their parts are read by. */
const KEYS = ['__proto__', 'constructor', 'prototype', 'toString', 'valueOf', 'toJSON', 'hasOwnProperty', 'length', 'id', 'text', 'done', 's', 'm', 't', 'name'];

const pad = (n: number, width: number) => String(n).padStart(width, '0');

/** YYYY-MM-DD texts of any year such a text holds, often one next to the calendar's, real days or not (13-31 among them). */
const dayText = fc
  .tuple(fc.oneof(fc.integer({ min: 0, max: 9999 }), fc.constantFrom(1, 1582, 1583, 2026, 9999)), fc.integer({ min: 1, max: 13 }), fc.integer({ min: 1, max: 31 }))
  .map(([year, month, day]) => `${pad(year, 4)}-${pad(month, 2)}-${pad(day, 2)}`);

const leaf: fc.Arbitrary<unknown> = fc.oneof(
  fc.constantFrom(...HOSTILE_VALUES.filter((v) => v !== HUGE)),
  fc.boolean(),
  fc.integer(),
  fc.double(),
  fc.string({ maxLength: 12 }),
  dayText,
);

/** A plain object of the given entries, "__proto__" set as an own field. */
function objectOf(entries: Array<[string, unknown]>): Record<string, unknown> {
  const object: Record<string, unknown> = {};
  for (const [key, value] of entries) put(object, key, value);
  return object;
}

/**
 * Any JSON value: odd leaves, far and fractional numbers, lists and objects nested up to eight
 * deep, objects keyed by inherited names or with their own `valueOf`, `toString` and `toJSON`.
 */
export const anyJson: fc.Arbitrary<unknown> = fc.letrec<{ value: unknown }>((tie) => ({
  value: fc.oneof(
    { depthSize: 'small', maxDepth: 8 },
    leaf,
    fc.array(tie('value'), { maxLength: 3 }),
    fc.array(fc.tuple(fc.oneof(fc.constantFrom(...KEYS), fc.string({ maxLength: 4 })), tie('value')), { maxLength: 3 }).map(objectOf),
  ),
})).value;

const SOUND: { [K in EntityKind]: (id: string) => object } = {
  task: (id) => testTask(id, { recurrence: 'daily', count: 3, tags: ['a'], subtasks: [{ text: 's', done: false }] }),
  anniversary: testAnniversary,
  reminder: (id) => testReminder(id, { recurrence: 'daily', count: 3, advance_days: [1] }),
  note: testNote,
  class: testClass,
  habit: (id) => testHabit(id, { records: { '2025-01-01': 1 } }),
  focus: (id) => testFocus(id, { sessions: [{ s: Date.UTC(2025, 0, 1), m: 25, t: null }] }),
};

/** Values of the sound value's own type near where its rule draws a line: days of any year, times past the calendar's. */
function near(sound: unknown): fc.Arbitrary<unknown> {
  if (typeof sound === 'string') return isDayText(sound) ? dayText : fc.string({ maxLength: 8 });
  if (typeof sound === 'number') {
    return fc.oneof(fc.double(), fc.constantFrom(CALENDAR_TIMES.first - 1, CALENDAR_TIMES.last + 1, -0.5, 0.5, -1));
  }
  return anyJson;
}

const idText = fc.oneof(fc.constantFrom(...KEYS), fc.string({ minLength: 1, maxLength: 8 }));

const KEEP = Symbol('keep');
const DROP = Symbol('drop');

/**
 * A record of the kind in which each field its schema declares holds, each at random, its sound
 * value, nothing (left out), a value of its type near where its rule draws a line, or any JSON;
 * now and then an inherited name as an extra field. The id is a text (of any content) when
 * `withId`, else now a text, now any JSON.
 */
export function anyRecord(kind: EntityKind, withId = true): fc.Arbitrary<Record<string, unknown>> {
  const fields = Object.keys(RECORD_SCHEMAS[kind].entries).filter((field) => field !== 'id');
  const sound = SOUND[kind]('r') as Record<string, unknown>;
  const fieldValue = (field: string) =>
    fc.oneof(
      { arbitrary: fc.constant(KEEP), weight: 2 },
      { arbitrary: fc.constant(DROP), weight: 1 },
      { arbitrary: anyJson, weight: 2 },
      { arbitrary: near(sound[field]), weight: 2 },
    );
  return fc
    .tuple(
      withId ? idText : fc.oneof(idText, anyJson),
      fc.tuple(...fields.map(fieldValue)),
      fc.option(fc.tuple(fc.constantFrom(...KEYS.filter((key) => key !== 'id')), anyJson), { nil: undefined }),
    )
    .map(([id, values, extra]) => {
      const record = objectOf(Object.entries(SOUND[kind](String(typeof id === 'string' ? id : 'r'))));
      fields.forEach((field, i) => {
        if (values[i] === DROP) delete record[field];
        else if (values[i] !== KEEP) put(record, field, values[i]);
      });
      if (extra) put(record, ...extra);
      if (!withId) put(record, 'id', id);
      return record;
    });
}

/** Sets an own field, "__proto__" included (a plain assignment would set the prototype). */
function put(object: Record<string, unknown>, key: string, value: unknown): void {
  Object.defineProperty(object, key, { value, enumerable: true, writable: true, configurable: true });
}

export interface Junk {
  /** A number from 0 up to (not including) `n`. */
  int(n: number): number;
  pick<T>(list: readonly T[]): T;
  /** Any JSON-like value, nested at most `depth` levels. */
  value(depth?: number): unknown;
  /** A copy of `record` with `count` of its fields (or new ones) set to junk, one maybe removed. */
  spoil<T extends object>(record: T, count: number): Record<string, unknown>;
  /** A list of `n` values, each a spoiled copy of `record` or plain junk. */
  listOf(record: object, n: number): unknown[];
}

export function junkFrom(seed: number): Junk {
  const random = seededRandom(seed);
  const int = (n: number) => Math.floor(random() * n);
  const pick = <T>(list: readonly T[]): T => list[int(list.length)];
  const value = (depth = 2): unknown => {
    const kind = int(depth > 0 ? 4 : 2);
    if (kind <= 1) return pick(HOSTILE_VALUES);
    if (kind === 2) return Array.from({ length: int(4) }, () => value(depth - 1));
    const object: Record<string, unknown> = {};
    for (let i = int(4); i > 0; i--) put(object, pick(['id', 'text', 'title', 'a', 'date', 'length', '__proto__', 'constructor']), value(depth - 1));
    return object;
  };
  const spoil = <T extends object>(record: T, count: number): Record<string, unknown> => {
    const copy = { ...record } as Record<string, unknown>;
    const fields = [...Object.keys(copy), 'extra', '__proto__'];
    for (let i = 0; i < count; i++) put(copy, pick(fields), value());
    if (int(3) === 0) delete copy[pick(fields)];
    return copy;
  };
  const listOf = (record: object, n: number): unknown[] =>
    Array.from({ length: n }, (_, i) =>
      int(5) === 0 ? value() : spoil({ ...record, id: `${(record as { id?: unknown }).id}-${i}` }, 1 + int(3)),
    );
  return { int, pick, value, spoil, listOf };
}
