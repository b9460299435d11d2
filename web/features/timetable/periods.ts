// The periods of a school day: the defaults, how a period is named and found by number,
// and the checks a set of periods must pass before it is saved.
import type { PeriodTemplate } from '../../core/db/types';
import { DEFAULT_PERIODS, periodsError } from '../../core/domain/recordRules';

export { periodsInUse } from '../../core/domain/recordRules';

export type { PeriodTemplate };

export const defaultPeriods = DEFAULT_PERIODS;

/** Every default period lasts this long; a period appended after others gets it too. */
const periodMinutes = 45;
const lastMinuteOfDay = 23 * 60 + 59;
const clockPattern = /^\d{2}:\d{2}$/;

export function copyDefaultPeriods(): PeriodTemplate[] {
  return defaultPeriods.map((p) => ({ ...p }));
}


/** Period n, counted from 1; undefined when the list is shorter. */
export function periodAt(periods: readonly PeriodTemplate[], n: number): PeriodTemplate | undefined {
  return Number.isInteger(n) && n >= 1 ? periods[n - 1] : undefined;
}

/** What a period is called on screen: its name, or "第n节" when it has none. */
export function periodLabel(name: string | undefined, n: number): string {
  return name ? name : `第${n}节`;
}

function minutesOf(clock: string): number | null {
  if (!clockPattern.test(clock)) return null;
  const [h, m] = clock.split(':').map(Number);
  return h < 24 && m < 60 ? h * 60 + m : null;
}

function clockOf(minutes: number): string {
  const h = Math.floor(minutes / 60);
  const m = minutes % 60;
  return `${String(h).padStart(2, '0')}:${String(m).padStart(2, '0')}`;
}

/**
 * The period "添加一节" appends: named by its row number, starting where the last row
 * ends and lasting a default period, at most until 23:59. Without a usable start the
 * end stays empty and the save's time check asks for it.
 */
export function appendedPeriod(periods: readonly PeriodTemplate[]): PeriodTemplate {
  if (periods.length === 0) return { ...defaultPeriods[0] };
  const start = periods[periods.length - 1].end;
  const from = minutesOf(start);
  const end = from === null ? '' : clockOf(Math.min(from + periodMinutes, lastMinuteOfDay));
  return { name: `第${periods.length + 1}节`, start, end };
}

/** Every period has HH:MM times and starts before it ends (text order, as stored). */
export function periodTimesValid(periods: readonly PeriodTemplate[]): boolean {
  return periodsError(periods) === undefined;
}
