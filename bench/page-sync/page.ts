// Runs inside Chromium, served by the real sync server: the page core's own engine does a
// first sync into an empty database, then pushes 1,000 queued edits.
import type { TaskRecord } from '../../web/core/db/types';
import { getRepository } from '../../web/core/db/repository';
import { hydrate } from '../../web/core/hydrate/hydrate';
import { useAuthStore } from '../../web/core/stores/authStore';
import { useTaskStore } from '../../web/core/stores/taskStore';
import { useNoteStore } from '../../web/core/stores/noteStore';
import { useSyncStore } from '../../web/core/stores/syncStore';
import type { SessionPayload } from '../../web/core/api/auth';

declare global {
  interface Window {
    benchFirstSync(session: SessionPayload): Promise<{ ms: number; tasks: number; notes: number; lastSyncAt: number }>;
    benchPush(count: number): Promise<{ enqueueMs: number; pushMs: number; left: number }>;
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
