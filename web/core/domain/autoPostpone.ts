// Once a day, right after the local data is loaded, overdue tasks of the last three
// days roll forward: a completed repeating task moves to its next occurrence (or ends
// its series), an open repeating task moves to today, and, when the user has switched
// it on, an ordinary open task moves to today while it has been postponed fewer than
// six times. This is the only place where repeating tasks advance.
//
// Importing this module installs the run as the task store's `autoPostpone` action.
import { getRepository } from '../db/repository';
import type { TaskRecord } from '../db/types';
import { useDisplaySettingsStore } from '../stores/displaySettingsStore';
import { useSyncStore } from '../stores/syncStore';
import { byOrderThenCreation, setAutoPostpone, useTaskStore, type TasksByDate } from '../stores/taskStore';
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

/** Moves each changed task to the end of its new day, which is then put in order. */
function placeChanged(byDate: TasksByDate, changed: readonly TaskRecord[]): TasksByDate {
  const ids = new Set(changed.map((task) => task.id));
  const next: TasksByDate = {};
  for (const [day, list] of Object.entries(byDate)) {
    next[day] = list.some((task) => ids.has(task.id)) ? list.filter((task) => !ids.has(task.id)) : list;
  }
  for (const task of changed) {
    next[task.date] = [...(next[task.date] ?? []), task].sort(byOrderThenCreation);
  }
  return next;
}

async function run(now: Date): Promise<void> {
  const repo = getRepository();
  const today = formatYmd(now);
  if ((await repo.getMeta(LAST_POSTPONE_META_KEY)) === today) return;

  const { from, to } = postponeWindow(now);
  const read = await repo.tasksByDateRange(from, to);
  const at = Date.now();

  const repeating = read.filter((task) => !!task.recurrence && !task.finished);
  const rolled = repeating.map((task) => ({ before: task, after: rollForwardTask(task, now, at) }));

  const postponed = useDisplaySettingsStore.getState().autoPostpone
    ? postponeCandidates(read.filter((task) => !task.recurrence)).map((task) => ({
        before: task,
        after: { ...task, date: today, postpone_count: postponeCountOf(task) + 1, updated_at: at },
      }))
    : [];

  const changes = [...rolled, ...postponed];
  if (changes.length > 0) {
    useTaskStore.setState((state) => ({
      tasksByDate: placeChanged(state.tasksByDate, changes.map((c) => c.after)),
    }));
    const { enqueueTask } = useSyncStore.getState();
    for (const { before, after } of changes) await enqueueTask(after, before);
  }
  await repo.setMeta(LAST_POSTPONE_META_KEY, today);
}

// Start-up may ask twice at once (a strict-mode remount, a login right after load);
// a second run reading between the first one's writes would roll a task twice.
let inFlight: Promise<void> | null = null;

/** The daily run; a call while one is under way shares it. */
export function autoPostpone(now: Date): Promise<void> {
  if (!inFlight) {
    inFlight = run(now).finally(() => {
      inFlight = null;
    });
  }
  return inFlight;
}

setAutoPostpone(autoPostpone);
