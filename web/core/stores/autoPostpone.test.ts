import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { getRepository } from '../db/repository';
import { resetLocalDatabase } from '../db/testing';
import type { TaskRecord } from '../db/types';
import { useDisplaySettingsStore } from './displaySettingsStore';
import { useTaskStore } from './taskStore';
import { resetEngineForTests } from '../sync/engine';
import { rollForwardTask } from '../domain/autoPostpone';
import { testTask } from '../testing/records';
import { autoPostpone as run } from './autoPostpone';

const NOW = new Date(2025, 2, 10, 9, 0, 0); // 2025-03-10, a Monday
const T = NOW.getTime();

async function seed(...tasks: TaskRecord[]) {
  await getRepository().putTasks(tasks);
  useTaskStore.getState().applyRecords(tasks);
}

async function stored(id: string): Promise<TaskRecord | undefined> {
  return (await getRepository().allTasks()).find((t) => t.id === id);
}

function heldIds(date: string): string[] {
  return (useTaskStore.getState().tasksByDate[date] ?? []).map((t) => t.id);
}

function setAutoPostpone(on: boolean) {
  useDisplaySettingsStore.setState({ autoPostpone: on });
}

beforeEach(async () => {
  vi.useFakeTimers({ toFake: ['Date', 'setTimeout', 'clearTimeout'] });
  vi.setSystemTime(NOW);
  await resetLocalDatabase();
  resetEngineForTests();
  useTaskStore.getState().reset();
  setAutoPostpone(false);
});

afterEach(() => {
  vi.clearAllTimers();
  vi.useRealTimers();
});

describe('rolling repeating tasks forward', () => {
  it.each<[string, Partial<TaskRecord>, Partial<TaskRecord>]>([
    ['a completed daily task of yesterday, unlimited, rolls to today',
      { date: '2025-03-09', recurrence: 'daily', completed: true, count: null },
      { date: '2025-03-10', completed: false, count: null, finished: false }],
    ['a completed weekly task of two days ago with 3 left moves a week after its date',
      { date: '2025-03-08', recurrence: 'weekly', completed: true, count: 3 },
      { date: '2025-03-15', completed: false, count: 2, finished: false }],
    ['a completed weekly task with 1 left ends its series on its date',
      { date: '2025-03-08', recurrence: 'weekly', completed: true, count: 1 },
      { date: '2025-03-08', completed: true, count: 0, finished: true }],
    ['a completed daily task of three days ago rolls to two days ago, open',
      { date: '2025-03-07', recurrence: 'daily', completed: true, sort_order: 2 },
      { date: '2025-03-08', completed: false }],
    ['an open repeating task of three days ago moves to today, counts kept',
      { date: '2025-03-07', recurrence: 'monthly', count: 4, postpone_count: 2 },
      { date: '2025-03-10', completed: false, count: 4, postpone_count: 2 }],
    ['an unknown rule text sends a completed task to today',
      { date: '2025-03-09', recurrence: 'fortnightly', completed: true, count: 5 },
      { date: '2025-03-10', completed: false, count: 4 }],
  ])('%s', async (_name, fields, expected) => {
    const before = testTask('r', { ...fields, subtasks: [{ text: 's', done: true }] });
    await seed(before);
    await run(NOW);

    const after = { ...before, ...expected, updated_at: T };
    expect(rollForwardTask(before, NOW, T)).toEqual(after);
    expect(await stored('r')).toEqual(after);
    expect(heldIds(after.date)).toEqual(['r']);
    // Queued with the version as read for base.
    expect(await getRepository().pendingRows()).toMatchObject([{ key: 'task:r', entity: 'task', record: after, base: before }]);
  });

  it.each([true, false])('repeating tasks roll whether automatic postponing is on (%s) or off', async (on) => {
    setAutoPostpone(on);
    await seed(testTask('r', { date: '2025-03-07', recurrence: 'daily' }));
    await run(NOW);
    expect((await stored('r'))?.date).toBe('2025-03-10');
  });

  it('a finished repeating task is never touched', async () => {
    const finished = testTask('f', { date: '2025-03-09', recurrence: 'daily', completed: true, count: 0, finished: true });
    await seed(finished);
    await run(NOW);
    expect(await stored('f')).toEqual(finished);
    expect(await getRepository().pendingRows()).toEqual([]);
  });
});

describe('postponing ordinary tasks', () => {
  it.each<[string, boolean, Partial<TaskRecord>, Partial<TaskRecord> | null]>([
    ['five postponements become six', true, { postpone_count: 5 }, { date: '2025-03-10', postpone_count: 6 }],
    ['an absent count counts as 0', true, { postpone_count: undefined }, { date: '2025-03-10', postpone_count: 1 }],
    ['six postponements stay', true, { postpone_count: 6 }, null],
    ['switched off, it stays', false, { postpone_count: 0 }, null],
    ['a completed task stays', true, { completed: true }, null],
  ])('%s', async (_name, on, fields, expected) => {
    setAutoPostpone(on);
    const before = testTask('o', { date: '2025-03-09', ...fields });
    await seed(before);
    await run(NOW);
    const after = await stored('o');
    if (expected === null) {
      expect(after?.date).toBe('2025-03-09');
      expect(await getRepository().pendingRows()).toEqual([]);
    } else {
      expect(after).toMatchObject({ ...expected, updated_at: T, completed: false });
      expect(heldIds('2025-03-09')).toEqual([]);
      expect(heldIds('2025-03-10')).toEqual(['o']);
    }
  });

  it('tasks outside the window (four days ago, today) are never changed', async () => {
    setAutoPostpone(true);
    const old = testTask('old', { date: '2025-03-06' });
    const oldRepeat = testTask('old-r', { date: '2025-03-06', recurrence: 'daily', completed: true });
    const today = testTask('today', { date: '2025-03-10', recurrence: 'daily', completed: true });
    await seed(old, oldRepeat, today);
    await run(NOW);
    expect(await getRepository().allTasks()).toEqual(expect.arrayContaining([old, oldRepeat, today]));
    expect(await getRepository().pendingRows()).toEqual([]);
    expect(await getRepository().getMeta('lastPostponeDate')).toBe('2025-03-10');
  });

  it('files moved tasks into today by sort order, then creation', async () => {
    setAutoPostpone(true);
    await seed(
      testTask('today-b', { date: '2025-03-10', sort_order: 2, created_at: 1 }),
      testTask('late', { date: '2025-03-08', sort_order: 1, created_at: 50 }),
      testTask('early', { date: '2025-03-09', sort_order: 1, created_at: 10 }),
      testTask('rep', { date: '2025-03-07', sort_order: 0, recurrence: 'daily' }),
    );
    await run(NOW);
    expect(heldIds('2025-03-10')).toEqual(['rep', 'early', 'late', 'today-b']);
    // Rolled records are written first, then the postponed ones.
    expect((await getRepository().pendingRows()).map((r) => r.key).sort()).toEqual(['task:early', 'task:late', 'task:rep']);
  });
});

describe('once a day', () => {
  it('a second call the same day changes nothing; the next day runs again', async () => {
    await seed(testTask('r', { date: '2025-03-07', recurrence: 'daily', completed: true }));
    await run(NOW);
    expect(await stored('r')).toMatchObject({ date: '2025-03-08', completed: false });

    // Completed again on its (past) day: the same day's second call must leave it.
    const again = { ...(await stored('r'))!, completed: true };
    await getRepository().putTask(again);
    await run(new Date(2025, 2, 10, 20, 0));
    expect(await stored('r')).toEqual(again);

    vi.setSystemTime(new Date(2025, 2, 11, 8, 0));
    await run(new Date(2025, 2, 11, 8, 0));
    expect(await stored('r')).toMatchObject({ date: '2025-03-09', completed: false });
    expect(await getRepository().getMeta('lastPostponeDate')).toBe('2025-03-11');
  });

  it('an open repeating task rolled to a past day reaches today on the next day\'s run', async () => {
    await seed(testTask('r', { date: '2025-03-07', recurrence: 'daily', completed: true }));
    await run(NOW);
    const next = new Date(2025, 2, 11, 8, 0);
    vi.setSystemTime(next);
    await run(next);
    expect(await stored('r')).toMatchObject({ date: '2025-03-11', completed: false });
  });

  it('two calls at once make one run', async () => {
    await seed(testTask('r', { date: '2025-03-07', recurrence: 'daily', completed: true }));
    await Promise.all([run(NOW), run(NOW)]);
    expect(await stored('r')).toMatchObject({ date: '2025-03-08' });
  });

  it('a failed write rejects and leaves the day open for another run', async () => {
    await seed(testTask('r', { date: '2025-03-09', recurrence: 'daily' }));
    const spy = vi.spyOn(getRepository(), 'saveEdits').mockRejectedValueOnce(new Error('disk full'));
    await expect(run(NOW)).rejects.toThrow('disk full');
    spy.mockRestore();
    expect(await getRepository().getMeta('lastPostponeDate')).toBeNull();
    // The in-memory change stays.
    expect(heldIds('2025-03-10')).toEqual(['r']);
  });
});
