// Where a repeating series stands at a given time: how many of its occurrences have passed and
// which one comes next. A reminder may be thousands of years behind (any time a record holds),
// so this never walks the series: it counts the occurrences in whole calendar slots (days,
// months or years) with arithmetic, and looks at a handful of slots around the given time.
// The work is the same whatever the distance.
import { daysInMonth, isDateTime, localDayNumber, MAX_DATE_MS, nthWeekdayOfMonth } from './dates';
import { nextOccurrence, parseRecurrence, withTimeOf } from './recurrence';

export interface RecurrenceProgress {
  /** Occurrences at or before the given time, the series' first one (its start) included. */
  passed: number;
  /** The first occurrence after the given time; null when the series ends before it. */
  next: number | null;
}

// The Gregorian calendar repeats itself, weekdays included, every 400 years.
const CYCLE_YEARS = 400;
const CYCLE_MONTHS = CYCLE_YEARS * 12;

// Past this many empty years the rule of the nth weekday gives up (it looks ten years ahead).
const NTH_WEEK_LOOKAHEAD_YEARS = 10;

/**
 * The calendar slots of a series after its first occurrence: which slots hold one, how many
 * do below a slot, and the occurrence of a slot.
 */
interface Cadence {
  slotOf(date: Date): number;
  holds(slot: number): boolean;
  /** Occurrences in the slots below `slot`, counted from a fixed origin: only differences mean anything. */
  countBelow(slot: number): number;
  at(slot: number): Date;
  /** The most slots from one occurrence to the next. */
  maxGap: number;
}

const floorMod = (a: number, n: number) => a - Math.floor(a / n) * n;

const monthIndexOf = (date: Date) => date.getFullYear() * 12 + date.getMonth();

/** Occurrence counts below each slot of one calendar cycle, for a slot test that repeats with it. */
interface CycleTable {
  period: number;
  /** below[i]: slots holding an occurrence among slots 0 to i - 1 of the cycle; below[period] is the cycle's total. */
  below: Int32Array;
  /** The longest run from one holding slot to the next, across the cycle's end too. */
  maxGap: number;
}

const cycleTables = new Map<string, CycleTable>();

function cycleTable(key: string, period: number, holds: (slot: number) => boolean): CycleTable {
  let table = cycleTables.get(key);
  if (table) return table;
  const below = new Int32Array(period + 1);
  let firstHit = -1;
  let lastHit = -1;
  let maxGap = 0;
  for (let i = 0; i < period; i++) {
    const hit = holds(i);
    below[i + 1] = below[i] + (hit ? 1 : 0);
    if (!hit) continue;
    if (lastHit >= 0) maxGap = Math.max(maxGap, i - lastHit);
    else firstHit = i;
    lastHit = i;
  }
  maxGap = firstHit < 0 ? Infinity : Math.max(maxGap, firstHit + period - lastHit);
  table = { period, below, maxGap };
  cycleTables.set(key, table);
  return table;
}

function countBelowIn(table: CycleTable, slot: number): number {
  const { period, below } = table;
  return Math.floor(slot / period) * below[period] + below[floorMod(slot, period)];
}

function everyDays(n: number, first: Date): Cadence {
  const origin = localDayNumber(first);
  return {
    slotOf: localDayNumber,
    holds: (slot) => floorMod(slot - origin, n) === 0,
    countBelow: (slot) => Math.ceil((slot - origin) / n),
    at: (slot) => withTimeOf(first, 1970, 0, 1 + slot),
    maxGap: n,
  };
}

function periodic(
  key: string,
  period: number,
  slotOf: (date: Date) => number,
  holds: (slot: number) => boolean,
  at: (slot: number) => Date,
): Cadence {
  const table = cycleTable(key, period, holds);
  return { slotOf, holds, countBelow: (slot) => countBelowIn(table, slot), at, maxGap: table.maxGap };
}

/** The cadence of the series after `first`, its first occurrence after its start. */
function cadenceOf(rule: unknown, first: Date): Cadence | null {
  const day = first.getDate();
  const month = first.getMonth();
  switch (rule) {
    case 'daily':
      return everyDays(1, first);
    case 'weekly':
      return everyDays(7, first);
    case 'monthly':
      return periodic(
        `monthly:${day}`,
        CYCLE_MONTHS,
        monthIndexOf,
        (slot) => daysInMonth(0, slot) >= day,
        (slot) => withTimeOf(first, 0, slot, day),
      );
    case 'yearly':
      return periodic(
        `yearly:${month}:${day}`,
        CYCLE_YEARS,
        (date) => date.getFullYear(),
        (slot) => daysInMonth(slot, month) >= day,
        (slot) => withTimeOf(first, slot, month, day),
      );
  }
  const p = parseRecurrence(rule);
  switch (p?.kind) {
    case 'every_n_days':
      return everyDays(p.n, first);
    case 'monthly_last':
      return periodic(
        'monthly_last',
        CYCLE_MONTHS,
        monthIndexOf,
        () => true,
        (slot) => withTimeOf(first, 0, slot + 1, 0),
      );
    case 'yearly_nth_week': {
      const { month: m, week, weekday } = p;
      const cadence = periodic(
        `yearly_nth_week:${m}-${week}-${weekday}`,
        CYCLE_YEARS,
        (date) => date.getFullYear(),
        (slot) => nthWeekdayOfMonth(slot, m - 1, week, weekday) !== null,
        (slot) => {
          const hit = nthWeekdayOfMonth(slot, m - 1, week, weekday) as Date;
          return withTimeOf(first, hit.getFullYear(), hit.getMonth(), hit.getDate());
        },
      );
      // Occurrences further apart than the rule looks ahead (the fifth Monday of February)
      // end the series after a step or two: those are walked.
      return cadence.maxGap < NTH_WEEK_LOOKAHEAD_YEARS ? cadence : null;
    }
    default:
      return null;
  }
}

function timeOf(date: Date): number | null {
  const time = date.getTime();
  return Number.isNaN(time) ? null : time;
}

/**
 * The series that begins at `start` under `rule` (start, `nextOccurrence` of it, and so on), as
 * it stands at `now`. Counts and the next occurrence are those of walking the series, found
 * without walking it. A start that is no time has no series.
 */
export function recurrenceProgress(start: number, rule: unknown, now: number): RecurrenceProgress {
  if (!isDateTime(start) || Number.isNaN(now)) return { passed: 0, next: null };
  if (start > now) return { passed: 0, next: start };
  const first = nextOccurrence(start, rule);
  if (first === null) return { passed: 1, next: null };
  if (first > now) return { passed: 1, next: first };
  const firstDate = new Date(first);
  const cadence = cadenceOf(rule, firstDate);
  if (cadence === null) return walkedProgress(first, rule, now);
  const firstSlot = cadence.slotOf(firstDate);
  const nowSlot = cadence.slotOf(new Date(Math.min(now, MAX_DATE_MS)));
  let passed = 1 + cadence.countBelow(nowSlot + 1) - cadence.countBelow(firstSlot);
  if (nowSlot > firstSlot && cadence.holds(nowSlot)) {
    const due = cadence.at(nowSlot);
    if (due.getTime() > now) return { passed: passed - 1, next: timeOf(due) };
  }
  for (let slot = nowSlot + 1; slot <= nowSlot + cadence.maxGap; slot++) {
    if (cadence.holds(slot)) return { passed, next: timeOf(cadence.at(slot)) };
  }
  return { passed, next: null };
}

// A series without a cadence ends within this many steps (the fifth Monday of February ends
// at its first repeat); walking it is bounded by it all the same.
const ENDING_SERIES_STEPS = 64;

function walkedProgress(first: number, rule: unknown, now: number): RecurrenceProgress {
  let passed = 2;
  let time = first;
  for (let step = 0; step < ENDING_SERIES_STEPS; step++) {
    const next = nextOccurrence(time, rule);
    if (next === null || !(next > time)) return { passed, next: null };
    if (next > now) return { passed, next };
    passed++;
    time = next;
  }
  return { passed, next: null };
}
