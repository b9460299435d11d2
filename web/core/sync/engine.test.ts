import { afterEach, beforeEach, describe, expect, it, onTestFinished, vi } from 'vitest';
import { apiClient } from '../api/client';
import { fakeTransport, type SeenRequest } from '../api/testTransport';
import { getDatabase } from '../db/database';
import { editId, getRepository, type QueuedEdit } from '../db/repository';
import { hydrate } from '../hydrate/hydrate';
import { resetLocalDatabase } from '../db/testing';
import { isTombstone, type EntityKind, type FocusRecord, type HabitRecord, type TaskRecord } from '../db/types';
import { logoutAndReset } from '../session/logout';
import { useAuthStore } from '../stores/authStore';
import { useConflictStore } from '../stores/conflictStore';
import { useFocusStore } from '../stores/focusStore';
import { useHabitStore } from '../stores/habitStore';
import { useTaskStore } from '../stores/taskStore';
import { testFocus, testHabit, testTask } from '../testing/records';
import {
  BULK_BATCH_SIZE,
  currentBackoffMs,
  ensureSnapshotSubscription,
  markHydrated,
  resetEngineForTests,
  useSyncStore,
} from './engine';
import { MAX_RECORD_VALUES } from '../domain/recordRules';
import { PUSH_BODY_BYTES } from './pushChunks';
import { DELETE_FIELD, type MergeRecord } from './merge';
import { emptyLists, type SyncLists, type WireArrayKey } from './protocol';
import { registerShareFollower } from './registry';

const WIRE_KEYS = ['tasks', 'anniversaries', 'reminders', 'notes', 'class_schedules', 'habits', 'focus_sessions'];

type Answer = { status: number; data?: unknown } | 'network';

/** The server side of the tests: echoes pushes and answers pulls unless told otherwise. */
const server = {
  onPush: (batch: SyncLists): Answer | Promise<Answer> => ({ status: 200, data: { data: batch } }),
  onPull: (_since: number): Answer | Promise<Answer> => ({ status: 200, data: { data: { ...emptyLists(), server_time: 5000 } } }),
};
let seen: SeenRequest[] = [];
/** A refusal in the server's own envelope. */
const envelope = (status: number, code: string, message: string) => ({ status, data: { data: null, message, error_code: code } });
const pushes = () => seen.filter((r) => r.url === '/sync/push');
const pulls = () => seen.filter((r) => r.url === '/sync/pull');
const originalAdapter = apiClient.defaults.adapter;

/** Lets storage and request promises run without moving the (possibly fake) clock. */
async function settle(rounds = 200): Promise<void> {
  for (let i = 0; i < rounds; i++) await new Promise((r) => setImmediate(r));
}

/** Resolves when no sync runs any more. */
function syncOver(): Promise<void> {
  return new Promise((resolve) => {
    if (!useSyncStore.getState().syncing) return resolve();
    const stop = useSyncStore.subscribe((state) => {
      if (state.syncing) return;
      stop();
      resolve();
    });
  });
}

function tasksShown(): TaskRecord[] {
  return Object.values(useTaskStore.getState().tasksByDate).flat();
}

beforeEach(async () => {
  await resetLocalDatabase();
  resetEngineForTests();
  useConflictStore.setState({ list: [] });
  useTaskStore.getState().reset();
  localStorage.clear();
  useAuthStore.getState().loginWithTokens({
    user_id: 'u1', username: 'alice', role: 'user', device_id: 'd1', access_token: 'a', refresh_token: 'r',
  });
  markHydrated('u1');
  // The engine alone: a test that needs the workspace list's follower registers one of its own.
  registerShareFollower(null);
  server.onPush = (batch) => ({ status: 200, data: { data: batch } });
  server.onPull = () => ({ status: 200, data: { data: { ...emptyLists(), server_time: 5000 } } });
  const t = fakeTransport((req) =>
    req.url === '/sync/push' ? server.onPush(req.body as SyncLists) : server.onPull((req.body as { since: number }).since),
  );
  seen = t.seen;
  apiClient.defaults.adapter = t.adapter;
});

afterEach(() => {
  vi.useRealTimers();
  apiClient.defaults.adapter = originalAdapter;
  resetEngineForTests();
});

describe('change timer', () => {
  it('a burst of edits makes one sync, 3 s after the first edit', async () => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'Date'] });
    const sync = useSyncStore.getState();
    await sync.enqueueTask(testTask('a'));
    await vi.advanceTimersByTimeAsync(1000);
    await sync.enqueueTask(testTask('b'));
    await vi.advanceTimersByTimeAsync(1000);
    await sync.enqueueTask(testTask('a', { content: 'again', updated_at: 200 }), testTask('a'));
    await vi.advanceTimersByTimeAsync(999);
    await settle();
    expect(pushes()).toHaveLength(0);
    await vi.advanceTimersByTimeAsync(1);
    await settle();
    expect(pushes()).toHaveLength(1);
    expect((pushes()[0].body as SyncLists).tasks.map((t) => [t.id, t.content])).toEqual([
      ['a', 'again'],
      ['b', 'b'],
    ]);
    expect(pulls()).toHaveLength(1);
    expect(await getRepository().pendingRows()).toEqual([]);
    expect(useSyncStore.getState().lastSyncAt).toBe(5000);
    expect(await getRepository().getMeta('lastSyncAt')).toBe('5000');
  });
});

describe('push', () => {
  it('pushes 1,201 rows as 500, 500 and 201 with all seven lists, and an unchanged echo clears them with no conflict', async () => {
    const repo = getRepository();
    const kinds: EntityKind[] = ['task', 'note', 'habit'];
    const edits = new Map<EntityKind, QueuedEdit<EntityKind>[]>(kinds.map((kind) => [kind, []]));
    for (let i = 0; i < 1201; i++) {
      const id = `r${String(i).padStart(4, '0')}`;
      const record = { ...testTask(id), subtasks: [{ text: 'step', done: i % 2 === 0 }], name: id, title: id, records: {} };
      edits.get(kinds[i % 3])!.push({ record, base: { ...record, subtasks: [{ text: 'step', done: false }] } } as never);
    }
    for (const [kind, list] of edits) await repo.saveEdits(kind, list);
    await useSyncStore.getState().sync();
    const sizes = pushes().map((p) => WIRE_KEYS.reduce((n, key) => n + (p.body as SyncLists)[key as WireArrayKey].length, 0));
    expect(sizes).toEqual([500, 500, 201]);
    for (const p of pushes()) expect(Object.keys(p.body as object)).toEqual([...WIRE_KEYS, 'bases', 'touched']);
    expect((pushes()[2].body as SyncLists).anniversaries).toEqual([]);
    expect(await repo.pendingRows()).toEqual([]);
    expect(useConflictStore.getState().list).toEqual([]);
  });

  it('keeps my change and the server change of different fields, queues the result, and lists a real disagreement', async () => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'Date'] });
    vi.setSystemTime(10_000);
    const base = testTask('a');
    await useSyncStore.getState().enqueueTask(testTask('a', { priority: 'high', content: 'mine', updated_at: 200 }), base);
    const theirs = testTask('a', { time: '09:00', content: 'theirs', updated_at: 150 });
    server.onPush = (batch) => ({ status: 200, data: { data: { ...batch, tasks: [theirs] } } });
    await useSyncStore.getState().sync();
    expect((pushes()[0].body as { bases: unknown }).bases).toEqual({ tasks: { a: base.updated_at } });
    expect((pushes()[0].body as { touched: unknown }).touched).toEqual({ tasks: { a: ['content', 'priority'] } });
    const [row] = await getRepository().pendingRows();
    expect(row.record).toMatchObject({ priority: 'high', time: '09:00', content: 'theirs', updated_at: 10_000 });
    // The merge result is queued on top of the server's version.
    expect(row.base).toEqual(theirs);
    expect(tasksShown()).toEqual([row.record]);
    const [entry] = useConflictStore.getState().list;
    expect(entry).toMatchObject({ id: 'task:a', entity: 'task', recordId: 'a', summary: 'theirs' });
    expect(entry.fields).toEqual([{ field: 'content', ours: 'mine', theirs: 'theirs' }]);

    // "mine" re-queues my content on top of what is shown.
    await useConflictStore.getState().resolve('task:a', 'mine');
    expect(useConflictStore.getState().list).toEqual([]);
    const [after] = await getRepository().pendingRows();
    expect(after.record).toMatchObject({ content: 'mine', priority: 'high', time: '09:00' });
    expect(after.base).toEqual(theirs);
  });

  it('after a conflict the store shows the server version even when mine carries the later stamp', async () => {
    await useSyncStore.getState().enqueueTask(testTask('a', { content: 'mine', updated_at: 900 }), testTask('a'));
    server.onPush = (batch) => ({ status: 200, data: { data: { ...batch, tasks: [testTask('a', { content: 'theirs', updated_at: 500 })] } } });
    await useSyncStore.getState().sync();
    expect(tasksShown()).toEqual([testTask('a', { content: 'theirs', updated_at: 500 })]);
    expect(await getDatabase().tasks.get('a')).toEqual(testTask('a', { content: 'theirs', updated_at: 500 }));
    expect(await getRepository().pendingRows()).toEqual([]);
    expect(useConflictStore.getState().list.map((e) => e.fields.map((f) => f.field))).toEqual([['content']]);
  });

  it.each([
    ['the server echoes the pushed version', {}],
    ['the server kept its own priority', { priority: 'low' as const, updated_at: 150 }],
  ])('an edit made while its push is in flight survives (%s)', async (_name, serverChange) => {
    const base = testTask('a');
    const pushed = testTask('a', { content: 'pushed', updated_at: 200 });
    const newer = testTask('a', { content: 'newer', updated_at: 300 });
    await useSyncStore.getState().enqueueTask(pushed, base);
    let release!: () => void;
    const gate = new Promise<void>((r) => (release = r));
    server.onPush = async (batch) => {
      await gate;
      // The server names the pushed version as this device's newest it stored.
      return { status: 200, data: { data: { ...batch, tasks: [{ ...pushed, ...serverChange }], yours: { tasks: { a: 200 } } } } };
    };
    const running = useSyncStore.getState().sync();
    await settle();
    await useSyncStore.getState().enqueueTask(newer, pushed);
    release();
    await running;

    const [row] = await getRepository().pendingRows();
    expect(row.record).toMatchObject({ content: 'newer', ...('priority' in serverChange ? { priority: 'low' } : {}) });
    expect(row.record.updated_at).toBeGreaterThanOrEqual(300);
    expect(row.base).toEqual({ ...pushed, ...serverChange });
    expect(tasksShown()).toEqual([row.record]);
    expect(await getDatabase().tasks.get('a')).toEqual(row.record);
    expect(useConflictStore.getState().list).toEqual([]);

    // The next sync pushes the newer version.
    server.onPush = (batch) => ({ status: 200, data: { data: batch } });
    await useSyncStore.getState().sync();
    expect((pushes().at(-1)!.body as SyncLists).tasks[0].content).toBe('newer');
    expect(await getRepository().pendingRows()).toEqual([]);
  });

  it('a storage failure filing a chunk sends no later chunk and leaves every row queued, the later ones not taken', async () => {
    const repo = getRepository();
    const tasks = Array.from({ length: 501 }, (_, i) => testTask(`t${String(i).padStart(3, '0')}`));
    await repo.saveEdits('task', tasks.map((record) => ({ record })));
    // The reply's first version cannot be stored: the filing's transaction fails as a whole.
    server.onPush = (batch) => ({
      status: 200,
      data: { data: { ...batch, tasks: batch.tasks.map((t, i) => (i === 0 ? { ...t, content: 'theirs', unstorable: () => {} } : t)) } },
    });
    await expect(useSyncStore.getState().push()).rejects.toThrow();
    expect(pushes()).toHaveLength(1);
    const rows = await repo.pendingRows();
    expect(rows.map((row) => [row.record, row.sent?.length ?? 0])).toEqual(tasks.map((task, i) => [task, i < 500 ? 1 : 0]));
    expect(await repo.allTasks()).toEqual(tasks);
  });

  it('stores and shows records the server returns that were not in the chunk', async () => {
    await useSyncStore.getState().enqueueTask(testTask('a'));
    server.onPush = (batch) => ({ status: 200, data: { data: { ...batch, tasks: [...batch.tasks, testTask('z')] } } });
    await useSyncStore.getState().sync();
    expect(await getDatabase().tasks.get('z')).toEqual(testTask('z'));
    expect(tasksShown().map((t) => t.id).sort()).toEqual(['a', 'z']);
  });

  it('a record the server leaves out of its reply leaves the queue, unless edited while the push was out', async () => {
    const sync = useSyncStore.getState();
    await sync.enqueueTask(testTask('kept'));
    await sync.enqueueTask(testTask('left'));
    await sync.enqueueTask(testTask('edited'));
    // Answers only "kept"; "edited" changes while the request is out.
    server.onPush = async (batch) => {
      if (batch.tasks.length === 3) await sync.enqueueTask(testTask('edited', { content: 'later', updated_at: 300 }), testTask('edited'));
      return { status: 200, data: { data: { ...batch, tasks: batch.tasks.filter((t) => t.id === 'kept') } } };
    };
    await sync.push();
    expect((await getRepository().pendingRows()).map((row) => [row.key, (row.record as TaskRecord).content])).toEqual([
      ['task:edited', 'later'],
    ]);
    // Only the record forgotten is named: the edited one goes out again with the next push.
    expect(useSyncStore.getState().syncReason).toBe('任务「left」未被服务器接受，未能同步，仅保存在本设备');
    expect(await getDatabase().tasks.get('left')).toMatchObject({ content: 'left' });
  });
});

describe('one push whose reply mixes every outcome', () => {
  // Each record's edit, and what the server answers for it; all in one push. "stale" is not
  // pushed: the server returns an older version than the one stored here.
  const base = (id: string) => testTask(id, { updated_at: 100 });
  const mine = (id: string) => testTask(id, { content: 'mine', updated_at: 200 });
  const cases = [
    { id: 'accepted', answer: mine('accepted') },
    { id: 'merged', answer: testTask('merged', { time: '09:00', updated_at: 150 }) },
    { id: 'conflict', answer: testTask('conflict', { content: 'theirs', updated_at: 150 }) },
    { id: 'deleted', answer: testTask('deleted', { deleted_at: 150, updated_at: 150 }) },
    { id: 'left-out', answer: null },
    { id: 'stale', answer: testTask('stale', { content: 'older', updated_at: 50 }) },
  ];
  const pushed = cases.filter((c) => c.id !== 'stale');

  it.each([
    // [record, stored copy afterwards, its queue row afterwards (record, base), conflict fields, history rows]
    ['accepted', mine('accepted'), null, [], 1],
    ['merged', { ...mine('merged'), time: '09:00', updated_at: 10_000 }, ['mine', 'merged'], [], 2],
    ['conflict', testTask('conflict', { content: 'theirs', updated_at: 150 }), null, ['content'], 2],
    ['deleted', testTask('deleted', { deleted_at: 150, updated_at: 150 }), null, [DELETE_FIELD], 2],
    ['left-out', mine('left-out'), null, [], 1],
    ['stale', testTask('stale', { content: 'newer', updated_at: 300 }), null, [], 0],
  ] as const)('%s', async (id, stored, row, conflictFields, history) => {
    vi.useFakeTimers({ toFake: ['Date'] });
    vi.setSystemTime(10_000);
    const repo = getRepository();
    const held = [...pushed.map((c) => base(c.id)), testTask('stale', { content: 'newer', updated_at: 300 })];
    await repo.putTasks(held);
    useTaskStore.getState().applyRecords(held);
    for (const c of pushed) await useSyncStore.getState().enqueueTask(mine(c.id), base(c.id));
    server.onPush = (batch) => ({
      status: 200,
      data: { data: { ...batch, tasks: cases.flatMap((c) => (c.answer ? [c.answer] : [])), yours: { tasks: { accepted: 200 } } } },
    });
    await useSyncStore.getState().push();

    expect(pushes().map((p) => (p.body as SyncLists).tasks.map((t) => t.id))).toEqual([pushed.map((c) => c.id).sort()]);
    expect(await getDatabase().tasks.get(id)).toEqual(stored);
    const queued = (await repo.pendingRows()).find((r) => r.record.id === id);
    const contentOf = (record: unknown) => (record as TaskRecord | null)?.content;
    expect(queued ? [contentOf(queued.record), contentOf(queued.base)] : null).toEqual(row);
    if (queued) expect([queued.record, queued.base]).toEqual([stored, cases.find((c) => c.id === id)!.answer]);
    expect(useConflictStore.getState().list.filter((e) => e.recordId === id).flatMap((e) => e.fields.map((f) => f.field))).toEqual(conflictFields);
    expect((await repo.listSnapshots({ entity: 'task', recordId: id })).length).toBe(history);
    expect(tasksShown().find((t) => t.id === id) ?? null).toEqual(isTombstone(stored) ? null : stored);
  });
});

describe('a field set back here while the server holds that same value', () => {
  const base = testTask('a', { priority: 'low' });
  const high = testTask('a', { priority: 'high', updated_at: 2000 });
  const low = testTask('a', { priority: 'low', updated_at: 3000 });

  /** low → high → low before any push: the reply brings another device's content change. */
  async function setBackBeforePush() {
    await useSyncStore.getState().enqueueTask(high, base);
    await useSyncStore.getState().enqueueTask(low, high);
    const theirs = testTask('a', { priority: 'low', content: 'theirs', updated_at: 1500 });
    server.onPush = () => ({
      status: 200,
      data: { data: { ...emptyLists(), tasks: [theirs], changed: { tasks: { a: { since: 1000, fields: ['content'] } } } } },
    });
    return theirs;
  }
  /** high pushed and stored, its reply lost; then high → low → high: the server holds my high. */
  async function setBackAfterLostReply() {
    await useSyncStore.getState().enqueueTask(high, base);
    server.onPush = () => 'network';
    await expect(useSyncStore.getState().push()).rejects.toThrow();
    await useSyncStore.getState().enqueueTask(low, high);
    await useSyncStore.getState().enqueueTask({ ...high, updated_at: 4000 }, low);
    server.onPush = () => ({
      status: 200,
      data: { data: { ...emptyLists(), tasks: [high], yours: { tasks: { a: 2000 } }, changed: { tasks: { a: { since: 2000, fields: [] } } } } },
    });
    return high;
  }

  it.each([
    ['before its first push (merged from the base)', setBackBeforePush],
    ["after a push whose reply was lost (merged from that push's version)", setBackAfterLostReply],
  ])('%s: the touch is pushed again on top of the server version', async (_name, arrange) => {
    const theirs = await arrange();
    await useSyncStore.getState().push();
    // The result equals the server's version in every field, but the set-back is news to it.
    const [row] = await getRepository().pendingRows();
    expect(row.base).toEqual(theirs);
    expect({ ...row.record, updated_at: theirs.updated_at }).toEqual(theirs);
    expect(row.record.updated_at).toBeGreaterThan(theirs.updated_at);
    expect(row.touched).toEqual(['priority']);
    expect(useConflictStore.getState().list).toEqual([]);

    server.onPush = (batch) => ({ status: 200, data: { data: batch } });
    await useSyncStore.getState().push();
    expect(pushes().at(-1)!.body).toMatchObject({ bases: { tasks: { a: theirs.updated_at } }, touched: { tasks: { a: ['priority'] } } });
    expect(await getRepository().pendingRows()).toEqual([]);
  });

  it('a merge from the version a lost reply stored names as touched only what differs from it, not what that push decided', async () => {
    await useSyncStore.getState().enqueueTask(high, base);
    server.onPush = () => 'network';
    await expect(useSyncStore.getState().push()).rejects.toThrow();
    await useSyncStore.getState().enqueueTask({ ...high, content: 'mine', updated_at: 4000 }, high);
    // The retry meets my stored high, unchanged since: only the content is news.
    server.onPush = () => ({
      status: 200,
      data: { data: { ...emptyLists(), tasks: [high], yours: { tasks: { a: 2000 } }, changed: { tasks: { a: { since: 2000, fields: [] } } } } },
    });
    await useSyncStore.getState().push();
    const [row] = await getRepository().pendingRows();
    expect(row.base).toEqual(high);
    expect(row.record).toMatchObject({ priority: 'high', content: 'mine' });
    expect(row.touched).toEqual(['content']);
  });

  it('nothing is pushed again where the server lists the field as changed too', async () => {
    await useSyncStore.getState().enqueueTask(high, base);
    await useSyncStore.getState().enqueueTask(low, high);
    const theirs = testTask('a', { priority: 'low', content: 'theirs', updated_at: 1500 });
    server.onPush = () => ({
      status: 200,
      data: { data: { ...emptyLists(), tasks: [theirs], changed: { tasks: { a: { since: 1000, fields: ['content', 'priority'] } } } } },
    });
    await useSyncStore.getState().push();
    expect(await getRepository().pendingRows()).toEqual([]);
    expect(await getDatabase().tasks.get('a')).toEqual(theirs);
  });
});

describe('an edit made from the shown copy while a server version is being filed', () => {
  const shown = () => tasksShown().find((t) => t.id === 'a')!;

  /** Holds the filing of `entity` after its transaction, before the store is told; returns the release. */
  function holdAfterFiling(entity: EntityKind = 'task'): { filed: Promise<void>; release: () => void } {
    const repo = getRepository();
    const file = repo.applyServerVersions.bind(repo);
    let filedNow!: () => void;
    let release!: () => void;
    const filed = new Promise<void>((r) => (filedNow = r));
    const released = new Promise<void>((r) => (release = r));
    const spy = vi.spyOn(repo, 'applyServerVersions').mockImplementation(async (...args) => {
      const taken = await file(...args);
      if (args[0] === entity && args[1].length > 0) {
        filedNow();
        await released;
      }
      return taken;
    });
    onTestFinished(() => spy.mockRestore());
    return { filed, release };
  }

  it.each([
    ['a pull', 'pull' as const],
    ["a push's reply", 'push' as const],
  ])('%s: the edit is made on top of the filed version, and nothing of either is lost', async (_name, exchange) => {
    const open = testTask('a', { priority: 'low' });
    await getRepository().putTasks([open]);
    useTaskStore.getState().applyRecords([open]);
    // Another device renamed the task; this one (for the push) had raised its priority.
    const theirs = testTask('a', { priority: 'low', content: 'theirs', updated_at: 1500 });
    if (exchange === 'pull') {
      server.onPull = () => ({ status: 200, data: { data: { ...emptyLists(), tasks: [theirs], server_time: 5000 } } });
    } else {
      await useTaskStore.getState().updateTask(shown(), { priority: 'high' });
      server.onPush = () => ({
        status: 200,
        data: { data: { ...emptyLists(), tasks: [theirs], changed: { tasks: { a: { since: 1000, fields: ['content'] } } } } },
      });
    }
    const { filed, release } = holdAfterFiling();
    const running = exchange === 'pull' ? useSyncStore.getState().pull() : useSyncStore.getState().push();
    await filed;
    const editing = useTaskStore.getState().updateTask(shown(), { time: '09:00' });
    release();
    await editing;
    await running;

    const expected = { content: 'theirs', time: '09:00', priority: exchange === 'pull' ? 'low' : 'high' };
    expect(await getDatabase().tasks.get('a')).toMatchObject(expected);
    const [row] = await getRepository().pendingRows();
    expect(row.record).toMatchObject(expected);
    expect(shown()).toEqual(row.record);
    expect(row.touched).toEqual(expect.not.arrayContaining(['content']));

    server.onPush = (batch) => ({ status: 200, data: { data: batch } });
    await useSyncStore.getState().push();
    expect((pushes().at(-1)!.body as SyncLists).tasks).toMatchObject([expected]);
  });

  it("an edit of a record another device deleted meanwhile is put to the user as a conflict, the deletion kept meanwhile", async () => {
    const open = testTask('a');
    await getRepository().putTasks([open]);
    useTaskStore.getState().applyRecords([open]);
    const deleted = { ...open, deleted_at: 1500, updated_at: 1500 };
    server.onPull = () => ({ status: 200, data: { data: { ...emptyLists(), tasks: [deleted], server_time: 5000 } } });
    const { filed, release } = holdAfterFiling();
    const running = useSyncStore.getState().pull();
    await filed;
    const editing = useTaskStore.getState().updateTask(shown(), { time: '09:00' });
    release();
    await editing;
    await running;

    // The push names the live copy the edit was made from, so the server (holding the deletion)
    // answers with its version instead of taking the edit.
    server.onPush = () => ({ status: 200, data: { data: { ...emptyLists(), tasks: [deleted] } } });
    await useSyncStore.getState().push();
    expect((pushes().at(-1)!.body as { bases: Record<string, Record<string, number>> }).bases.tasks).toEqual({ a: open.updated_at });
    const [conflict] = useConflictStore.getState().list;
    expect(conflict.fields).toEqual([{ field: DELETE_FIELD, ours: '我修改了内容', theirs: '另一设备已删除' }]);
    expect(conflict.ours).toMatchObject({ time: '09:00' });
    expect(await getDatabase().tasks.get('a')).toEqual(deleted);
    expect(tasksShown()).toEqual([]);
    expect(await getRepository().pendingRows()).toEqual([]);
  });

  it("a deletion made from the shown copy while another device's edit of it is filed is put to the user as a conflict", async () => {
    const open = testTask('a');
    await getRepository().putTasks([open]);
    useTaskStore.getState().applyRecords([open]);
    const theirs = { ...open, content: 'theirs', updated_at: 1500 };
    server.onPull = () => ({ status: 200, data: { data: { ...emptyLists(), tasks: [theirs], server_time: 5000 } } });
    const { filed, release } = holdAfterFiling();
    const running = useSyncStore.getState().pull();
    await filed;
    const deleting = useTaskStore.getState().deleteMany([shown()]);
    release();
    await deleting;
    await running;

    // The push names the live copy the deletion was made from, so the server (holding the
    // other edit) answers with its version instead of taking the deletion.
    server.onPush = () => ({ status: 200, data: { data: { ...emptyLists(), tasks: [theirs] } } });
    await useSyncStore.getState().push();
    expect((pushes().at(-1)!.body as { bases: Record<string, Record<string, number>> }).bases.tasks).toEqual({ a: open.updated_at });
    const [conflict] = useConflictStore.getState().list;
    expect(conflict.fields).toEqual([{ field: DELETE_FIELD, ours: '我已删除', theirs: '另一设备修改了内容' }]);
    expect(conflict.theirs).toMatchObject({ content: 'theirs' });
    expect(await getDatabase().tasks.get('a')).toEqual(theirs);
    expect(tasksShown()).toEqual([theirs]);
    expect(await getRepository().pendingRows()).toEqual([]);
  });

  // Another device checked in a day / recorded a round; this one does the same from its shown copy.
  const DAY = '2025-03-01';
  const habit = testHabit('h', { records: { '2025-02-27': 1 } });
  const focus = testFocus('f', { date: DAY, sessions: [{ s: 1000, m: 25, t: null }] });
  const races = [
    {
      name: 'a day checked in here joins the day checked in elsewhere',
      entity: 'habit' as const,
      held: habit,
      theirs: { ...habit, records: { '2025-02-27': 1, '2025-02-28': 1 }, updated_at: 1500 },
      edit: () => useHabitStore.getState().toggle('h', DAY),
      shown: () => useHabitStore.getState().habits.find((h) => h.id === 'h'),
      expected: { records: { '2025-02-27': 1, '2025-02-28': 1, [DAY]: 1 } },
    },
    {
      // Check-ins join as the merge joins them: a day the other version still has stays.
      name: 'a day unchecked here that the filed version still has stays checked in',
      entity: 'habit' as const,
      held: habit,
      theirs: { ...habit, records: { '2025-02-27': 1, '2025-02-28': 1 }, updated_at: 1500 },
      edit: () => useHabitStore.getState().toggle('h', '2025-02-27'),
      shown: () => useHabitStore.getState().habits.find((h) => h.id === 'h'),
      expected: { records: { '2025-02-27': 1, '2025-02-28': 1 } },
    },
    {
      name: 'a round recorded here is appended after the round recorded elsewhere',
      entity: 'focus' as const,
      held: focus,
      theirs: { ...focus, sessions: [...focus.sessions, { s: 2000, m: 30, t: null }], updated_at: 1500 },
      edit: () => useFocusStore.getState().appendSession(DAY, { s: 3000, m: 25, t: null }),
      shown: () => useFocusStore.getState().byDate[DAY]?.find((r) => r.id === 'f'),
      expected: { sessions: [{ s: 1000, m: 25, t: null }, { s: 2000, m: 30, t: null }, { s: 3000, m: 25, t: null }] },
    },
  ];
  it.each(races.map((race) => [race.name, race] as const))('%s, while a pull files it', async (_name, race) => {
    const { entity, held, theirs, edit, shown, expected } = race;
    useHabitStore.getState().reset();
    useFocusStore.getState().reset();
    const repo = getRepository();
    await (entity === 'habit' ? repo.putHabits([held as HabitRecord]) : repo.putFocuses([held as FocusRecord]));
    (entity === 'habit' ? useHabitStore : useFocusStore).getState().applyRecords([held as never]);
    const wire = entity === 'habit' ? 'habits' : 'focus_sessions';
    server.onPull = () => ({ status: 200, data: { data: { ...emptyLists(), [wire]: [theirs], server_time: 5000 } } });
    const { filed, release } = holdAfterFiling(entity);
    const running = useSyncStore.getState().pull();
    await filed;
    const editing = edit();
    release();
    await editing;
    await running;

    const table = entity === 'habit' ? getDatabase().habits : getDatabase().focusSessions;
    expect(await table.get(held.id)).toMatchObject(expected);
    const [row] = await repo.pendingRows();
    expect(row.record).toMatchObject(expected);
    expect(shown()).toEqual(row.record);

    server.onPush = (batch) => ({ status: 200, data: { data: batch } });
    await useSyncStore.getState().push();
    expect((pushes().at(-1)!.body as SyncLists)[wire]).toMatchObject([expected]);
  });
});

describe('pull', () => {
  it('skips records still queued and stores and shows the rest; tombstones leave the store but stay in the table', async () => {
    const repo = getRepository();
    await useSyncStore.getState().enqueueTask(testTask('queued', { content: 'local' }));
    useTaskStore.getState().applyRecords([testTask('gone')]);
    await repo.putTasks([testTask('gone')]);
    server.onPull = (since) => ({
      status: 200,
      data: {
        data: {
          ...emptyLists(),
          tasks: [
            testTask('queued', { content: 'server', updated_at: 999 }),
            testTask('fresh'),
            testTask('gone', { deleted_at: 1500, updated_at: 1500 }),
          ],
          server_time: 7000 + since,
        },
      },
    });
    await useSyncStore.getState().pull();
    expect((await getDatabase().tasks.get('queued'))?.content).toBe('local');
    expect(tasksShown().find((t) => t.id === 'queued')?.content).toBe('local');
    expect(tasksShown().map((t) => t.id).sort()).toEqual(['fresh', 'queued']);
    expect((await getDatabase().tasks.get('gone'))?.deleted_at).toBe(1500);
    expect(useSyncStore.getState().lastSyncAt).toBe(7000);
    await useSyncStore.getState().pull();
    expect(pulls().map((p) => p.body)).toEqual([{ since: 0 }, { since: 7000 }]);
  });

  it.each<[string, Partial<Record<WireArrayKey | 'server_time', unknown>>]>([
    ['a missing list', { habits: undefined }],
    ['no server time', { server_time: undefined }],
  ])('a reply with %s fails the sync and schedules a retry', async (_n, damage) => {
    server.onPull = () => ({ status: 200, data: { data: { ...emptyLists(), server_time: 1, ...damage } } });
    await expect(useSyncStore.getState().sync()).rejects.toThrow();
    expect(currentBackoffMs()).toBe(10_000);
    expect(useSyncStore.getState().lastSyncAt).toBe(0);
  });
});

// The device kept its share state apart from the pull: a pull that carried a workspace shared
// again (accepted on another device) was refused as ended, its cursor saved past it for good.
describe('a pull and the share state', () => {
  const family = (id: string) => testTask(id, { sub_account_id: 'family' });
  const pullOf = (stamp: string) => () => ({
    status: 200,
    data: { data: { ...emptyLists(), tasks: [family('t1'), family('t2'), testTask('mine')], server_time: 8000, stamps: { workspaces: stamp, class_config: 0 } } },
  });
  afterEach(() => registerShareFollower(null));

  it.each([
    ['brought up to date first: shared again, the workspace is filed, and the cursor moves', true, ['mine', 't1', 't2'], 8000],
    ["that could not be brought up to date: the cursor stays before the workspace's versions, the rest filed", false, ['mine'], 0],
  ] as const)('%s', async (_case, followed, shown, cursor) => {
    const repo = getRepository();
    await repo.fileShareLook('u1', { active: ['family'], stamp: 's1' });
    await repo.fileShareLook('u1', { active: [], stamp: 's1' });
    const stamps: Array<string | null> = [];
    registerShareFollower(async (stamp) => {
      stamps.push(stamp);
      if (!followed) return false;
      await repo.fileShareLook('u1', { active: ['family'], stamp: stamp! });
      return true;
    });
    server.onPull = pullOf('s2');
    const synced = useSyncStore.getState().sync();
    if (followed) await synced;
    else await expect(synced).rejects.toThrow('共享状态未能更新');
    expect(stamps).toEqual(['s2']);
    expect(tasksShown().map((t) => t.id).sort()).toEqual(shown);
    expect((await repo.allTasks()).map((t) => t.id).sort()).toEqual(shown);
    expect(useSyncStore.getState().lastSyncAt).toBe(cursor);
  });

  it("holding its cursor, still counts the push's refusals: refused three syncs in a row, the banner says the push will be retried", async () => {
    const repo = getRepository();
    await repo.fileShareLook('u1', { active: ['family'], stamp: 's1' });
    await repo.fileShareLook('u1', { active: [], stamp: 's1' });
    registerShareFollower(async () => false);
    server.onPull = pullOf('s2');
    await repo.saveEdits('task', [{ record: testTask('a') }] as never);
    server.onPush = () => envelope(503, 'BUSY', '服务器繁忙，请稍后重试');
    for (let attempt = 1; attempt <= 3; attempt++) await expect(useSyncStore.getState().sync()).rejects.toThrow('共享状态未能更新');
    expect(useSyncStore.getState().syncReason).toBe('同步失败：服务器拒绝了上传（错误 503），部分修改尚未同步到云端，将稍后自动重试');
    expect(useSyncStore.getState().lastSyncAt).toBe(0);
  });

  // "Up to date" was the answer without a follower: a pull in the moment before the page shell
  // registered it moved the cursor past a workspace shared again, for good.
  it('with no follower registered, does not move its cursor past a workspace shared again', async () => {
    const repo = getRepository();
    await repo.fileShareLook('u1', { active: ['family'], stamp: 's1' });
    await repo.fileShareLook('u1', { active: [], stamp: 's1' });
    server.onPull = pullOf('s2');
    await expect(useSyncStore.getState().sync()).rejects.toThrow('共享状态未能更新');
    expect(useSyncStore.getState().lastSyncAt).toBe(0);
    expect(tasksShown().map((t) => t.id)).toEqual(['mine']);
  });

  it('refusing nothing, moves its cursor even where the share state could not be brought up to date', async () => {
    registerShareFollower(async () => false);
    server.onPull = pullOf('s2');
    await useSyncStore.getState().sync();
    expect(useSyncStore.getState().lastSyncAt).toBe(8000);
    expect(tasksShown().map((t) => t.id).sort()).toEqual(['mine', 't1', 't2']);
  });
});

// A look that kept failing was silent (its error set no reason), and a pull that held its cursor
// neither named its stamps to the lists kept outside the sync nor counted the push's refusals.
describe("the banner's notices", () => {
  const REFUSED = '同步失败：服务器拒绝了上传（错误 503），部分修改尚未同步到云端，将稍后自动重试';
  const BEHIND = '共享状态未能更新，部分记录留待下次同步';
  let looks: boolean;
  let pushTaken: boolean;
  beforeEach(async () => {
    const repo = getRepository();
    await repo.fileShareLook('u1', { active: ['family'], stamp: 's1' });
    await repo.fileShareLook('u1', { active: [], stamp: 's1' });
    looks = false;
    pushTaken = true;
    registerShareFollower(async () => looks && (await repo.fileShareLook('u1', { active: ['family'], stamp: 's2' })) !== null);
    server.onPush = (batch) => (pushTaken ? { status: 200, data: { data: batch } } : envelope(503, 'BUSY', '服务器繁忙，请稍后重试'));
    server.onPull = () => ({
      status: 200,
      data: { data: { ...emptyLists(), tasks: [testTask('t1', { sub_account_id: 'family' })], server_time: 8000, stamps: { workspaces: 's2', class_config: 7 } } },
    });
  });
  afterEach(() => registerShareFollower(null));

  const syncOnce = async () => {
    await useSyncStore.getState().sync().catch(() => {});
    return useSyncStore.getState().syncReason;
  };

  it('a pull held for the share state says so, still names its stamps, and the notice goes once a look works', async () => {
    expect(await syncOnce()).toBe(BEHIND);
    expect(useSyncStore.getState()).toMatchObject({ lastSyncAt: 0, listStamps: { workspaces: 's2', class_config: 7 } });
    looks = true;
    expect(await syncOnce()).toBeNull();
    expect(useSyncStore.getState().lastSyncAt).toBe(8000);
    expect(tasksShown().map((t) => t.id)).toEqual(['t1']);
  });

  it('the refused push first, then the share state, each going with its own cause; the server\'s refusal above both until logout', async () => {
    pushTaken = false;
    await useSyncStore.getState().enqueueTask(testTask('a'));
    // Counted while the pull holds its cursor.
    expect([await syncOnce(), await syncOnce(), await syncOnce()]).toEqual([BEHIND, BEHIND, REFUSED]);
    pushTaken = true;
    expect(await syncOnce()).toBe(BEHIND);
    pushTaken = false;
    await useSyncStore.getState().enqueueTask(testTask('b'));
    for (let i = 0; i < 3; i++) await syncOnce();
    looks = true;
    expect(await syncOnce()).toBe(REFUSED);
    pushTaken = true;
    expect(await syncOnce()).toBeNull();

    looks = false;
    await getRepository().fileShareLook('u1', { active: [], stamp: 's1' });
    expect(await syncOnce()).toBe(BEHIND);
    server.onPull = () => envelope(403, 'FORBIDDEN', '账户已被停用，请联系管理员');
    expect(await syncOnce()).toBe('请先验证邮箱或处理设备限制后再同步');
    server.onPull = () => ({ status: 200, data: { data: { ...emptyLists(), server_time: 9000 } } });
    expect(await syncOnce()).toBe('请先验证邮箱或处理设备限制后再同步');
    useSyncStore.getState().resetSession();
    expect(useSyncStore.getState().syncReason).toBeNull();
  });

  it('a text the push put there (records left out) gives way to no share-state notice', async () => {
    await getRepository().saveEdits('task', [{ record: { ...testTask('huge'), content: 'x'.repeat(PUSH_BODY_BYTES) } }] as never);
    expect(await syncOnce()).toBe('任务「xxxxxxxxxxxxxxxxxxxx…」内容过长（超过 256 KB），未能同步，仅保存在本设备');
    expect(await syncOnce()).toBe('任务「xxxxxxxxxxxxxxxxxxxx…」内容过长（超过 256 KB），未能同步，仅保存在本设备');
  });
});

describe('failures and retries', () => {
  it('backs off 10, 20, 40, 60, 60 s; "online" syncs at once and starts again from 10 s', async () => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'Date'] });
    ensureSnapshotSubscription();
    server.onPull = () => ({ status: 500, data: { message: 'down' } });
    await useSyncStore.getState().sync().catch(() => {});
    expect(pulls()).toHaveLength(1);
    for (const wait of [10_000, 20_000, 40_000, 60_000, 60_000]) {
      const before = pulls().length;
      await vi.advanceTimersByTimeAsync(wait - 1);
      await settle();
      expect(pulls()).toHaveLength(before);
      await vi.advanceTimersByTimeAsync(1);
      await settle();
      expect(pulls()).toHaveLength(before + 1);
    }
    // Back online: one sync at once; its failure waits 10 s, not the 60 s reached so far.
    window.dispatchEvent(new Event('online'));
    await settle();
    expect(pulls()).toHaveLength(7);
    expect(currentBackoffMs()).toBe(10_000);
  });

  it('"online" while a sync is failing runs one more at once when it ends, not after the back-off', async () => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'Date'] });
    ensureSnapshotSubscription();
    await useSyncStore.getState().enqueueTask(testTask('a'));
    // The push leaves while the connection is still down and fails only once it is back.
    let fail!: () => void;
    const failing = new Promise<void>((r) => (fail = r));
    server.onPush = async (batch) => {
      if (pushes().length === 1) {
        await failing;
        return 'network';
      }
      return { status: 200, data: { data: batch } };
    };
    const first = useSyncStore.getState().sync().catch(() => {});
    await settle();
    window.dispatchEvent(new Event('online'));
    fail();
    await first;
    await settle();
    await syncOver();
    expect(pushes()).toHaveLength(2);
    expect(await getRepository().pendingRows()).toEqual([]);
  });

  it('a piece the server refuses for the moment leaves its rows queued; the other pieces, the later chunks and the pull go on; refused three syncs in a row, the banner says why', async () => {
    const repo = getRepository();
    // Three pieces by size (tasks of 0.4 of a body each, two to a piece), then a chunk of small tasks.
    const big = (i: number) => ({ ...testTask(`big${i}`), content: 'x'.repeat(Math.floor(PUSH_BODY_BYTES * 0.4)) });
    await repo.saveEdits('task', [0, 1, 2, 3, 4].map((i) => ({ record: big(i) })) as never);
    await repo.saveEdits('task', Array.from({ length: 500 }, (_, i) => ({ record: testTask(`small${String(i).padStart(3, '0')}`) })) as never);
    server.onPush = (batch) => (batch.tasks.some((task) => task.id === 'big2') ? envelope(503, 'BUSY', '服务器繁忙，请稍后重试') : { status: 200, data: { data: batch } });
    for (let attempt = 1; attempt <= 3; attempt++) {
      await expect(useSyncStore.getState().sync()).rejects.toThrow();
      expect(useSyncStore.getState().syncReason).toBe(attempt < 3 ? null : '同步失败：服务器拒绝了上传（错误 503），部分修改尚未同步到云端，将稍后自动重试');
    }
    // Each sync: the pieces of the first chunk by size, then the rest of the queue, then the pull.
    const sizes = pushes().slice(0, 4).map((p) => (p.body as SyncLists).tasks.map((task) => task.id));
    expect(sizes).toEqual([['big0', 'big1'], ['big2', 'big3'], ['big4', ...Array.from({ length: 495 }, (_, i) => `small${String(i).padStart(3, '0')}`)], ['small495', 'small496', 'small497', 'small498', 'small499']]);
    for (const p of pushes()) expect(new TextEncoder().encode(JSON.stringify(p.body)).length).toBeLessThan(PUSH_BODY_BYTES + 1024);
    expect(pulls()).toHaveLength(3);
    expect((await repo.pendingRows()).map((row) => row.record.id).sort()).toEqual(['big2', 'big3']);
    // Once the server takes them, the banner goes.
    server.onPush = (batch) => ({ status: 200, data: { data: batch } });
    await useSyncStore.getState().sync();
    expect(useSyncStore.getState().syncReason).toBeNull();
    expect(await repo.pendingRows()).toEqual([]);
  });

  it('a piece the server cannot read is halved down to the record it refuses, which is left out with why once the server took an empty push and refused it alone again; nothing is retried', async () => {
    const repo = getRepository();
    await repo.saveEdits('task', ['a', 'b', 'bad', 'c', 'd'].map((id) => ({ record: testTask(id) })) as never);
    server.onPush = (batch) => (batch.tasks.some((task) => task.id === 'bad') ? envelope(400, 'VALIDATION', '请求数据层级过深') : { status: 200, data: { data: batch } });
    await useSyncStore.getState().sync();
    expect(pushes().map((p) => (p.body as SyncLists).tasks.map((task) => task.id))).toEqual([
      ['a', 'b', 'bad', 'c', 'd'],
      ['a', 'b', 'bad'],
      ['a', 'b'],
      ['bad'],
      // Whether the server takes a push at all at this moment, and the record alone once more.
      [],
      ['bad'],
      ['c', 'd'],
    ]);
    expect(useSyncStore.getState().syncReason).toBe('任务「bad」服务器无法读取这条记录（请求数据层级过深），未能同步，仅保存在本设备');
    expect(await repo.pendingRows()).toEqual([]);
    expect(currentBackoffMs()).toBe(5_000);
    // The next sync sends nothing again.
    await useSyncStore.getState().sync();
    expect(pushes()).toHaveLength(7);
  });

  // The answer table: what a push does with each error a piece may meet, from the server (its
  // envelope) or something in front of it (a page of its own). `bad` is in the first of two pieces
  // (two tasks of 0.4 of a body each to a piece).
  const HTML = '<html><body><h1>refused</h1></body></html>';
  it.each([
    [400, envelope(400, 'VALIDATION', '请求数据层级过深'), '服务器无法读取这条记录（请求数据层级过深），未能同步，仅保存在本设备'],
    [413, { status: 413, data: HTML }, '超过服务器或其前置代理的大小限制，未能同步，仅保存在本设备'],
    [409, envelope(409, 'CONFLICT', '记录冲突'), '服务器拒绝了这条记录（错误 409：记录冲突），未能同步，仅保存在本设备'],
    [422, { status: 422, data: HTML }, '服务器前的代理或防火墙拒绝了这条记录（错误 422），未能同步，仅保存在本设备'],
    [403, { status: 403, data: HTML }, '服务器前的代理或防火墙拒绝了这条记录（错误 403），未能同步，仅保存在本设备'],
    [403, { status: 403, data: '' }, '服务器前的代理或防火墙拒绝了这条记录（错误 403），未能同步，仅保存在本设备'],
    [404, { status: 404, data: { error: 'not found' } }, '服务器前的代理或防火墙拒绝了这条记录（错误 404），未能同步，仅保存在本设备'],
  ] as const)('%i for the piece holding one record (%j): split until it stands alone, left out with why, the rest stored, the pull run, nothing retried', async (_status, answer, reason) => {
    const repo = getRepository();
    const task = (id: string) => ({ ...testTask(id), content: `${id}${'x'.repeat(Math.floor(PUSH_BODY_BYTES * 0.4))}` });
    await repo.saveEdits('task', ['a', 'bad', 'c', 'd'].map((id) => ({ record: task(id) })) as never);
    server.onPush = (batch) => (batch.tasks.some((t) => t.id === 'bad') ? answer : { status: 200, data: { data: batch } });
    await useSyncStore.getState().sync();
    expect(pushes().map((p) => (p.body as SyncLists).tasks.map((t) => t.id))).toEqual([['a', 'bad'], ['a'], ['bad'], [], ['bad'], ['c', 'd']]);
    expect(useSyncStore.getState().syncReason).toBe(`任务「badxxxxxxxxxxxxxxxxx…」${reason}`);
    expect(useSyncStore.getState().syncReason).not.toContain('将稍后自动重试');
    expect(await repo.pendingRows()).toEqual([]);
    expect(pulls()).toHaveLength(1);
    expect(currentBackoffMs()).toBe(5_000);
  });

  it('a record whose body the server cannot read for its number of values alone is told as the rule book tells it', async () => {
    const repo = getRepository();
    await repo.saveEdits('task', [{ record: { ...testTask('many'), extra: new Array(MAX_RECORD_VALUES).fill(0) } }, { record: testTask('b') }] as never);
    server.onPush = (batch) => (batch.tasks.some((t) => t.id === 'many') ? envelope(400, 'VALIDATION', '请求数据的项数过多') : { status: 200, data: { data: batch } });
    await useSyncStore.getState().sync();
    expect(useSyncStore.getState().syncReason).toBe(`任务「many」数据项过多（超过 ${MAX_RECORD_VALUES} 项），未能同步，仅保存在本设备`);
  });

  it('a refusal of the record alone for a moment only: sent again once the server takes an empty push, and stored', async () => {
    const repo = getRepository();
    await repo.saveEdits('task', ['a', 'b'].map((id) => ({ record: testTask(id) })) as never);
    let refusals = 2;
    server.onPush = (batch) => (batch.tasks.length > 0 && refusals-- > 0 ? { status: 404, data: HTML } : { status: 200, data: { data: batch } });
    await useSyncStore.getState().sync();
    expect(pushes().map((p) => (p.body as SyncLists).tasks.map((t) => t.id))).toEqual([['a', 'b'], ['a'], [], ['a'], ['b']]);
    expect(await repo.pendingRows()).toEqual([]);
    expect(useSyncStore.getState().syncReason).toBeNull();
  });

  it.each([408, 429, 500, 503])('%i for a piece: its rows stay queued and are sent again after a growing pause; the rest is stored', async (status) => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'Date'] });
    const repo = getRepository();
    await repo.saveEdits('task', ['a', 'b'].map((id) => ({ record: testTask(id) })) as never);
    let refusals = 3;
    server.onPush = (batch) => (batch.tasks.some((t) => t.id === 'b') && refusals-- > 0 ? envelope(status, 'BUSY', '稍后再试') : { status: 200, data: { data: batch } });
    await expect(useSyncStore.getState().sync()).rejects.toThrow();
    expect(useSyncStore.getState().syncReason).toBeNull();
    expect((await repo.pendingRows()).map((row) => row.record.id)).toEqual(['a', 'b']);
    // Sent again by the engine alone, after 10 s, then 20 s: refused the third time, the banner says it retries.
    for (const [wait, pause] of [[10_000, 20_000], [20_000, 40_000]]) {
      await vi.advanceTimersByTimeAsync(wait);
      await settle();
      await syncOver();
      expect(currentBackoffMs()).toBe(pause);
    }
    expect(useSyncStore.getState().syncReason).toBe(`同步失败：服务器拒绝了上传（错误 ${status}），部分修改尚未同步到云端，将稍后自动重试`);
    await vi.advanceTimersByTimeAsync(40_000);
    await settle();
    await syncOver();
    expect(await repo.pendingRows()).toEqual([]);
    expect(useSyncStore.getState().syncReason).toBeNull();
    expect(pushes().filter((p) => (p.body as SyncLists).tasks.some((t) => t.id === 'b'))).toHaveLength(4);
  });

  it.each([
    [404, HTML, '服务器前的代理或防火墙拒绝了上传（错误 404）'],
    [405, '', '服务器前的代理或防火墙拒绝了上传（错误 405）'],
    [403, HTML, '服务器前的代理或防火墙拒绝了上传（错误 403）'],
  ] as const)('%i to every push, an empty one included, is no record\'s: nothing is left out, each sync pulls, and is retried with the status told', async (status, data, told) => {
    const repo = getRepository();
    await repo.saveEdits('task', ['a', 'b'].map((id) => ({ record: testTask(id) })) as never);
    server.onPush = () => ({ status, data });
    for (let attempt = 1; attempt <= 3; attempt++) await expect(useSyncStore.getState().sync()).rejects.toThrow();
    // Each sync: the piece, the record first in it alone, then the empty push that ends the sync's pushing.
    expect(pushes().map((p) => (p.body as SyncLists).tasks.map((t) => t.id))).toEqual([['a', 'b'], ['a'], [], ['a', 'b'], ['a'], [], ['a', 'b'], ['a'], []]);
    expect(pulls()).toHaveLength(3);
    expect((await repo.pendingRows()).map((row) => row.record.id)).toEqual(['a', 'b']);
    expect(useSyncStore.getState().syncReason).toBe(`同步失败：${told}，部分修改尚未同步到云端，将稍后自动重试`);
    expect(currentBackoffMs()).toBe(40_000);
  });

  it('a deploy: the run\'s first piece is taken, then every push is refused until it is over; each sync asks the server again, and nothing is left out', async () => {
    const repo = getRepository();
    const big = (i: number) => ({ ...testTask(`big${i}`), content: 'x'.repeat(Math.floor(PUSH_BODY_BYTES * 0.4)) });
    await repo.saveEdits('task', [0, 1, 2, 3, 4, 5].map((i) => ({ record: big(i) })) as never);
    let deploying = false;
    server.onPush = (batch) => {
      if (deploying) return { status: 404, data: HTML };
      deploying = pushes().length === 1;
      return { status: 200, data: { data: batch } };
    };
    await expect(useSyncStore.getState().sync()).rejects.toThrow();
    await expect(useSyncStore.getState().sync()).rejects.toThrow();
    // A few requests a sync, not two for each queued record.
    expect(pushes().map((p) => (p.body as SyncLists).tasks.map((t) => t.id))).toEqual([['big0', 'big1'], ['big2', 'big3'], ['big2'], [], ['big2', 'big3'], ['big2'], []]);
    expect(pulls()).toHaveLength(2);
    deploying = false;
    server.onPush = (batch) => ({ status: 200, data: { data: batch } });
    await useSyncStore.getState().sync();
    expect(await repo.pendingRows()).toEqual([]);
    expect(useSyncStore.getState().syncReason).toBeNull();
  });

  it('a firewall refusing one record: the others and the pull go on, and the pull brings another device\'s change', async () => {
    const repo = getRepository();
    await repo.saveEdits('task', ['a', 'matched', 'c'].map((id) => ({ record: testTask(id) })) as never);
    server.onPush = (batch) => (batch.tasks.some((t) => t.id === 'matched') ? { status: 403, data: HTML } : { status: 200, data: { data: batch } });
    server.onPull = () => ({ status: 200, data: { data: { ...emptyLists(), tasks: [testTask('from-elsewhere')], server_time: 6000 } } });
    await useSyncStore.getState().sync();
    expect(tasksShown().map((t) => t.id).sort()).toEqual(['a', 'c', 'from-elsewhere']);
    // Kept on this device only.
    expect((await repo.allTasks()).map((t) => t.id).sort()).toEqual(['a', 'c', 'from-elsewhere', 'matched']);
    expect(await repo.pendingRows()).toEqual([]);
    expect(useSyncStore.getState().syncReason).toBe('任务「matched」服务器前的代理或防火墙拒绝了这条记录（错误 403），未能同步，仅保存在本设备');
    expect(useSyncStore.getState().lastSyncAt).toBe(6000);
  });

  it('a row too large for any push body is left out here, named in the banner with why, and the rest is pushed', async () => {
    const repo = getRepository();
    await repo.saveEdits('task', [{ record: { ...testTask('huge'), content: 'x'.repeat(PUSH_BODY_BYTES) } }, { record: testTask('small') }] as never);
    await useSyncStore.getState().sync();
    expect(pushes().map((p) => (p.body as SyncLists).tasks.map((task) => task.id))).toEqual([['small']]);
    expect(useSyncStore.getState().syncReason).toBe('任务「xxxxxxxxxxxxxxxxxxxx…」内容过长（超过 256 KB），未能同步，仅保存在本设备');
    expect(await repo.pendingRows()).toEqual([]);
  });

  it("the server's own 403 sets the banner reason, keeps the rows queued, pulls nothing and never retries", async () => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'Date'] });
    await useSyncStore.getState().enqueueTask(testTask('a'));
    server.onPush = () => envelope(403, 'FORBIDDEN', '账户已被停用，请联系管理员');
    await useSyncStore.getState().sync();
    expect(useSyncStore.getState().syncReason).toBe('请先验证邮箱或处理设备限制后再同步');
    expect(useSyncStore.getState().syncing).toBe(false);
    // Only the change timer of the enqueue remains; it is the one further attempt.
    await vi.advanceTimersByTimeAsync(300_000);
    await settle();
    expect(pushes()).toHaveLength(2);
    expect(pulls()).toHaveLength(0);
    expect(await getRepository().pendingRows()).toHaveLength(1);
    expect(currentBackoffMs()).toBe(5_000);
  });

  it("the server's own 403 on the pull after a successful push keeps what the push did", async () => {
    await useSyncStore.getState().enqueueTask(testTask('a'));
    server.onPull = () => envelope(403, 'FORBIDDEN', '账户已被停用，请联系管理员');
    await useSyncStore.getState().sync();
    expect(await getRepository().pendingRows()).toEqual([]);
    expect(useSyncStore.getState().syncReason).toBe('请先验证邮箱或处理设备限制后再同步');
    expect(useSyncStore.getState().lastSyncAt).toBe(0);
  });

  it('a 403 on the pull from something in front of the server is retried with a growing pause and told by its status, never as the e-mail or the device', async () => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'Date'] });
    server.onPull = () => ({ status: 403, data: HTML });
    await expect(useSyncStore.getState().sync()).rejects.toThrow();
    for (const wait of [10_000, 20_000]) {
      await vi.advanceTimersByTimeAsync(wait);
      await settle();
      await syncOver();
    }
    expect(pulls()).toHaveLength(3);
    expect(currentBackoffMs()).toBe(40_000);
    expect(useSyncStore.getState().syncReason).toBe('同步失败：服务器前的代理或防火墙拒绝了同步请求（错误 403），将稍后自动重试');
    server.onPull = () => ({ status: 200, data: { data: { ...emptyLists(), server_time: 5000 } } });
    await vi.advanceTimersByTimeAsync(40_000);
    await settle();
    await syncOver();
    expect(useSyncStore.getState().syncReason).toBeNull();
    expect(useSyncStore.getState().lastSyncAt).toBe(5000);
  });

  it('a sync asked for while one runs returns at once, and one more runs as soon as that one ends', async () => {
    await useSyncStore.getState().enqueueTask(testTask('a'));
    let release!: () => void;
    const gate = new Promise<void>((r) => (release = r));
    server.onPush = async (batch) => {
      await gate;
      return { status: 200, data: { data: batch } };
    };
    const first = useSyncStore.getState().sync();
    await settle();
    // Asked for while the push is out (another device's change announced, say): the running
    // sync may pull before that change is stored, so the next one must not wait for a timer.
    await useSyncStore.getState().sync();
    expect(pulls()).toHaveLength(0);
    release();
    await first;
    await settle();
    await syncOver();
    // The row went once; the sync that followed pulled again and had nothing to push.
    expect([pushes().length, pulls().length]).toEqual([1, 2]);
  });
});

describe('one exchange at a time', () => {
  /** Holds every push at the server until released; counts how many were in flight at once. */
  function holdPushes() {
    let release!: () => void;
    const gate = new Promise<void>((r) => (release = r));
    const seenAtOnce = { now: 0, most: 0 };
    server.onPush = async (batch) => {
      seenAtOnce.most = Math.max(seenAtOnce.most, ++seenAtOnce.now);
      await gate;
      seenAtOnce.now--;
      return { status: 200, data: { data: batch } };
    };
    return { release, seenAtOnce };
  }

  it.each([
    ['push', () => useSyncStore.getState().push()],
    ['pull', () => useSyncStore.getState().pull()],
  ])('an explicit %s waits for the sync under way, then runs', async (name, ask) => {
    await useSyncStore.getState().enqueueTask(testTask('a'));
    const { release, seenAtOnce } = holdPushes();
    const running = useSyncStore.getState().sync();
    await settle();
    // Edited while the push is in flight: the explicit push sends the new version afterwards.
    await useSyncStore.getState().enqueueTask(testTask('a', { content: 'again', updated_at: 200 }), testTask('a'));
    const asked = ask();
    await settle();
    expect([pushes().length, pulls().length]).toEqual([1, 0]);
    release();
    await Promise.all([running, asked]);
    expect(seenAtOnce.most).toBe(1);
    expect(pushes().map((p) => (p.body as SyncLists).tasks.map((t) => t.content))).toEqual(
      name === 'push' ? [['a'], ['again']] : [['a']],
    );
    expect(pulls()).toHaveLength(name === 'pull' ? 2 : 1);
  });

  it('a sync asked for during an explicit push follows it', async () => {
    await useSyncStore.getState().enqueueTask(testTask('a'));
    const { release, seenAtOnce } = holdPushes();
    const pushing = useSyncStore.getState().push();
    await settle();
    const syncing = useSyncStore.getState().sync();
    await settle();
    expect([pushes().length, pulls().length]).toEqual([1, 0]);
    release();
    await Promise.all([pushing, syncing]);
    expect(seenAtOnce.most).toBe(1);
    // The row went with the first push; the sync only pulls.
    expect([pushes().length, pulls().length]).toEqual([1, 1]);
  });

  it('the change timer firing while a bulk action queues waits for the bulk to end, then pushes every row once', async () => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'Date'] });
    await useSyncStore.getState().enqueueTask(testTask('first'));
    // The bulk's second batch waits until let go, long after the timer is due.
    const repo = getRepository();
    const saveEdits = repo.saveEdits.bind(repo);
    let letGo!: () => void;
    const held = new Promise<void>((r) => (letGo = r));
    const spy = vi.spyOn(repo, 'saveEdits').mockImplementation(async (entity, edits) => {
      if (spy.mock.calls.length === 2) await held;
      return saveEdits(entity, edits);
    });
    onTestFinished(() => spy.mockRestore());
    const edits = Array.from({ length: BULK_BATCH_SIZE + 1 }, (_, i) => ({ record: testTask(`b${String(i).padStart(4, '0')}`) as unknown as MergeRecord }));
    const bulk = useSyncStore.getState().enqueueMany('task', edits);
    await vi.advanceTimersByTimeAsync(10_000);
    await settle();
    expect(seen).toHaveLength(0);
    letGo();
    await bulk;
    // The held sync started as the bulk ended.
    expect(useSyncStore.getState().syncing).toBe(true);
    await syncOver();
    const pushed = pushes().flatMap((p) => (p.body as SyncLists).tasks.map((t) => t.id));
    expect(pushed).toHaveLength(BULK_BATCH_SIZE + 2);
    expect(new Set(pushed).size).toBe(pushed.length);
    expect(pulls()).toHaveLength(1);
    expect(await repo.pendingRows()).toEqual([]);
  });
});

describe('group commit', () => {
  /** Every write transaction of local edits: the kinds and records each one held. */
  function watchCommits() {
    const repo = getRepository();
    const commit = repo.saveEditGroups.bind(repo);
    const spy = vi.spyOn(repo, 'saveEditGroups').mockImplementation((groups) => commit(groups));
    onTestFinished(() => spy.mockRestore());
    return () => spy.mock.calls.map(([groups]) => groups.flatMap((g) => g.edits.map((e) => `${g.entity}:${editId(e)}`)));
  }

  it('edits handed over in one tick are one transaction; each caller resolves once it has committed', async () => {
    const commits = watchCommits();
    const sync = useSyncStore.getState();
    const settled: string[] = [];
    const edits = [
      sync.enqueueTask(testTask('a')).then(() => settled.push('a')),
      sync.enqueueNote({ id: 'n', title: 'note', content: '', pinned: false, updated_at: 5 } as never).then(() => settled.push('n')),
      sync.enqueueTask(testTask('b')).then(() => settled.push('b')),
    ];
    expect(settled).toEqual([]);
    await Promise.all(edits);
    expect(commits()).toEqual([['task:a', 'note:n', 'task:b']]);
    expect((await getRepository().pendingRows()).map((row) => row.key)).toEqual(['note:n', 'task:a', 'task:b']);
    expect(tasksShown().map((t) => t.id).sort()).toEqual(['a', 'b']);
  });

  it('edits handed over while a transaction commits are written together in the next one', async () => {
    const repo = getRepository();
    const commit = repo.saveEditGroups.bind(repo);
    let letGo!: () => void;
    const held = new Promise<void>((r) => (letGo = r));
    const spy = vi.spyOn(repo, 'saveEditGroups').mockImplementation(async (groups) => {
      if (spy.mock.calls.length === 1) await held;
      return commit(groups);
    });
    onTestFinished(() => spy.mockRestore());
    const sync = useSyncStore.getState();
    const first = sync.enqueueTask(testTask('a'));
    await settle(5);
    const later = [sync.enqueueTask(testTask('b')), sync.enqueueTask(testTask('c'))];
    await settle(5);
    letGo();
    await Promise.all([first, ...later]);
    expect(spy.mock.calls.map(([groups]) => groups.map((g) => editId(g.edits[0])))).toEqual([['a'], ['b', 'c']]);
  });

  it('a failed commit rejects every caller of the batch and writes none of it; rows queued before stay', async () => {
    const sync = useSyncStore.getState();
    const before = testTask('kept', { content: 'queued before', updated_at: 100 });
    await sync.enqueueTask(before);
    const snapshotsBefore = await getDatabase().snapshots.count();
    const outcomes = await Promise.allSettled([
      sync.enqueueTask(testTask('kept', { content: 'edited', updated_at: 200 }), before),
      sync.enqueueTask(testTask('new')),
      // A value the database cannot store fails the whole transaction.
      sync.enqueueNote({ id: 'bad', title: 'x', content: '', pinned: false, updated_at: 5, render: () => 0 } as never),
    ]);
    expect(outcomes.map((o) => o.status)).toEqual(['rejected', 'rejected', 'rejected']);
    const errors = outcomes.map((o) => (o as PromiseRejectedResult).reason);
    expect(new Set(errors).size).toBe(1);
    expect(await getDatabase().tasks.get('kept')).toEqual(before);
    expect(await getDatabase().tasks.get('new')).toBeUndefined();
    expect(await getDatabase().notes.get('bad')).toBeUndefined();
    expect(await getDatabase().snapshots.count()).toBe(snapshotsBefore);
    expect(await getRepository().pendingRows()).toEqual([expect.objectContaining({ key: 'task:kept', record: before })]);
    // The lane goes on: the next edit commits.
    await sync.enqueueTask(testTask('after'));
    expect((await getRepository().pendingRows()).map((row) => row.key)).toEqual(['task:after', 'task:kept']);
  });

  it('two edits of one record in one batch are made in the order handed over', async () => {
    const server0 = testTask('t', { content: 'server', updated_at: 100 });
    await getRepository().putTasks([server0]);
    const commits = watchCommits();
    const sync = useSyncStore.getState();
    const first = testTask('t', { content: 'first', priority: 'high', updated_at: 200 });
    const second = { ...first, content: 'second', updated_at: 300 };
    await Promise.all([sync.enqueueTask(first, server0), sync.enqueueTask(second, first)]);
    expect(commits()).toEqual([['task:t', 'task:t']]);
    expect(await getDatabase().tasks.get('t')).toEqual(second);
    expect(await getRepository().pendingRows()).toEqual([
      expect.objectContaining({ record: second, base: server0, touched: expect.arrayContaining(['content', 'priority']) }),
    ]);
    // The history keeps only the stored copy the batch replaced.
    expect((await getRepository().listSnapshots({ entity: 'task', recordId: 't' })).map((row) => row.snapshot)).toEqual([server0]);
    expect(tasksShown()).toEqual([second]);
  });

  it('an edit handed over just before a bulk deletion is written before it: the record stays deleted', async () => {
    const held = testTask('t', { updated_at: 100 });
    await getRepository().putTasks([held]);
    useTaskStore.getState().applyRecords([held]);
    const editing = useTaskStore.getState().updateTask(held, { content: 'edited' });
    const deleting = useTaskStore.getState().deleteMany(tasksShown());
    await Promise.all([editing, deleting]);
    expect((await getDatabase().tasks.get('t'))?.deleted_at).toEqual(expect.any(Number));
    expect(tasksShown()).toEqual([]);
  });
});

describe('a task completed and reopened on this device while the completion syncs', () => {
  /** The server holds push replies and pulls until told; pushes are echoed. */
  function holdServer() {
    const gates = { push: deferred(), pull: deferred() };
    server.onPush = async (batch) => {
      await gates.push.promise;
      return { status: 200, data: { data: batch } };
    };
    server.onPull = async () => {
      await gates.pull.promise;
      return { status: 200, data: { data: { ...emptyLists(), server_time: 5000 } } };
    };
    return gates;
  }

  function deferred() {
    let resolve!: () => void;
    const promise = new Promise<void>((r) => (resolve = r));
    return { promise, resolve };
  }

  const shownTask = () => tasksShown().find((t) => t.id === 'a')!;
  /** The swipe: toggles the row's task as the list shows it. */
  const swipe = () => useTaskStore.getState().completeMany([shownTask()], !shownTask().completed);

  /** Where the reopen happens, given the held server and the sync under way. */
  type Moment = (gates: ReturnType<typeof holdServer>, swipeAgain: () => Promise<void>) => Promise<void>;
  const whilePushInFlight: Moment = async (gates, swipeAgain) => {
    await swipeAgain();
    gates.push.resolve();
    gates.pull.resolve();
  };
  const afterReplyBeforePull: Moment = async (gates, swipeAgain) => {
    gates.push.resolve();
    await vi.waitFor(() => expect(pulls()).toHaveLength(1));
    await swipeAgain();
    gates.pull.resolve();
  };
  const whileReplyIsFiled: Moment = async (gates, swipeAgain) => {
    // Held after the reply's versions are written, before the page is told of them.
    const repo = getRepository();
    const clear = repo.clearPendingIfUnchanged.bind(repo);
    const filed = deferred();
    const resume = deferred();
    const spy = vi.spyOn(repo, 'clearPendingIfUnchanged').mockImplementation(async (entity, sent) => {
      filed.resolve();
      await resume.promise;
      return clear(entity, sent);
    });
    onTestFinished(() => spy.mockRestore());
    gates.push.resolve();
    await filed.promise;
    const reopened = swipeAgain();
    resume.resolve();
    await reopened;
    gates.pull.resolve();
  };

  it.each<[string, Moment, 'call' | 'timer']>([
    ['while the push is in flight', whilePushInFlight, 'call'],
    ['after the push reply, before the pull', afterReplyBeforePull, 'call'],
    ['while the push reply is being filed', whileReplyIsFiled, 'call'],
    ['while the push the change timer started is in flight', whilePushInFlight, 'timer'],
    ["while the reply of the change timer's push is being filed", whileReplyIsFiled, 'timer'],
  ])('reopened %s: the reopen stands and is pushed next', async (_name, moment, start) => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'Date'] });
    vi.setSystemTime(10_000);
    const open = testTask('a');
    await getRepository().putTasks([open]);
    useTaskStore.getState().applyRecords([open]);
    await swipe();
    const gates = holdServer();
    let running: Promise<void>;
    if (start === 'call') running = useSyncStore.getState().sync();
    else {
      await vi.advanceTimersByTimeAsync(3_000);
      running = syncOver();
    }
    await vi.waitFor(() => expect(pushes()).toHaveLength(1));
    vi.setSystemTime(20_000);
    await moment(gates, swipe);
    await running;
    await syncOver();

    expect(shownTask().completed).toBe(false);
    expect((await getDatabase().tasks.get('a'))?.completed).toBe(false);
    const rows = await getRepository().pendingRows();
    expect(rows.map((row) => (row.record as TaskRecord).completed)).toEqual([false]);
    expect(useConflictStore.getState().list).toEqual([]);

    // The next sync (the change timer's) pushes the reopen, and everything agrees after.
    server.onPush = (batch) => ({ status: 200, data: { data: batch } });
    server.onPull = () => ({ status: 200, data: { data: { ...emptyLists(), server_time: 6000 } } });
    await vi.advanceTimersByTimeAsync(3_000);
    await syncOver();
    expect((pushes().at(-1)!.body as SyncLists).tasks.map((t) => [t.id, t.completed])).toEqual([['a', false]]);
    expect(await getRepository().pendingRows()).toEqual([]);
    expect(shownTask().completed).toBe(false);
    expect((await getDatabase().tasks.get('a'))?.completed).toBe(false);
    expect(useConflictStore.getState().list).toEqual([]);
  });
});

describe('who may sync', () => {
  it('logout cancels the pending change timer and no sync runs while logged out', async () => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'Date'] });
    await useSyncStore.getState().enqueueTask(testTask('a'));
    logoutAndReset();
    await vi.advanceTimersByTimeAsync(120_000);
    await useSyncStore.getState().sync();
    await settle();
    expect(seen).toHaveLength(0);
    expect(await getRepository().pendingRows()).toHaveLength(1);
  });

  it('no sync for a user other than the hydrated one, until that user is hydrated', async () => {
    await hydrate('u1');
    await useSyncStore.getState().enqueueTask(testTask('a'));
    useAuthStore.getState().loginWithTokens({
      user_id: 'u2', username: 'bob', role: 'user', device_id: 'd1', access_token: 'b', refresh_token: 'r2',
    });
    await useSyncStore.getState().sync();
    expect(seen).toHaveLength(0);
    await hydrate('u2');
    expect(await getRepository().pendingRows()).toEqual([]);
    await useSyncStore.getState().sync();
    expect(pulls()).toHaveLength(1);
    expect(pulls()[0].authorization).toBe('Bearer b');
  });

  it.each([
    ['a later step fails: the tables are already the new user\'s, so sync may run', 'allHabits' as const, 1],
    ['wiping the previous user\'s tables fails: no sync', 'clearAll' as const, 0],
  ])('a failed start-up load: %s', async (_case, failing, pullsAfter) => {
    await hydrate('u1');
    useAuthStore.getState().loginWithTokens({
      user_id: 'u2', username: 'bob', role: 'user', device_id: 'd1', access_token: 'b', refresh_token: 'r2',
    });
    const spy = vi.spyOn(getRepository(), failing).mockRejectedValueOnce(new Error('disk gone'));
    onTestFinished(() => spy.mockRestore());
    await expect(hydrate('u2')).rejects.toThrow('disk gone');
    await useSyncStore.getState().sync();
    expect(pulls()).toHaveLength(pullsAfter);
  });

  it('a logout while a push is in flight stops the sync without a retry', async () => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'Date'] });
    await useSyncStore.getState().enqueueTask(testTask('a'));
    let release!: () => void;
    const gate = new Promise<void>((r) => (release = r));
    server.onPush = async (batch) => {
      await gate;
      return { status: 200, data: { data: batch } };
    };
    const running = useSyncStore.getState().sync();
    await settle();
    logoutAndReset();
    release();
    await running;
    await vi.advanceTimersByTimeAsync(120_000);
    await settle();
    expect(pushes()).toHaveLength(1);
    expect(pulls()).toHaveLength(0);
  });
});

describe('restores', () => {
  it('applyRestoredFromServer writes and shows the record but queues nothing and starts no timer', async () => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'Date'] });
    await useSyncStore.getState().applyRestoredFromServer('task', testTask('a') as unknown as MergeRecord);
    expect(await getDatabase().tasks.get('a')).toEqual(testTask('a'));
    expect(tasksShown().map((t) => t.id)).toEqual(['a']);
    expect(await getRepository().pendingRows()).toEqual([]);
    await vi.advanceTimersByTimeAsync(10_000);
    await settle();
    expect(seen).toHaveLength(0);
  });

  it('restoreFromSnapshot brings a tombstone back alive with a new stamp and queues it', async () => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'Date'] });
    vi.setSystemTime(50_000);
    await useSyncStore.getState().restoreFromSnapshot('task', testTask('a', { deleted_at: 400, updated_at: 400 }) as unknown as MergeRecord);
    const [row] = await getRepository().pendingRows();
    expect(row.record).toMatchObject({ id: 'a', deleted_at: null, updated_at: 50_000 });
    expect(row.base).toBeNull();
    expect(tasksShown().map((t) => t.id)).toEqual(['a']);
  });

  it('"mine" on a focus conflict is stored and queued as a focus record', async () => {
    const focus = testFocus('f', { date: '2025-01-01', updated_at: 1 }) as unknown as MergeRecord;
    const theirs = { ...focus, date: '2025-01-02', updated_at: 2 };
    await getRepository().putRecords('focus', [theirs as never]);
    useConflictStore.getState().push({
      id: 'focus:f', entity: 'focus', recordId: 'f', summary: '2025-01-02', ours: focus, theirs, merged: theirs, base: null,
      fields: [{ field: 'date', ours: '2025-01-01', theirs: '2025-01-02' }],
    });
    await useConflictStore.getState().resolve('focus:f', 'mine');
    const [row] = await getRepository().pendingRows();
    expect([row.key, (row.record as FocusRecord).date]).toEqual(['focus:f', '2025-01-01']);
  });
});
