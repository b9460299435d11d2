// Runs inside Chromium or WebKitGTK, served by the real sync server: the page core's own engine
// does a first sync into an empty database, then pushes 1,000 edits queued one by one, then
// 1,000 queued as one bulk action (five rounds, the median of each figure).
import type { TaskRecord } from '../../web/core/db/types';
import { getRepository } from '../../web/core/db/repository';
import { hydrate } from '../../web/core/hydrate/hydrate';
import { useAuthStore } from '../../web/core/stores/authStore';
import { useTaskStore } from '../../web/core/stores/taskStore';
import { useNoteStore } from '../../web/core/stores/noteStore';
import { useSyncStore } from '../../web/core/stores/syncStore';
import type { SessionPayload } from '../../web/core/api/auth';
import { cancelSyncTimers } from '../../web/core/sync/engine';
import { reportToDriver } from '../support/report';

declare global {
  interface Window {
    benchFirstSync(session: SessionPayload): Promise<{ ms: number; tasks: number; notes: number; lastSyncAt: number }>;
    benchPush(count: number): Promise<{ enqueueMs: number; pushMs: number; left: number }>;
    benchBulkPush(count: number): Promise<{ enqueueMs: number; pushMs: number; left: number }>;
  }
}

window.benchFirstSync = async (session) => {
  useAuthStore.getState().loginWithTokens(session);
  await hydrate(session.user_id);
  const start = performance.now();
  await useSyncStore.getState().sync();
  const ms = performance.now() - start;
  return {
    ms,
    tasks: Object.values(useTaskStore.getState().tasksByDate).flat().length,
    notes: useNoteStore.getState().notes.length,
    lastSyncAt: useSyncStore.getState().lastSyncAt,
  };
};

window.benchPush = async (count) => {
  const held: TaskRecord[] = Object.values(useTaskStore.getState().tasksByDate).flat().slice(0, count);
  const start = performance.now();
  for (const task of held) {
    await useSyncStore.getState().enqueueTask({ ...task, content: `${task.content}（改）`, updated_at: Date.now() }, task);
  }
  const enqueueMs = performance.now() - start;
  const pushStart = performance.now();
  await useSyncStore.getState().push();
  const pushMs = performance.now() - pushStart;
  return { enqueueMs, pushMs, left: (await getRepository().pendingRows()).length };
};

/** Rounds of the bulk step: one push swings widely on a busy machine, the median of a few does not. */
const BULK_ROUNDS = 5;

window.benchBulkPush = async (count) => {
  // No sync of the step before may run into this one: its rows pushed, its change timer stopped,
  // so each push timed below is the push of these 1,000 alone.
  await useSyncStore.getState().push();
  cancelSyncTimers();
  const enqueued: number[] = [];
  const pushed: number[] = [];
  // Completed, reopened, completed…: each round queues a real change of every task.
  for (let round = 0; round < BULK_ROUNDS; round++) {
    const held: TaskRecord[] = Object.values(useTaskStore.getState().tasksByDate).flat().slice(0, count);
    const start = performance.now();
    await useTaskStore.getState().completeMany(held, round % 2 === 0);
    enqueued.push(performance.now() - start);
    cancelSyncTimers();
    const pushStart = performance.now();
    await useSyncStore.getState().push();
    pushed.push(performance.now() - pushStart);
  }
  const median = (xs: number[]) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
  return { enqueueMs: median(enqueued), pushMs: median(pushed), left: (await getRepository().pendingRows()).length };
};

// Opened with "#report=<session>" (in WebKitGTK, which has no remote control here): the three
// steps run at once and the figures go out by console.
const REPORT = '#report=';
if (location.hash.startsWith(REPORT)) {
  const session = JSON.parse(decodeURIComponent(location.hash.slice(REPORT.length))) as SessionPayload;
  reportToDriver(async () => ({
    first: await window.benchFirstSync(session),
    push: await window.benchPush(1000),
    bulk: await window.benchBulkPush(1000),
  }));
}
