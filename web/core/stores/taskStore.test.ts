import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { TaskRecord } from '../db/types';
import { getDatabase } from '../db/database';
import { getRepository } from '../db/repository';
import { resetLocalDatabase, slowAnswer } from '../db/testing';
import { BULK_BATCH_SIZE, markHydrated, resetEngineForTests, useSyncStore } from '../sync/engine';
import { applyToStore } from '../sync/registry';
import { useAuthStore } from './authStore';
import { setWorkspaceSelection } from './recordFamily';
import { testTask } from '../testing/records';
import { normalizeTags, useTaskStore } from './taskStore';

// Fake the clocks the stores and the change timer use, but not setImmediate, on
// which the in-memory IndexedDB schedules its work.
const clock = { toFake: ['setTimeout', 'clearTimeout', 'setInterval', 'clearInterval', 'Date'] as const };

function held(): TaskRecord[] {
  return Object.values(useTaskStore.getState().tasksByDate).flat();
}

async function queued(): Promise<Array<{ key: string; record: unknown; base: unknown }>> {
  return getRepository().pendingRows();
}

beforeEach(async () => {
  vi.useFakeTimers({ toFake: [...clock.toFake] });
  vi.setSystemTime(new Date(2025, 2, 10, 9, 0, 0));
  await resetLocalDatabase();
  useTaskStore.getState().reset();
  resetEngineForTests();
  // Logged in and hydrated: only then does a change start the sync timer.
  useAuthStore.setState({ userId: 'u1', accessToken: 'token' });
  markHydrated('u1');
  setWorkspaceSelection(() => 'all');
});

afterEach(() => {
  vi.clearAllTimers();
  vi.useRealTimers();
});

describe('creating a task', () => {
  it('fills the defaults, stores and queues it, and schedules one sync', async () => {
    const created = await useTaskStore.getState().createTask('2025-03-10', '买菜');
    expect(Object.keys(created)).toEqual([
      'id', 'user_id', 'date', 'content', 'completed', 'sort_order', 'postpone_count',
      'recurrence', 'count', 'finished', 'priority', 'time', 'subtasks', 'tags',
      'sub_account_id', 'created_at', 'updated_at',
    ]);
    expect(created).toMatchObject({
      user_id: 'u1', date: '2025-03-10', content: '买菜', completed: false, sort_order: 0,
      postpone_count: 0, recurrence: '', count: null, finished: false, priority: '', time: '',
      subtasks: [], tags: [], sub_account_id: null,
    });
    expect(created.created_at).toBe(Date.now());
    expect(created.updated_at).toBe(created.created_at);
    expect('deleted_at' in created).toBe(false);

    expect(useTaskStore.getState().tasksByDate['2025-03-10']).toEqual([created]);
    expect(await getRepository().allTasks()).toEqual([expect.objectContaining({ id: created.id })]);
    const rows = await queued();
    expect(rows).toEqual([expect.objectContaining({ key: `task:${created.id}`, base: null })]);
    expect(vi.getTimerCount()).toBe(1);
  });

  it.each([
    ['all', null],
    ['ws-7', 'ws-7'],
  ])('stamps the selected workspace (%s)', async (selection, expected) => {
    setWorkspaceSelection(() => selection);
    const created = await useTaskStore.getState().createTask('2025-03-10', 'x', {
      priority: 'high', time: '08:30', recurrence: 'daily', count: 3, tags: [' 工作 ', '工作'],
    });
    expect(created).toMatchObject({
      sub_account_id: expected, priority: 'high', time: '08:30', recurrence: 'daily', count: 3,
      tags: ['工作'],
    });
  });

  it('stamps "" as owner when logged out', async () => {
    useAuthStore.setState({ userId: null });
    expect((await useTaskStore.getState().createTask('2025-03-10', 'x')).user_id).toBe('');
  });
});

describe('normalizeTags', () => {
  it.each<[string, Array<string | null | undefined> | null | undefined, string[]]>([
    ['absent', undefined, []],
    ['empty', [], []],
    [
      'trims, cuts to ten code points before the duplicate test, stops at five',
      [' 旅行 ', '旅行', '', 'abcdefghijklmn', 'abcdefghijXYZ', 'a', 'b', 'c', 'd'],
      ['旅行', 'abcdefghij', 'a', 'b', 'c'],
    ],
    ['counts code points, not UTF-16 units', ['😀😀😀😀😀😀😀😀😀😀😀😀'], ['😀😀😀😀😀😀😀😀😀😀']],
    ['absent entries count as empty', [null, undefined, '  ', 'x'], ['x']],
  ])('%s', (_name, input, expected) => {
    expect(normalizeTags(input)).toEqual(expected);
  });
});

describe('editing', () => {
  it('completing marks every subtask done; un-completing leaves them', async () => {
    const store = useTaskStore.getState();
    const created = await store.createTask('2025-03-10', 'x');
    await store.updateTask(created, {
      subtasks: [
        { text: 'a', done: false },
        { text: 'b', done: true },
      ],
    });
    const withSubtasks = held()[0];

    vi.advanceTimersByTime(10);
    await store.completeMany([withSubtasks], true);
    const done = held()[0];
    expect(done.completed).toBe(true);
    expect(done.subtasks).toEqual([
      { text: 'a', done: true },
      { text: 'b', done: true },
    ]);

    await store.completeMany([done], false);
    expect(held()[0]).toMatchObject({ completed: false, subtasks: done.subtasks });
    const stored = (await getRepository().allTasks())[0];
    expect(stored).toMatchObject({ completed: false, subtasks: done.subtasks });
    // The server has never sent this task: its row has no base, however often it is edited.
    expect((await queued())[0]).toMatchObject({ base: null, record: { completed: false } });
  });

  it('an edit of a synced task queues the held version as base', async () => {
    const synced = testTask('t1');
    await getRepository().putTask(synced);
    useTaskStore.getState().applyRecords([synced]);
    await useTaskStore.getState().updateTask(synced, { content: '改过', priority: 'low' });
    expect(held()).toEqual([{ ...synced, content: '改过', priority: 'low', updated_at: Date.now() }]);
    expect((await queued())[0]).toMatchObject({ base: synced, record: { content: '改过' } });
  });

  it('an update that changes the date files the task under its new day', async () => {
    const created = await useTaskStore.getState().createTask('2025-03-10', 'x');
    vi.advanceTimersByTime(5);
    await useTaskStore.getState().updateTask(created, { date: '2025-03-12' });
    const byDate = useTaskStore.getState().tasksByDate;
    expect(byDate['2025-03-10']).toEqual([]);
    expect(byDate['2025-03-12'].map((t) => t.id)).toEqual([created.id]);
  });

  it('an edit and a completion show at once where the task lies, also when the copy changed names another day', async () => {
    const other = testTask('t0', { date: '2025-03-11' });
    const lying = testTask('t1', { date: '2025-03-12' });
    useTaskStore.getState().applyRecords([other, lying]);
    const shown = () => useTaskStore.getState().tasksByDate;
    const edit = useTaskStore.getState().updateTask({ ...lying, date: '2025-03-11' }, { content: '改过' });
    expect(shown()['2025-03-12'].map((t) => t.content)).toEqual(['改过']);
    expect(shown()['2025-03-11']).toEqual([other]);
    await edit;
    const complete = useTaskStore.getState().completeMany([other, { ...lying, date: '2025-03-12' }], true);
    expect(held().map((t) => [t.id, t.completed])).toEqual([
      ['t0', true],
      ['t1', true],
    ]);
    await complete;
  });

  it('moving moves the task; a move to the same day writes nothing and schedules no sync', async () => {
    const synced = testTask('t1');
    useTaskStore.getState().applyRecords([synced]);

    await useTaskStore.getState().moveTask(synced, '2025-03-10');
    expect(held()).toEqual([synced]);
    expect(await getRepository().allTasks()).toEqual([]);
    expect(await queued()).toEqual([]);
    expect(vi.getTimerCount()).toBe(0);

    await useTaskStore.getState().moveTask(synced, '2025-03-11');
    const byDate = useTaskStore.getState().tasksByDate;
    expect(byDate['2025-03-10']).toEqual([]);
    expect(byDate['2025-03-11']).toEqual([{ ...synced, date: '2025-03-11', updated_at: Date.now() }]);
    expect(await queued()).toEqual([expect.objectContaining({ base: synced })]);
    expect(vi.getTimerCount()).toBe(1);
  });

  it('deleting leaves tombstones in table and queue but not in the store', async () => {
    const a = testTask('a');
    const b = testTask('b', { date: '2025-03-11' });
    await getRepository().putTasks([a, b]);
    useTaskStore.getState().applyRecords([a, b]);

    await useTaskStore.getState().deleteMany([a, b]);
    expect(held()).toEqual([]);
    expect(await getRepository().allTasks()).toEqual([]);
    const rows = await queued();
    expect(rows.map((r) => r.record)).toEqual([
      { ...a, deleted_at: Date.now(), updated_at: Date.now() },
      { ...b, deleted_at: Date.now(), updated_at: Date.now() },
    ]);
    expect(rows.map((r) => r.base)).toEqual([a, b]);
  });
});

describe('bulk actions', () => {
  // IndexedDB cannot store a function, so this task's write fails for real.
  const unstorable = (t: TaskRecord) => ({ ...t, broken: () => 0 }) as unknown as TaskRecord;

  it.each([
    ['completeMany', (tasks: TaskRecord[]) => useTaskStore.getState().completeMany(tasks, true)],
    ['deleteMany', (tasks: TaskRecord[]) => useTaskStore.getState().deleteMany(tasks)],
  ])('%s writes a batch per transaction; a failed batch writes none of its records and leaves their rows as they were', async (name, run) => {
    // A whole first batch, then one of three: a task that could be stored, one that cannot,
    // and one edited and queued before.
    const tasks = Array.from({ length: BULK_BATCH_SIZE + 3 }, (_, i) => testTask(`t${String(i).padStart(4, '0')}`));
    await getRepository().putTasks(tasks);
    const last = tasks.length - 1;
    const edited = { ...tasks[last], content: 'edited', updated_at: 1500 };
    await useSyncStore.getState().enqueueTask(edited, tasks[last]);
    const historyBefore = await getDatabase().snapshots.count();
    tasks[BULK_BATCH_SIZE + 1] = unstorable(tasks[BULK_BATCH_SIZE + 1]);
    tasks[last] = edited;
    useTaskStore.getState().applyRecords(tasks);

    await expect(run(tasks)).rejects.toThrow();
    const rows = await queued();
    expect(rows.map((r) => r.key)).toEqual([...tasks.slice(0, BULK_BATCH_SIZE), edited].map((t) => `task:${t.id}`));
    expect(rows.at(-1)).toMatchObject({ record: edited, base: testTask(edited.id) });
    expect(await getDatabase().tasks.get(edited.id)).toEqual(edited);
    expect(await getDatabase().tasks.get(tasks[BULK_BATCH_SIZE].id)).toEqual(testTask(tasks[BULK_BATCH_SIZE].id));
    // Each task of the first batch left one history step; the failed batch none.
    expect(await getDatabase().snapshots.count()).toBe(historyBefore + BULK_BATCH_SIZE);
    // The screen already shows every task changed; nothing is rolled back.
    const shown = held();
    if (name === 'completeMany') expect(shown.every((t) => t.completed)).toBe(true);
    else expect(shown).toEqual([]);
  });
});

describe('createMany', () => {
  it('writes the drafts as one batch; when the batch fails, each task again alone and only the bad one fails', async () => {
    // Every write transaction of records and rows goes through saveEditGroups.
    const writes = vi.spyOn(getRepository(), 'saveEditGroups');
    const outcomes = await useTaskStore.getState().createMany([
      { date: '2025-03-10', content: '一' },
      { date: '2025-03-11', content: '二', options: { recurrence: (() => 0) as never } },
      { date: '2025-03-10', content: '三', options: { priority: 'high' } },
    ]);
    expect(writes).toHaveBeenCalledTimes(4);
    writes.mockRestore();
    expect(outcomes.map((o) => ['error' in o, o.record.content])).toEqual([[false, '一'], [true, '二'], [false, '三']]);
    expect((await queued()).map((r) => (r.record as TaskRecord).content).sort()).toEqual(['一', '三']);
    expect(outcomes[2].record).toMatchObject({ priority: 'high', user_id: 'u1', sub_account_id: null, updated_at: Date.now() });
    // Shown at once, as every store change; a failed write is not rolled back.
    expect(held().map((t) => t.content).sort()).toEqual(['一', '三', '二']);
  });
});

describe('the apply rule', () => {
  const heldCopy = testTask('t', { content: 'held', updated_at: 2000 });

  it.each<[string, Partial<TaskRecord>, string[] | null]>([
    ['a newer version replaces the copy', { content: 'in', updated_at: 3000 }, ['in']],
    ['an equal updated_at replaces the copy', { content: 'in', updated_at: 2000 }, ['in']],
    ['an older version is ignored', { content: 'in', updated_at: 1000 }, ['held']],
    ['a tombstone removes the copy', { content: 'in', updated_at: 3000, deleted_at: 3000 }, []],
    ['an older tombstone is ignored', { updated_at: 1000, deleted_at: 1000 }, ['held']],
  ])('%s', (_name, incoming, expected) => {
    useTaskStore.getState().applyRecords([heldCopy]);
    applyToStore('task', [{ ...heldCopy, ...incoming }]);
    expect(held().map((t) => t.content)).toEqual(expected);
  });

  it('removes copies from every day and sorts the new day by sort_order, then created_at', () => {
    useTaskStore.setState({
      tasksByDate: {
        '2025-03-10': [testTask('x', { date: '2025-03-10' })],
        '2025-03-11': [
          testTask('x', { date: '2025-03-11' }),
          testTask('b', { date: '2025-03-11', sort_order: 2 }),
          testTask('a', { date: '2025-03-11', sort_order: 1, created_at: 5 }),
        ],
      },
    });
    useTaskStore.getState().applyRecords([
      testTask('x', { date: '2025-03-11', sort_order: 1, created_at: 1, updated_at: 4000 }),
    ]);
    const byDate = useTaskStore.getState().tasksByDate;
    expect(byDate['2025-03-10']).toEqual([]);
    expect(byDate['2025-03-11'].map((t) => t.id)).toEqual(['x', 'a', 'b']);
  });

  it('finds every held copy of the records it is given, through day lists earlier changes put in place', () => {
    const [d1, d2] = ['2025-03-10', '2025-03-11'];
    const task = (id: string, date: string, updated_at: number, more: Partial<TaskRecord> = {}) =>
      testTask(id, { date, updated_at, sort_order: id.charCodeAt(0), ...more });
    const shown = () =>
      Object.fromEntries(
        Object.entries(useTaskStore.getState().tasksByDate).map(([day, list]) => [day, list.map((t) => `${t.id}${t.updated_at}`)]),
      );
    const apply = (...records: TaskRecord[]) => useTaskStore.getState().applyRecords(records);
    useTaskStore.setState({
      tasksByDate: { [d1]: ['a', 'b', 'c'].map((id) => task(id, d1, 1)), [d2]: ['d', 'e', 'f'].map((id) => task(id, d2, 1)) },
    });
    const steps: Array<[string, () => void, Record<string, string[]>]> = [
      ['one joins the first day', () => apply(task('x', d1, 2)), { [d1]: ['a1', 'b1', 'c1', 'x2'], [d2]: ['d1', 'e1', 'f1'] }],
      ['it moves out of that new list', () => apply(task('x', d2, 3)), { [d1]: ['a1', 'b1', 'c1'], [d2]: ['d1', 'e1', 'f1', 'x3'] }],
      ['an older version is ignored', () => apply(task('x', d1, 2)), { [d1]: ['a1', 'b1', 'c1'], [d2]: ['d1', 'e1', 'f1', 'x3'] }],
      ['a tombstone removes it', () => apply(task('x', d2, 4, { deleted_at: 4 })), { [d1]: ['a1', 'b1', 'c1'], [d2]: ['d1', 'e1', 'f1'] }],
      [
        'copies on both days, in lists put in place by a load, both go',
        () => {
          const { tasksByDate } = useTaskStore.getState();
          const withY = (day: string) => [...tasksByDate[day], task('y', day, 1)];
          useTaskStore.setState({ tasksByDate: { [d1]: withY(d1), [d2]: withY(d2) } });
          apply(task('y', d2, 5, { content: 'kept' }));
        },
        { [d1]: ['a1', 'b1', 'c1'], [d2]: ['d1', 'e1', 'f1', 'y5'] },
      ],
      [
        'more records than a day holds',
        () => apply(task('a', d2, 6), task('b', d2, 6), task('c', d2, 6), task('d', d1, 6), task('z', d1, 6)),
        { [d1]: ['d6', 'z6'], [d2]: ['a6', 'b6', 'c6', 'e1', 'f1', 'y5'] },
      ],
    ];
    for (const [name, step, expected] of steps) {
      step();
      expect(shown(), name).toEqual(expected);
    }
  });

  it('an edit shown in place changes the state once; its write coming back changes nothing unless it reorders the day', async () => {
    const day = '2025-03-10';
    const [a, b, c] = [1, 2, 3].map((n) => testTask(`t${n}`, { date: day, sort_order: n }));
    useTaskStore.setState({ tasksByDate: { [day]: [a, b, c] } });
    const states: unknown[] = [];
    const stop = useTaskStore.subscribe((state) => states.push(state.tasksByDate));
    await useTaskStore.getState().updateTask(b, { content: 'edited' });
    expect(states).toHaveLength(1);
    // Moved past its neighbour: the write's apply sorts the day again.
    await useTaskStore.getState().updateTask(a, { sort_order: 5 });
    stop();
    expect(states).toHaveLength(3);
    expect(useTaskStore.getState().tasksByDate[day].map((t) => [t.id, t.content])).toEqual([
      ['t2', 'edited'],
      ['t3', 't3'],
      ['t1', 't1'],
    ]);
  });
});

describe('fetchMonth', () => {
  it('re-reads a month once: replaces its days, leaves others, ignores later calls', async () => {
    const repo = getRepository();
    await repo.putTasks([
      testTask('m1', { date: '2025-03-01' }),
      testTask('m2', { date: '2025-03-31' }),
      testTask('gone', { date: '2025-03-05', deleted_at: 5 }),
      testTask('apr', { date: '2025-04-01' }),
    ]);
    useTaskStore.setState({
      tasksByDate: {
        '2025-03-05': [testTask('stale', { date: '2025-03-05' })],
        '2025-02-28': [testTask('feb', { date: '2025-02-28' })],
      },
    });

    await useTaskStore.getState().fetchMonth(new Date(2025, 2, 20, 23, 59));
    const state = useTaskStore.getState();
    expect(Object.keys(state.tasksByDate).sort()).toEqual(['2025-02-28', '2025-03-01', '2025-03-31']);
    expect([...state.loadedMonths]).toEqual(['2025-03']);

    await repo.putTask(testTask('late', { date: '2025-03-02' }));
    await useTaskStore.getState().fetchMonth(new Date(2025, 2, 2));
    expect(useTaskStore.getState().tasksByDate['2025-03-02']).toBeUndefined();
  });

  it('a task created, deleted or pulled while the month is read stays as it became, over what the read found', async () => {
    const shown = testTask('m3', { date: '2025-03-20' });
    await getRepository().putTasks([testTask('m1', { date: '2025-03-01' }), testTask('m2', { date: '2025-03-12' }), shown]);
    useTaskStore.setState({ tasksByDate: { '2025-03-20': [shown] } });
    const slow = slowAnswer('tasksByDateRange');
    const fetching = useTaskStore.getState().fetchMonth(new Date(2025, 2, 1));
    await slow.asked;
    const created = await useTaskStore.getState().createTask('2025-03-12', '买菜');
    useTaskStore.getState().applyRecords([testTask('m1', { date: '2025-03-01', content: '另一台设备改过', updated_at: 5000 })]);
    await useTaskStore.getState().deleteMany([shown]);
    slow.release();
    await fetching;
    slow.restore();
    expect(held().map((task) => `${task.id}:${task.content}`).sort()).toEqual(['m1:另一台设备改过', 'm2:m2', `${created.id}:买菜`].sort());
  });
});

describe('reset', () => {
  it('empties the days and the loaded months', async () => {
    await useTaskStore.getState().createTask('2025-03-10', 'x');
    await useTaskStore.getState().fetchMonth(new Date(2025, 2, 1));
    useTaskStore.getState().reset();
    expect(useTaskStore.getState().tasksByDate).toEqual({});
    expect(useTaskStore.getState().loadedMonths.size).toBe(0);
  });
});
