// Start-up load of a user's local data: make sure the local database holds only
// this user's records, run the one-time legacy imports, then fill every record
// store from the tables and restore the time of the last pull. The page shell runs
// it once per login; when it is done it tells the sync engine whose data is loaded,
// and only then may sync run.

import { getRepository } from '../db/repository';
import { useAnniversaryStore } from '../stores/anniversaryStore';
import { useClassStore } from '../stores/classStore';
import { useConflictStore } from '../stores/conflictStore';
import { useFocusStore } from '../stores/focusStore';
import { useHabitStore } from '../stores/habitStore';
import { useNoteStore } from '../stores/noteStore';
import { groupByDate } from '../stores/recordFamily';
import { useReminderStore } from '../stores/reminderStore';
import { markHydrated, useSyncStore } from '../stores/syncStore';
import { useTaskStore } from '../stores/taskStore';
import {
  migrateFocusCounts,
  migrateLegacyClasses,
  migrateLegacyNotes,
  migrateLegacySnapshot,
} from './legacy';

// React's strict mode mounts the sync loop's effect twice, so two hydrates of one
// user can start together; running the legacy imports twice would store every
// imported note, class and focus day twice under new ids. Calls for the same user
// share the run under way, and a run for another user waits for it, so its wipe
// never interleaves with the previous user's imports.
let inFlight: { userId: string; run: Promise<void> } | null = null;
let tail: Promise<unknown> = Promise.resolve();

/** Loads `userId`'s local data into the stores; rejects with the first failing storage call. */
export function hydrate(userId: string): Promise<void> {
  if (inFlight && inFlight.userId === userId) return inFlight.run;
  const run = tail.then(
    () => loadAndMark(userId),
    () => loadAndMark(userId),
  );
  const entry = { userId, run };
  inFlight = entry;
  tail = run.catch(() => {});
  const forget = () => {
    if (inFlight === entry) inFlight = null;
  };
  run.then(forget, forget);
  return run;
}

async function loadAndMark(userId: string): Promise<void> {
  try {
    await runHydrate(userId);
  } catch (error) {
    // The tables may still be this user's (a later step failed); only then may sync run.
    try {
      if ((await getRepository().getMeta('auth_user_id')) === userId) markHydrated(userId);
    } catch {
      // Storage unusable: no sync either.
    }
    throw error;
  }
  markHydrated(userId);
}

async function runHydrate(userId: string): Promise<void> {
  const repo = getRepository();

  const previous = await repo.getMeta('auth_user_id');
  if (previous !== null && previous !== undefined && previous !== '' && String(previous) !== userId) {
    await repo.clearAll();
    useConflictStore.setState({ list: [] });
  }
  await repo.setMeta('auth_user_id', userId);

  await migrateLegacySnapshot(repo, userId);
  await migrateLegacyNotes(repo, userId);
  await migrateLegacyClasses(repo, userId);
  await migrateFocusCounts(repo, userId);

  const [tasks, anniversaries, reminders, notes, classes, habits, focus, lastSync] =
    await Promise.all([
      repo.allTasks(),
      repo.allAnniversaries(),
      repo.allReminders(),
      repo.allNotes(),
      repo.allClasses(),
      repo.allHabits(),
      repo.allFocusSessions(),
      repo.getMeta('lastSyncAt'),
    ]);

  // Tasks stay in the order read (by id); the screens sort for display, and the
  // first look at a month re-reads it anyway (loadedMonths starts empty).
  useTaskStore.setState({ tasksByDate: groupByDate(tasks), loadedMonths: new Set<string>() });
  useAnniversaryStore.setState({ anniversaries, loaded: true });
  useReminderStore.setState({ reminders, loaded: true });
  useNoteStore.setState({ notes, loaded: true });
  useClassStore.setState({ classes, loaded: true });
  useHabitStore.setState({ habits, loaded: true });
  useFocusStore.setState({ byDate: groupByDate(focus), loaded: true });
  const lastSyncAt = lastSync === null || lastSync === undefined ? 0 : Number(lastSync);
  useSyncStore.setState({ lastSyncAt: Number.isFinite(lastSyncAt) ? lastSyncAt : 0 });
}
