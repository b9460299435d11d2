// Runs inside Chromium or WebKitGTK, served by the real sync server: the page core's own engine
// does a first sync into an empty database, then queues 1,000 edits one by one (each awaited),
// then 1,000 handed over in one tick, then 1,000 as one bulk action (five rounds, the median of
// each figure), pushing after each step.
import type { TaskRecord } from '../../web/core/db/types';
import { getRepository } from '../../web/core/db/repository';
import { hydrate } from '../../web/core/hydrate/hydrate';
import { useAuthStore } from '../../web/core/stores/authStore';
import { useTaskStore } from '../../web/core/stores/taskStore';
import { useNoteStore } from '../../web/core/stores/noteStore';
import { useSyncStore } from '../../web/core/stores/syncStore';
import type { SessionPayload } from '../../web/core/api/auth';
import { getDatabase } from '../../web/core/db/database';
import { cancelSyncTimers } from '../../web/core/sync/engine';
import { pullChanges } from '../../web/core/sync/protocol';
import { reportToDriver } from '../support/report';
import { apiClient } from '../../web/core/api/client';

declare global {
  interface Window {
    benchFirstSync(session: SessionPayload): Promise<{ ms: number; wireMs: number; tasks: number; notes: number; lastSyncAt: number }>;
    benchPush(count: number): Promise<{ callerMs: number; committedMs: number; barePutMs: number; pushMs: number; left: number }>;
    benchTickBurst(count: number): Promise<{ perEditMs: number; pushMs: number; left: number }>;
    benchRowFloor(count: number): Promise<number>;
    benchBulkPush(count: number): Promise<{ enqueueMs: number; pushMs: number; wireMs: number; ownMs: number; left: number }>;
  }
}

window.benchFirstSync = async (session) => {
  useAuthStore.getState().loginWithTokens(session);
  await hydrate(session.user_id);
  const start = performance.now();
  await useSyncStore.getState().sync();
  const ms = performance.now() - start;
  // The pull's request alone (the same 5,000 records on the wire and parsed), to tell the
  // network's share of the first sync from the filing's.
  const wireStart = performance.now();
  await pullChanges(0);
  const wireMs = performance.now() - wireStart;
  return {
    ms,
    wireMs,
    tasks: Object.values(useTaskStore.getState().tasksByDate).flat().length,
    notes: useNoteStore.getState().notes.length,
    lastSyncAt: useSyncStore.getState().lastSyncAt,
  };
};

const median = (xs: number[]) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

/** The floor of one awaited write: a bare put of a meta row in its own transaction, median of 200. */
async function barePutMs(): Promise<number> {
  const samples: number[] = [];
  for (let i = 0; i < 200; i++) {
    const start = performance.now();
    await getDatabase().meta.put({ key: 'bench-floor', value: i });
    samples.push(performance.now() - start);
  }
  await getDatabase().meta.delete('bench-floor');
  return median(samples);
}

const heldTasks = (count: number): TaskRecord[] => Object.values(useTaskStore.getState().tasksByDate).flat().slice(0, count);

/**
 * A yardstick for filing a push's replies: each of `count` queue-sized rows read and written
 * back, a get and a put each, in transactions of 500 (what a filing that rewrote a row per record
 * would cost before its own work; the push's filing no longer does), the median of 5.
 */
window.benchRowFloor = async (count) => {
  const db = getDatabase();
  const rows = heldTasks(count).map((task, i) => ({ key: `bench-floor-${i}`, value: { record: task, base: task, sent: [task] } }));
  await db.meta.bulkPut(rows);
  const samples: number[] = [];
  for (let round = 0; round < 5; round++) {
    const start = performance.now();
    for (let at = 0; at < rows.length; at += 500) {
      const keys = rows.slice(at, at + 500).map((row) => row.key);
      await db.transaction('rw', db.meta, async () => {
        const found = await db.meta.bulkGet(keys);
        await db.meta.bulkPut(found.map((row) => ({ ...row!, value: { ...(row!.value as object), round } })));
      });
    }
    samples.push(performance.now() - start);
  }
  await db.meta.bulkDelete(rows.map((row) => row.key));
  return median(samples);
};

window.benchPush = async (count) => {
  const caller: number[] = [];
  const committed: number[] = [];
  for (const task of heldTasks(count)) {
    const start = performance.now();
    const queued = useSyncStore.getState().enqueueTask({ ...task, content: `${task.content}（改）`, updated_at: Date.now() }, task);
    caller.push(performance.now() - start);
    await queued;
    committed.push(performance.now() - start);
  }
  const pushStart = performance.now();
  await useSyncStore.getState().push();
  const pushMs = performance.now() - pushStart;
  return {
    callerMs: median(caller),
    committedMs: median(committed),
    barePutMs: await barePutMs(),
    pushMs,
    left: (await getRepository().pendingRows()).length,
  };
};

window.benchTickBurst = async (count) => {
  await useSyncStore.getState().push();
  cancelSyncTimers();
  const start = performance.now();
  await Promise.all(
    heldTasks(count).map((task) =>
      useSyncStore.getState().enqueueTask({ ...task, content: `${task.content}（再改）`, updated_at: Date.now() }, task),
    ),
  );
  const perEditMs = (performance.now() - start) / count;
  cancelSyncTimers();
  const pushStart = performance.now();
  await useSyncStore.getState().push();
  return { perEditMs, pushMs: performance.now() - pushStart, left: (await getRepository().pendingRows()).length };
};

/**
 * The time push requests spend on the wire, from the request leaving the client to its reply
 * parsed (the server's work included), added up since the last `takeWireMs`.
 */
let wireMs = 0;
const started = new WeakMap<object, number>();
apiClient.interceptors.request.use((config) => {
  started.set(config, performance.now());
  return config;
});
apiClient.interceptors.response.use((response) => {
  const start = started.get(response.config);
  if (start !== undefined && response.config.url === '/sync/push') wireMs += performance.now() - start;
  return response;
});
function takeWireMs(): number {
  const ms = wireMs;
  wireMs = 0;
  return ms;
}

/** Rounds of the bulk step: one push swings widely on a busy machine, the median of a few does not. */
const BULK_ROUNDS = 5;

window.benchBulkPush = async (count) => {
  // No sync of the step before may run into this one: its rows pushed, its change timer stopped,
  // so each push timed below is the push of these 1,000 alone.
  await useSyncStore.getState().push();
  cancelSyncTimers();
  const enqueued: number[] = [];
  const pushed: number[] = [];
  const wire: number[] = [];
  const own: number[] = [];
  // Completed, reopened, completed…: each round queues a real change of every task.
  for (let round = 0; round < BULK_ROUNDS; round++) {
    const start = performance.now();
    await useTaskStore.getState().completeMany(heldTasks(count), round % 2 === 0);
    enqueued.push(performance.now() - start);
    cancelSyncTimers();
    takeWireMs();
    const pushStart = performance.now();
    await useSyncStore.getState().push();
    pushed.push(performance.now() - pushStart);
    wire.push(takeWireMs());
    own.push(pushed[round] - wire[round]);
  }
  return {
    enqueueMs: median(enqueued),
    pushMs: median(pushed),
    wireMs: median(wire),
    ownMs: median(own),
    left: (await getRepository().pendingRows()).length,
  };
};

// Opened with "#report=<session>" (in WebKitGTK, which has no remote control here): the
// steps run at once and the figures go out by console.
const REPORT = '#report=';
if (location.hash.startsWith(REPORT)) {
  const session = JSON.parse(decodeURIComponent(location.hash.slice(REPORT.length))) as SessionPayload;
  reportToDriver(async () => ({
    first: await window.benchFirstSync(session),
    push: await window.benchPush(1000),
    burst: await window.benchTickBurst(1000),
    bulk: await window.benchBulkPush(1000),
    rowFloor: await window.benchRowFloor(1000),
  }));
}
