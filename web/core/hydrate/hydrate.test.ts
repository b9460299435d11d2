import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { getDatabase, TABLE_NAMES } from '../db/database';
import { getRepository } from '../db/repository';
import { resetLocalDatabase } from '../db/testing';
import { logoutAndReset } from '../session/logout';
import { useAnniversaryStore } from '../stores/anniversaryStore';
import { useAuthStore } from '../stores/authStore';
import { useClassStore } from '../stores/classStore';
import { useConflictStore } from '../stores/conflictStore';
import { useFocusStore } from '../stores/focusStore';
import { useHabitStore } from '../stores/habitStore';
import { useNoteStore } from '../stores/noteStore';
import { useReminderStore } from '../stores/reminderStore';
import { useSyncStore } from '../stores/syncStore';
import { useTaskStore } from '../stores/taskStore';
import { hydrate } from './hydrate';
import {
  testAnniversary,
  testClass,
  testClassConfig,
  testFocus,
  testHabit,
  testNote,
  testReminder,
  testTask,
  testWorkspace,
} from '../testing/records';

async function rowCounts(): Promise<Record<string, number>> {
  const db = getDatabase();
  const out: Record<string, number> = {};
  for (const name of TABLE_NAMES) out[name] = await db.table(name).count();
  return out;
}

/** Puts one row into each of the thirteen tables, as user A's data would. */
async function fillEveryTable(): Promise<void> {
  const repo = getRepository();
  await repo.putTask(testTask('t1'));
  await repo.putTask(testTask('t1', { content: 'edited', updated_at: 2000 })); // leaves a history snapshot
  await repo.putAnniversary(testAnniversary('a1'));
  await repo.putReminder(testReminder('r1'));
  await repo.putNote(testNote('n1'));
  await repo.putClass(testClass('c1'));
  await repo.putHabit(testHabit('h1'));
  await repo.putFocus(testFocus('f1', { date: '2025-03-10' }));
  await repo.putClassConfig(testClassConfig());
  await repo.putSubAccount(testWorkspace('w1'));
  await repo.putAnnImage('a1', 'data:image/jpeg;base64,AA==');
  await repo.enqueuePending('task', testTask('t1'));
  await repo.setMeta('lastSyncAt', '12345');
}

const allStores = [
  useTaskStore, useAnniversaryStore, useReminderStore, useNoteStore, useClassStore, useHabitStore, useFocusStore,
] as const;

beforeEach(async () => {
  vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'setInterval', 'clearInterval', 'Date'] });
  vi.setSystemTime(new Date(2025, 2, 10, 9, 0, 0));
  await resetLocalDatabase();
  localStorage.clear();
  for (const s of allStores) s.getState().reset();
  useConflictStore.setState({ list: [] });
  useSyncStore.setState({ lastSyncAt: 0 });
});

afterEach(() => {
  vi.clearAllTimers();
  vi.useRealTimers();
});

describe('whose data the database holds', () => {
  it('a fresh installation wipes nothing and loads every table into the stores', async () => {
    await fillEveryTable();
    const before = await rowCounts();
    await hydrate('A');
    const after = await rowCounts();
    expect({ ...after, meta: 0 }).toEqual({ ...before, meta: 0 });

    expect(useTaskStore.getState().tasksByDate).toEqual({ '2025-03-10': [expect.objectContaining({ id: 't1', content: 'edited' })] });
    expect(useTaskStore.getState().loadedMonths.size).toBe(0);
    for (const [store, field] of [
      [useAnniversaryStore, 'anniversaries'], [useReminderStore, 'reminders'], [useNoteStore, 'notes'],
      [useClassStore, 'classes'], [useHabitStore, 'habits'],
    ] as const) {
      expect(store.getState()).toMatchObject({ loaded: true, [field]: [expect.any(Object)] });
    }
    expect(useFocusStore.getState()).toMatchObject({ loaded: true, byDate: { '2025-03-10': [expect.objectContaining({ id: 'f1' })] } });
    expect(useSyncStore.getState().lastSyncAt).toBe(12345);
    expect(await getRepository().getMeta('auth_user_id')).toBe('A');
  });

  it('the same user again neither wipes nor imports again, and reloads the stores', async () => {
    await hydrate('A');
    await fillEveryTable();
    localStorage.setItem('calendar.prototype.notes', JSON.stringify([{ id: 'late', title: 't', content: '', pinned: true, updatedAt: 7 }]));
    useNoteStore.getState().reset();

    await hydrate('A');
    expect((await rowCounts()).tasks).toBe(1);
    expect(useNoteStore.getState().notes.map((n) => n.id)).toEqual(['n1']);
    expect(localStorage.getItem('calendar.prototype.notes')).not.toBeNull();
  });

  it("user B after A empties all thirteen tables and the conflict list first, then imports B's snapshot", async () => {
    await hydrate('A');
    await fillEveryTable();
    useConflictStore.setState({ list: [{ id: 'task:t1' } as never] });
    localStorage.setItem('calendar.snapshot.A', JSON.stringify({ tasksByDate: { '2025-01-01': [testTask('a-old')] } }));
    localStorage.setItem('calendar.snapshot.B', JSON.stringify({ tasksByDate: { '2025-03-11': [testTask('b1', { date: '2025-03-11', user_id: 'B' })] } }));

    await hydrate('B');
    const counts = await rowCounts();
    expect(counts).toMatchObject({
      tasks: 1, anniversaries: 0, reminders: 0, notes: 0, classSchedules: 0, habits: 0, focusSessions: 0,
      classConfig: 0, subAccounts: 0, annImages: 0, pending: 0, snapshots: 0,
    });
    expect(useConflictStore.getState().list).toEqual([]);
    expect(await getRepository().getMeta('auth_user_id')).toBe('B');
    expect(await getRepository().getMeta('lastSyncAt')).toBeNull();
    expect(useSyncStore.getState().lastSyncAt).toBe(0);
    expect(useTaskStore.getState().tasksByDate).toEqual({ '2025-03-11': [expect.objectContaining({ id: 'b1' })] });
    expect(localStorage.getItem('calendar.snapshot.B')).toBeNull();
    expect(localStorage.getItem('calendar.snapshot.A')).not.toBeNull();
  });

  it('two overlapping hydrates of one user import once (strict mode mounts twice)', async () => {
    localStorage.setItem('calendar.pomodoro.counts', JSON.stringify({ '2025-03-01': 2 }));
    localStorage.setItem('calendar.prototype.classes', JSON.stringify([{ id: 'c1', name: '高数', weekday: 1, period: 1, startTime: '08:00', endTime: '09:40' }]));
    await Promise.all([hydrate('A'), hydrate('A')]);
    expect(await getRepository().allFocusSessions()).toHaveLength(1);
    expect((await getRepository().pendingRows()).map((r) => r.entity)).toEqual(['class', 'focus']);
    expect(useFocusStore.getState().byDate['2025-03-01']).toHaveLength(1);
  });

  it('hydrates of two users in a row run one after the other', async () => {
    localStorage.setItem('calendar.prototype.notes', JSON.stringify([{ id: 'n-a', title: 't', content: '', updatedAt: 7 }]));
    await Promise.all([hydrate('A'), hydrate('B')]);
    // A's import ran and was then wiped by B's switch; nothing of A's leaks into B.
    expect(await getRepository().allNotes()).toEqual([]);
    expect(await getRepository().getMeta('auth_user_id')).toBe('B');
    expect(useNoteStore.getState().notes).toEqual([]);
  });

  it('a failing storage call fails hydrate and leaves the stores as they were', async () => {
    const repo = getRepository();
    const shown = testTask('shown');
    useTaskStore.getState().applyRecords([shown]);
    const spy = vi.spyOn(repo, 'allHabits').mockRejectedValueOnce(new Error('disk gone'));
    await expect(hydrate('A')).rejects.toThrow('disk gone');
    expect(useTaskStore.getState().tasksByDate).toEqual({ '2025-03-10': [shown] });
    expect(useHabitStore.getState().loaded).toBe(false);
    spy.mockRestore();
  });
});

describe('tasks after hydrate', () => {
  it('are grouped by day in id order, unsorted', async () => {
    await getRepository().putTasks([
      testTask('b', { date: '2025-03-10', sort_order: 0 }),
      testTask('a', { date: '2025-03-10', sort_order: 9 }),
      testTask('c', { date: '2025-03-12' }),
      testTask('dead', { date: '2025-03-12', deleted_at: 3 }),
    ]);
    await hydrate('A');
    const byDate = useTaskStore.getState().tasksByDate;
    expect(byDate['2025-03-10'].map((t) => t.id)).toEqual(['a', 'b']);
    expect(byDate['2025-03-12'].map((t) => t.id)).toEqual(['c']);
  });
});

describe('the legacy snapshot', () => {
  it('stores its records, queues the pending ones without base, seeds lastSyncAt and removes the key', async () => {
    localStorage.setItem('calendar.snapshot.A', JSON.stringify({
      tasksByDate: { '2025-03-02': [testTask('t2', { date: '2025-03-02' })], '2025-03-01': [testTask('t1', { date: '2025-03-01' })] },
      anniversaries: [{ id: 'a1', title: 'x', target_date: '2025-01-01', rules: [], created_at: 1, updated_at: 1 }],
      reminders: null,
      lastSyncAt: 777,
      pendingTasks: [testTask('t2', { date: '2025-03-02' })],
      pendingAnns: [{ id: 'a1', title: 'x', target_date: '2025-01-01', rules: [], created_at: 1, updated_at: 1 }],
    }));
    await hydrate('A');
    const repo = getRepository();
    expect((await repo.allTasks()).map((t) => t.id)).toEqual(['t1', 't2']);
    expect((await repo.allAnniversaries()).map((a) => a.id)).toEqual(['a1']);
    expect((await repo.pendingRows()).map((r) => [r.key, r.base])).toEqual([['anniversary:a1', null], ['task:t2', null]]);
    expect(await repo.getMeta('lastSyncAt')).toBe('777');
    expect(useSyncStore.getState().lastSyncAt).toBe(777);
    expect(localStorage.getItem('calendar.snapshot.A')).toBeNull();
    expect(await repo.getMeta('migrated_from_snapshot')).toBe('1');
  });

  it.each<[string, string, boolean]>([
    ['lastSyncAt 0 leaves the meta row absent', JSON.stringify({ lastSyncAt: 0 }), false],
    ['not valid JSON: flag set, key kept', '{not json', true],
    ['empty text: no snapshot', '', true],
  ])('%s', async (_name, value, keyStays) => {
    localStorage.setItem('calendar.snapshot.A', value);
    await hydrate('A');
    expect(await getRepository().getMeta('lastSyncAt')).toBeNull();
    expect(await getRepository().getMeta('migrated_from_snapshot')).toBe('1');
    expect(localStorage.getItem('calendar.snapshot.A') !== null).toBe(keyStays);
  });

  it('a failing write leaves the flag unset so the import runs again', async () => {
    localStorage.setItem('calendar.snapshot.A', JSON.stringify({ tasksByDate: { '2025-03-01': [testTask('t1', { date: '2025-03-01' })] } }));
    const spy = vi.spyOn(getRepository(), 'putTasks').mockRejectedValueOnce(new Error('quota'));
    await expect(hydrate('A')).rejects.toThrow('quota');
    expect(await getRepository().getMeta('migrated_from_snapshot')).toBeNull();
    spy.mockRestore();
    await hydrate('A');
    expect((await getRepository().allTasks()).map((t) => t.id)).toEqual(['t1']);
  });
});

describe('the prototype notes and classes', () => {
  it('notes keep their ids and take updatedAt as both stamps; pinned by truthiness', async () => {
    localStorage.setItem('calendar.prototype.notes', JSON.stringify([
      { id: 'n1', title: 'a', content: 'x', pinned: 1, updatedAt: 500 },
      { id: 'n2', title: 'b', content: 'y', pinned: '', updatedAt: 600 },
    ]));
    await hydrate('A');
    const notes = await getRepository().allNotes();
    expect(notes).toEqual([
      { id: 'n1', user_id: 'A', title: 'a', content: 'x', pinned: true, created_at: 500, updated_at: 500, deleted_at: null, sub_account_id: null },
      { id: 'n2', user_id: 'A', title: 'b', content: 'y', pinned: false, created_at: 600, updated_at: 600, deleted_at: null, sub_account_id: null },
    ]);
    expect((await getRepository().pendingRows()).map((r) => r.key)).toEqual(['note:n1', 'note:n2']);
    expect(localStorage.getItem('calendar.prototype.notes')).toBeNull();
  });

  it('classes take defaults for missing fields', async () => {
    localStorage.setItem('calendar.prototype.classes', JSON.stringify([
      { id: 'c1', name: '高数', weekday: 2, period: 3, startTime: '10:00', endTime: '11:40', location: null },
    ]));
    await hydrate('A');
    expect(await getRepository().allClasses()).toEqual([{
      id: 'c1', user_id: 'A', name: '高数', weekday: 2, period: 3, start_time: '10:00', end_time: '11:40',
      location: '', teacher: '', color: '#0d9488', created_at: Date.now(), updated_at: Date.now(),
      deleted_at: null, week_pattern: 'all', sub_account_id: null,
    }]);
  });

  it.each(['calendar.prototype.notes', 'calendar.prototype.classes', 'calendar.pomodoro.counts'])(
    'malformed %s is dropped for good without failing hydrate',
    async (key) => {
      localStorage.setItem(key, '{broken');
      await hydrate('A');
      expect(localStorage.getItem(key)).toBeNull();
      expect(await getRepository().pendingRows()).toEqual([]);
    },
  );
});

describe('the focus counts', () => {
  it('three rounds with a 50-minute configuration: sessions from noon, a minute apart', async () => {
    localStorage.setItem('calendar.pomodoro.config', JSON.stringify({ focusMin: 50 }));
    localStorage.setItem('calendar.pomodoro.counts', JSON.stringify({ '2025-03-01': 3 }));
    await hydrate('A');
    const [record] = await getRepository().allFocusSessions();
    const noon = new Date(2025, 2, 1, 12, 0, 0).getTime();
    expect(record).toMatchObject({ user_id: 'A', date: '2025-03-01', deleted_at: null, sub_account_id: null });
    expect(record.sessions).toEqual([
      { s: noon, m: 50, t: null },
      { s: noon + 60_000, m: 50, t: null },
      { s: noon + 120_000, m: 50, t: null },
    ]);
  });

  it.each<[string, unknown, number[]]>([
    ['500 rounds give 200 sessions', { '2025-03-01': 500 }, [200]],
    ['0, 2.5 and a day written 2024-5-1 give nothing', { '2025-03-01': 0, '2025-03-02': 2.5, '2024-5-1': 4 }, []],
    ['days in key order', { '2025-03-02': 1, '2025-03-01': 2 }, [1, 2]],
  ])('%s', async (_name, counts, sessionsPerRecord) => {
    localStorage.setItem('calendar.pomodoro.config', JSON.stringify({ focusMin: 500 }));
    localStorage.setItem('calendar.pomodoro.counts', JSON.stringify(counts));
    await hydrate('A');
    const pending = await getRepository().pendingRows();
    expect(pending.map((r) => (r.record as { sessions: unknown[] }).sessions.length).sort()).toEqual([...sessionsPerRecord].sort());
    for (const r of pending) expect((r.record as { sessions: Array<{ m: number }> }).sessions[0].m).toBe(25);
  });
});

describe('logoutAndReset', () => {
  it('empties every record store', async () => {
    await getRepository().putTasks([testTask('t1')]);
    await getRepository().putNote(testNote('n1'));
    useAuthStore.setState({ userId: 'A', accessToken: 'x' });
    await hydrate('A');
    await useFocusStore.getState().appendSession('2025-03-10', { s: 1, m: 25, t: null });
    await useTaskStore.getState().fetchMonth(new Date(2025, 2, 1));

    logoutAndReset();
    expect(useTaskStore.getState().tasksByDate).toEqual({});
    expect(useTaskStore.getState().loadedMonths.size).toBe(0);
    for (const [store, field] of [
      [useAnniversaryStore, 'anniversaries'], [useReminderStore, 'reminders'], [useNoteStore, 'notes'],
      [useClassStore, 'classes'], [useHabitStore, 'habits'],
    ] as const) {
      expect(store.getState()).toMatchObject({ loaded: false, [field]: [] });
    }
    expect(useFocusStore.getState()).toMatchObject({ loaded: false, byDate: {} });
  });
});
