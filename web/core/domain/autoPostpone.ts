// The rules of the daily roll-forward of overdue tasks: of the last three days, a completed
// repeating task moves to its next occurrence (or ends its series), an open repeating task moves
// to today, and, when the user has switched it on, an ordinary open task moves to today while it
// has been postponed fewer than six times. This is the only place where repeating tasks advance;
// the run that applies it to the stored tasks is core/stores/autoPostpone.ts.
import type { TaskRecord } from '../db/types';
import { addDays, formatYmd, parseYmd } from './dates';
import { nextOccurrence } from './recurrence';

export const postponeWindowDays = 3;
export const maxPostponeCount = 6;
export const LAST_POSTPONE_META_KEY = 'lastPostponeDate';

/** The days looked at: from three days before today to yesterday. */
export function postponeWindow(now: Date): { from: string; to: string } {
  return { from: formatYmd(addDays(now, -postponeWindowDays)), to: formatYmd(addDays(now, -1)) };
}

function postponeCountOf(task: TaskRecord): number {
  const count = Number(task.postpone_count ?? 0);
  return Number.isFinite(count) ? count : 0;
}

/** Open tasks that may still be postponed, in the given order. */
export function postponeCandidates(tasks: readonly TaskRecord[]): TaskRecord[] {
  return tasks.filter((task) => !task.completed && postponeCountOf(task) < maxPostponeCount);
}

/** The rolled version of one repeating task; `at` is the change's time stamp. */
export function rollForwardTask(task: TaskRecord, now: Date, at: number = Date.now()): TaskRecord {
  const today = formatYmd(now);
  if (!task.completed) return { ...task, date: today, updated_at: at };
  const left = task.count !== null && task.count !== undefined ? task.count - 1 : null;
  if (left !== null && left <= 0) return { ...task, count: 0, finished: true, updated_at: at };
  const next = nextOccurrence(parseYmd(task.date).getTime(), task.recurrence);
  return {
    ...task,
    date: next === null ? today : formatYmd(new Date(next)),
    completed: false,
    count: left,
    updated_at: at,
  };
}

export interface PostponeChange {
  before: TaskRecord;
  after: TaskRecord;
}

/**
 * What one day's run changes among the tasks read from the window: every unfinished repeating
 * task rolls; ordinary ones move to today only when automatic postponing is on.
 */
export function postponeChanges(read: readonly TaskRecord[], now: Date, postponeOrdinary: boolean, at: number): PostponeChange[] {
  const today = formatYmd(now);
  const rolled = read
    .filter((task) => !!task.recurrence && !task.finished)
    .map((task) => ({ before: task, after: rollForwardTask(task, now, at) }));
  const postponed = postponeOrdinary
    ? postponeCandidates(read.filter((task) => !task.recurrence)).map((task) => ({
        before: task,
        after: { ...task, date: today, postpone_count: postponeCountOf(task) + 1, updated_at: at },
      }))
    : [];
  return [...rolled, ...postponed];
}
