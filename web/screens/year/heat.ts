// Day counts and heat levels of the heat maps (the year view, the statistics page).
import { addDays, formatYmd, startOfWeekMonday } from '../../core/domain/dates';

export interface HeatDay {
  date: string;
  count: number;
  /** 0-4, `heatLevel` of `count`. */
  level: number;
}

type CountedTask = { date: string; completed?: boolean; deleted_at?: number | null; created_at?: number };

const live = (t: CountedTask) => t.deleted_at === undefined || t.deleted_at === null;

/** Tasks dated `ymd`, completed and not deleted. */
export function completedCountOn(tasks: readonly CountedTask[], ymd: string): number {
  let n = 0;
  for (const t of tasks) if (t.date === ymd && t.completed === true && live(t)) n++;
  return n;
}

/** Tasks not deleted whose creation time falls on `ymd` in local time, whatever their date. */
export function createdCountOn(tasks: readonly CountedTask[], ymd: string): number {
  let n = 0;
  for (const t of tasks) if (live(t) && typeof t.created_at === 'number' && formatYmd(new Date(t.created_at)) === ymd) n++;
  return n;
}

export function heatLevel(n: number): number {
  if (n <= 0) return 0;
  if (n === 1) return 1;
  if (n <= 3) return 2;
  if (n <= 5) return 3;
  return 4;
}

export const heatLevelClasses: readonly string[] = ['bg-slate-100', 'bg-brand-200', 'bg-brand-400', 'bg-brand-500', 'bg-brand-700'];

/** The completed tasks counted per day, for many days at once. */
function completedByDay(tasks: readonly CountedTask[]): Map<string, number> {
  const counts = new Map<string, number>();
  for (const t of tasks) if (t.completed === true && live(t)) counts.set(t.date, (counts.get(t.date) ?? 0) + 1);
  return counts;
}

/**
 * The month's weeks, Monday first, from the Monday on or before its first day `first`; a day
 * outside the month is null. Pass the counts of `completedByDay` when building many months.
 */
export function monthHeatWeeks(
  tasks: readonly CountedTask[],
  first: Date,
  counts: Map<string, number> = completedByDay(tasks),
): (HeatDay | null)[][] {
  const month = first.getMonth();
  const rows: (HeatDay | null)[][] = [];
  const last = new Date(first.getFullYear(), month + 1, 0);
  for (let monday = startOfWeekMonday(first); monday <= last; monday = addDays(monday, 7)) {
    const row: (HeatDay | null)[] = [];
    for (let i = 0; i < 7; i++) {
      const day = addDays(monday, i);
      if (day.getMonth() !== month || day.getFullYear() !== first.getFullYear()) {
        row.push(null);
        continue;
      }
      const date = formatYmd(day);
      const count = counts.get(date) ?? 0;
      row.push({ date, count, level: heatLevel(count) });
    }
    rows.push(row);
  }
  return rows;
}

/** The month rows of a whole year, counting the tasks once. */
export function yearHeatMonths(tasks: readonly CountedTask[], year: number): { start: Date; cells: (HeatDay | null)[][] }[] {
  const counts = completedByDay(tasks);
  return Array.from({ length: 12 }, (_, m) => {
    const start = new Date(year, m, 1);
    return { start, cells: monthHeatWeeks(tasks, start, counts) };
  });
}
