// The daily roll-forward applied: once a day, right after the local data is loaded, the page
// shell starts `autoPostpone`, which reads the last three days, changes what the rules in
// core/domain/autoPostpone.ts say, shows the changes in the task store and queues them for sync.
import { getRepository } from '../db/repository';
import type { TaskRecord } from '../db/types';
import { LAST_POSTPONE_META_KEY, postponeChanges, postponeWindow } from '../domain/autoPostpone';
import { formatYmd } from '../domain/dates';
import { useDisplaySettingsStore } from './displaySettingsStore';
import { enqueueRecords } from './recordFamily';
import { byOrderThenCreation, useTaskStore, type TasksByDate } from './taskStore';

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
  const changes = postponeChanges(read, now, useDisplaySettingsStore.getState().autoPostpone, Date.now());
  if (changes.length > 0) {
    useTaskStore.setState((state) => ({
      tasksByDate: placeChanged(state.tasksByDate, changes.map((c) => c.after)),
    }));
    await enqueueRecords(
      'task',
      changes.map((c) => c.after),
      changes.map((c) => c.before),
    );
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

