// The series the statistics page draws, from the records and "today" it is given: heat maps
// of completions and focus minutes, completion rates, daily counts, coming countdown hits and
// weekly focus totals. Pure: no reads, no writes, no workspace filter.
import type { AnniversaryRecord, FocusRecord, TaskRecord } from '../../core/db/types';
import { anniversaryHitsOn } from '../../core/domain/countdown';
import { addDays, formatYmd, parseYmd, startOfLocalDay, startOfWeekMonday } from '../../core/domain/dates';
import { heatLevel } from '../../screens/year/heat';

export interface HeatCell {
  date: string;
  count: number;
  level: number;
}

export interface CompletionRate {
  done: number;
  total: number;
  rate: number | null;
}

export interface DailyCount {
  date: string;
  created: number;
  completed: number;
}

export interface UpcomingHit {
  date: string;
  title: string;
  text: string;
  color: string;
}

export interface WeeklyFocusTotal {
  weekStart: string;
  minutes: number;
  count: number;
}

type StatTask = Pick<TaskRecord, 'date' | 'completed' | 'created_at' | 'deleted_at'>;
type StatFocus = Pick<FocusRecord, 'date' | 'sessions' | 'deleted_at'>;

const live = (r: { deleted_at?: number | null }) => r.deleted_at === undefined || r.deleted_at === null;

/** Weeks of seven cells, Monday first, the last one this week. */
function heatGrid(today: Date, weeks: number, countOn: (ymd: string) => number): HeatCell[][] {
  const first = addDays(startOfWeekMonday(today), -(weeks - 1) * 7);
  return Array.from({ length: weeks }, (_, c) =>
    Array.from({ length: 7 }, (_, r) => {
      const date = formatYmd(addDays(first, c * 7 + r));
      const count = countOn(date);
      return { date, count, level: heatLevel(count) };
    }),
  );
}

export function completionHeatmap(tasks: readonly StatTask[], today: Date, weeks = 52): HeatCell[][] {
  const counts = new Map<string, number>();
  for (const t of tasks) if (live(t) && t.completed) counts.set(t.date, (counts.get(t.date) ?? 0) + 1);
  return heatGrid(today, weeks, (ymd) => counts.get(ymd) ?? 0);
}

/** Done and due among the live tasks dated from `start` to `end`, never past today. */
export function completionRate(tasks: readonly StatTask[], start: Date, end: Date, today: Date): CompletionRate {
  const from = formatYmd(start);
  const endKey = formatYmd(end);
  const todayKey = formatYmd(today);
  const to = endKey < todayKey ? endKey : todayKey;
  let done = 0;
  let total = 0;
  for (const t of tasks) {
    if (!live(t) || t.date < from || t.date > to) continue;
    total += 1;
    if (t.completed) done += 1;
  }
  return { done, total, rate: total === 0 ? null : done / total };
}

export function weekCompletionRate(tasks: readonly StatTask[], today: Date): CompletionRate {
  return completionRate(tasks, startOfWeekMonday(today), today, today);
}

export function monthCompletionRate(tasks: readonly StatTask[], today: Date): CompletionRate {
  const first = new Date(today.getFullYear(), today.getMonth(), 1);
  const last = new Date(today.getFullYear(), today.getMonth() + 1, 0);
  return completionRate(tasks, first, last, today);
}

export function lastMonthCompletionRate(tasks: readonly StatTask[], today: Date): CompletionRate {
  const first = new Date(today.getFullYear(), today.getMonth() - 1, 1);
  const last = new Date(today.getFullYear(), today.getMonth(), 0);
  return completionRate(tasks, first, last, last);
}

/**
 * Created (by the local day of creation) and completed (by the task date) per day, the last
 * `days` days up to today. One pass over the tasks: a year of them is ten thousand and more.
 */
export function dailySeries(tasks: readonly StatTask[], today: Date, days = 30): DailyCount[] {
  const first = startOfLocalDay(addDays(today, -(days - 1)));
  const series: DailyCount[] = Array.from({ length: days }, (_, k) => ({ date: formatYmd(addDays(first, k)), created: 0, completed: 0 }));
  const byDate = new Map(series.map((d) => [d.date, d]));
  const from = first.getTime();
  const until = startOfLocalDay(addDays(today, 1)).getTime();
  for (const t of tasks) {
    if (!live(t)) continue;
    if (t.completed === true) {
      const day = byDate.get(t.date);
      if (day) day.completed += 1;
    }
    // Only a creation time inside the window is turned into a day key.
    if (typeof t.created_at === 'number' && t.created_at >= from && t.created_at < until) {
      const day = byDate.get(formatYmd(new Date(t.created_at)));
      if (day) day.created += 1;
    }
  }
  return series;
}

/**
 * The first `limit` hits from tomorrow to `days` ahead, by day, then title in the locale's
 * collation. Days are walked in order and the walk stops at the end of the day that fills the
 * limit: a list of hundreds of countdowns fills a short list within days, not ninety.
 */
export function upcomingHits(countdowns: readonly AnniversaryRecord[], today: Date, days = 90, limit = Infinity): UpcomingHit[] {
  const collator = new Intl.Collator(undefined);
  const hits: UpcomingHit[] = [];
  for (let offset = 1; offset <= days && hits.length < limit; offset++) {
    const date = formatYmd(addDays(today, offset));
    const onDay: UpcomingHit[] = [];
    for (const { anniversary, text } of anniversaryHitsOn(countdowns, date)) {
      onDay.push({ date, title: anniversary.title, text, color: anniversary.color });
    }
    hits.push(...onDay.sort((a, b) => collator.compare(a.title, b.title)));
  }
  return hits.slice(0, limit);
}

/** "3月5日" for 2025-03-05. */
export function shortDateLabel(ymd: string): string {
  const day = parseYmd(ymd);
  return `${day.getMonth() + 1}月${day.getDate()}日`;
}

export function focusMinutesOn(records: readonly StatFocus[], ymd: string): number {
  let minutes = 0;
  for (const r of records) if (live(r) && r.date === ymd) for (const s of r.sessions) minutes += s.m;
  return minutes;
}

export function focusSessionsOn(records: readonly StatFocus[], ymd: string): number {
  let count = 0;
  for (const r of records) if (live(r) && r.date === ymd) count += r.sessions.length;
  return count;
}

export function focusHeatmap(records: readonly StatFocus[], today: Date, weeks = 26): HeatCell[][] {
  const minutes = new Map<string, number>();
  for (const r of records) {
    if (!live(r)) continue;
    for (const s of r.sessions) minutes.set(r.date, (minutes.get(r.date) ?? 0) + s.m);
  }
  return heatGrid(today, weeks, (ymd) => minutes.get(ymd) ?? 0);
}

export function weeklyFocusTotals(records: readonly StatFocus[], today: Date, weeks = 12): WeeklyFocusTotal[] {
  const monday = startOfWeekMonday(today);
  return Array.from({ length: weeks }, (_, k) => {
    const start = addDays(monday, -(weeks - 1 - k) * 7);
    const from = formatYmd(start);
    const to = formatYmd(addDays(start, 6));
    let minutes = 0;
    let count = 0;
    for (const r of records) {
      if (!live(r) || r.date < from || r.date > to) continue;
      for (const s of r.sessions) minutes += s.m;
      count += r.sessions.length;
    }
    return { weekStart: from, minutes, count };
  });
}
