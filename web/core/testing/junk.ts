// Random-shaped JSON for tests of what the page does with replies it cannot trust: a small
// seeded generator, so every run of a seed feeds the same values and a failure names its seed.
//
//   const junk = junkFrom(7);
//   junk.value();                     // null, a number, a text, a list, an object, ...
//   junk.spoil(testTask('t'), 3);     // the record with three fields replaced by junk
//   HOSTILE_VALUES                    // every odd leaf value, for sweeps over every field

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

const HUGE = 'x'.repeat(200_000);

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
];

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
