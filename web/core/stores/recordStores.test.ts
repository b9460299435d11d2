import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { getDatabase } from '../db/database';
import type { FocusRecord } from '../db/types';
import { getRepository } from '../db/repository';
import { resetLocalDatabase } from '../db/testing';
import { markHydrated, resetEngineForTests, useSyncStore } from '../sync/engine';
import { useAnniversaryStore } from './anniversaryStore';
import { useAuthStore } from './authStore';
import { useClassStore } from './classStore';
import { focusSessionCount, useFocusStore } from './focusStore';
import { useHabitStore } from './habitStore';
import { useNoteStore } from './noteStore';
import { setWorkspaceSelection } from './recordFamily';
import { useReminderStore } from './reminderStore';
import { useTaskStore } from './taskStore';
import { applyToStore, replaceInStore } from '../sync/registry';
import { testFocus, testNote, testTask } from '../testing/records';

// setImmediate stays real: the in-memory IndexedDB runs on it.
const faked = ['setTimeout', 'clearTimeout', 'setInterval', 'clearInterval', 'Date'] as const;

beforeEach(async () => {
  vi.useFakeTimers({ toFake: [...faked] });
  vi.setSystemTime(new Date(2025, 5, 1, 8, 0, 0));
  await resetLocalDatabase();
  for (const s of [useAnniversaryStore, useReminderStore, useNoteStore, useClassStore, useHabitStore, useFocusStore]) {
    s.getState().reset();
  }
  resetEngineForTests();
  // Logged in and hydrated: only then does a change start the sync timer.
  useAuthStore.setState({ userId: 'u1', accessToken: 'token' });
  markHydrated('u1');
  setWorkspaceSelection(() => 'ws-1');
});

afterEach(() => {
  vi.clearAllTimers();
  vi.useRealTimers();
});

describe('creation defaults', () => {
  it('a countdown day with only title, date and rules', async () => {
    await useAnniversaryStore.getState().create({ title: '生日', target_date: '2025-09-01', rules: ['yearly'] });
    const [ann] = useAnniversaryStore.getState().anniversaries;
    expect(Object.keys(ann)).toEqual([
      'id', 'user_id', 'title', 'target_date', 'rules', 'color', 'category', 'calendar',
      'sub_account_id', 'created_at', 'updated_at',
    ]);
    expect(ann).toMatchObject({
      user_id: 'u1', color: '#f43f5e', category: 'default', calendar: 'solar', sub_account_id: 'ws-1',
      created_at: Date.now(), updated_at: Date.now(),
    });
    // Stored and queued through the engine, with a sync scheduled.
    expect(await getRepository().allAnniversaries()).toHaveLength(1);
    expect(await getRepository().pendingRows()).toEqual([expect.objectContaining({ base: null })]);
    expect(vi.getTimerCount()).toBe(1);
  });

  it.each([
    ['countdown, null workspace given', () => useAnniversaryStore.getState().create({ title: 't', target_date: '2025-01-01', rules: [], sub_account_id: null }), () => useAnniversaryStore.getState().anniversaries[0], null],
    ['class without workspace, one selected', () => useClassStore.getState().create({ name: '高数', weekday: 1, period: 1, start_time: '08:00', end_time: '09:40' }), () => useClassStore.getState().classes[0], null],
    ['note, selected workspace', () => useNoteStore.getState().create({ title: 'a', content: 'b' }), () => useNoteStore.getState().notes[0], 'ws-1'],
  ])('workspace: %s', async (_name, make, read, expected) => {
    await make();
    expect(read().sub_account_id).toBe(expected);
  });

  it('a class gets its defaults and is shown at the head at once', async () => {
    const store = useClassStore.getState();
    await store.create({ name: 'A', weekday: 1, period: 1, start_time: '08:00', end_time: '09:00' });
    const writing = store.create({ name: 'B', weekday: 2, period: 3, start_time: '10:00', end_time: '11:00', teacher: null });
    const [b, a] = useClassStore.getState().classes;
    expect([b.name, a.name]).toEqual(['B', 'A']);
    expect(b).toMatchObject({ location: '', teacher: '', color: '#0d9488', week_pattern: 'all' });
    // The engine then files the written record by the apply rule, at the end: the
    // list's order carries no meaning, the timetable sorts.
    await writing;
    expect(useClassStore.getState().classes.map((c) => c.name).sort()).toEqual(['A', 'B']);
  });

  it.each<[string, { schedule?: 'daily' | 'weekly'; weekly_target?: number }, number]>([
    ['weekly, target 9', { schedule: 'weekly', weekly_target: 9 }, 7],
    ['weekly, target 0', { schedule: 'weekly', weekly_target: 0 }, 1],
    ['weekly, no target', { schedule: 'weekly' }, 3],
    ['daily, target 4', { schedule: 'daily', weekly_target: 4 }, 0],
    ['no schedule', {}, 0],
  ])('a habit: %s gives weekly_target %i', async (_name, draft, target) => {
    const habit = await useHabitStore.getState().create(draft);
    expect(habit).toMatchObject({
      name: '', color: '#14b8a6', icon: '', schedule: draft.schedule ?? 'daily',
      weekly_target: target, records: {}, archived: false,
    });
  });

  it('a reminder keeps only integer advance days from 1 to 30, in the given order', async () => {
    await useReminderStore.getState().create({ content: '交房租', trigger_at: 5000, advance_days: [0, 3, 3, 31, 2.5] });
    expect(useReminderStore.getState().reminders[0]).toMatchObject({
      recurrence: '', count: null, fired_count: 0, finished: false, advance_days: [3, 3],
    });
  });
});

describe('reminder update and reopening', () => {
  const finishedSeries = {
    id: 'r1', user_id: 'u1', content: '吃药', trigger_at: 1, recurrence: 'daily', count: 5,
    fired_count: 5, finished: true, advance_days: [1], sub_account_id: null, created_at: 1, updated_at: 1,
  };

  it.each<[string, Record<string, unknown>, { recurrence: string; count: number | null; finished: boolean; advance_days: number[] }]>([
    ['same count stays finished', { count: 5 }, { recurrence: 'daily', count: 5, finished: true, advance_days: [1] }],
    ['count raised to 6 reopens', { count: 6 }, { recurrence: 'daily', count: 6, finished: false, advance_days: [1] }],
    ['count made unlimited reopens', { count: null }, { recurrence: 'daily', count: null, finished: false, advance_days: [1] }],
    ['no count in the patch keeps the held one', {}, { recurrence: 'daily', count: 5, finished: true, advance_days: [1] }],
    ['rule switched off: count null, finished kept', { recurrence: '', count: 9 }, { recurrence: '', count: null, finished: true, advance_days: [1] }],
    ['advance days replaced and filtered', { advance_days: [40, 7] }, { recurrence: 'daily', count: 5, finished: true, advance_days: [7] }],
  ])('%s', async (_name, patch, expected) => {
    useReminderStore.getState().applyRecords([finishedSeries]);
    await useReminderStore.getState().update('r1', { content: '吃药', trigger_at: 2, ...patch });
    expect(useReminderStore.getState().reminders[0]).toMatchObject({ ...expected, fired_count: 5, trigger_at: 2 });
    expect((await getRepository().pendingRows())[0].base).toEqual(finishedSeries);
  });

  it('advance changes the list at once and writes without being awaited; a failed write is not observed', async () => {
    useReminderStore.getState().applyRecords([finishedSeries]);
    useReminderStore.getState().advance('r1', { fired_count: 6, trigger_at: 99 });
    expect(useReminderStore.getState().reminders[0]).toMatchObject({ fired_count: 6, trigger_at: 99 });
    await vi.waitFor(async () => expect(await getRepository().pendingRows()).toHaveLength(1));

    const unstorable = { fired_count: 7, hook: () => 0 } as unknown as Record<string, never>;
    expect(() => useReminderStore.getState().advance('r1', unstorable)).not.toThrow();
    expect(useReminderStore.getState().reminders[0].fired_count).toBe(7);
  });
});

describe('updates by the family rules', () => {
  it('countdown: always, unless-null and when-present fields', async () => {
    const store = useAnniversaryStore.getState();
    await store.create({ title: 'a', target_date: '2025-01-01', rules: ['yearly'], color: '#000000', category: 'exam', calendar: 'lunar' });
    const id = useAnniversaryStore.getState().anniversaries[0].id;
    await store.update(id, { title: 'b', target_date: '2025-02-02', rules: ['monthly'], color: null, sub_account_id: null });
    expect(useAnniversaryStore.getState().anniversaries[0]).toMatchObject({
      title: 'b', rules: ['monthly'], color: '#000000', category: 'exam', calendar: 'lunar', sub_account_id: null,
    });
  });

  it('habit: icon when present, target follows the schedule', async () => {
    const habit = await useHabitStore.getState().create({ name: '跑步', icon: '🏃', schedule: 'weekly', weekly_target: 4 });
    await useHabitStore.getState().update(habit.id, { icon: '', name: null });
    expect(useHabitStore.getState().habits[0]).toMatchObject({ name: '跑步', icon: '', weekly_target: 4 });
    await useHabitStore.getState().update(habit.id, { schedule: 'daily' });
    expect(useHabitStore.getState().habits[0]).toMatchObject({ schedule: 'daily', weekly_target: 0 });
  });

  it('toggling a day twice leaves no record of it', async () => {
    const habit = await useHabitStore.getState().create({ name: '读书' });
    await useHabitStore.getState().toggle(habit.id, '2025-06-01');
    expect(useHabitStore.getState().habits[0].records).toEqual({ '2025-06-01': 1 });
    await useHabitStore.getState().toggle(habit.id, '2025-06-01');
    expect(useHabitStore.getState().habits[0].records).toEqual({});
    expect((await getRepository().allHabits())[0].records).toEqual({});
  });

  it('remove leaves a tombstone queued with the held version as base', async () => {
    await useNoteStore.getState().create({ title: 'n', content: 'c' });
    const note = useNoteStore.getState().notes[0];
    vi.advanceTimersByTime(1000);
    await useNoteStore.getState().remove(note.id);
    expect(useNoteStore.getState().notes).toEqual([]);
    const [row] = await getRepository().pendingRows();
    expect(row.record).toEqual({ ...note, deleted_at: Date.now(), updated_at: Date.now() });
  });

  it.each([
    ['update', () => useNoteStore.getState().update('nope', { title: 'x', content: 'y' })],
    ['remove', () => useNoteStore.getState().remove('nope')],
    ['toggle', () => useHabitStore.getState().toggle('nope', '2025-06-01')],
    ['advance', async () => useReminderStore.getState().advance('nope', { fired_count: 1 })],
  ])('%s of an unknown id writes nothing', async (_name, run) => {
    await run();
    expect(await getRepository().pendingRows()).toEqual([]);
    expect(vi.getTimerCount()).toBe(0);
  });

  it('a failed write rejects and leaves the in-memory change', async () => {
    await useNoteStore.getState().create({ title: 'ok', content: 'y' });
    // IndexedDB cannot store a function, so the next write of this note fails for real.
    const note = useNoteStore.getState().notes[0];
    const bad = { ...note, hook: () => 0 };
    useNoteStore.setState({ notes: [bad] });
    await expect(useNoteStore.getState().update(note.id, { title: 'new', content: 'c' })).rejects.toThrow();
    expect(useNoteStore.getState().notes[0].title).toBe('new');
  });

  it('fetchAll reads once, before hydrate has filled the list', async () => {
    await getRepository().putNotes([
      { id: 'n1', user_id: 'u1', title: 't', content: 'c', pinned: false, sub_account_id: null, created_at: 1, updated_at: 1 },
    ]);
    await useNoteStore.getState().fetchAll();
    expect(useNoteStore.getState()).toMatchObject({ loaded: true, notes: [expect.objectContaining({ id: 'n1' })] });
    await getRepository().putNotes([
      { id: 'n2', user_id: 'u1', title: 't', content: 'c', pinned: false, sub_account_id: null, created_at: 1, updated_at: 1 },
    ]);
    await useNoteStore.getState().fetchAll();
    expect(useNoteStore.getState().notes).toHaveLength(1);
  });

  it('a read under way keeps what reached the list meanwhile, is shared, and is dropped by a reset', async () => {
    await getRepository().putNotes([testNote('n1', { title: 'stored', updated_at: 1 }), testNote('n2', { title: 'old', updated_at: 1 })]);
    const reads = vi.spyOn(getRepository(), 'allNotes');
    const first = useNoteStore.getState().fetchAll();
    const second = useNoteStore.getState().fetchAll();
    // A pull files a newer n2 and a new n3 while the table is being read.
    useNoteStore.getState().applyRecords([testNote('n2', { title: 'pulled', updated_at: 5 }), testNote('n3', { updated_at: 5 })]);
    await Promise.all([first, second]);
    expect(reads).toHaveBeenCalledTimes(1);
    expect(useNoteStore.getState().notes.map((n) => `${n.id}:${n.title}`).sort()).toEqual(
      ['n1:stored', 'n2:pulled', `n3:${testNote('n3').title}`],
    );

    // Logged out while another read runs: its rows never show.
    useNoteStore.getState().reset();
    const stale = useNoteStore.getState().fetchAll();
    useNoteStore.getState().reset();
    await stale;
    expect(useNoteStore.getState()).toMatchObject({ loaded: false, notes: [] });
    reads.mockRestore();
  });
});

describe('the apply rule of the list stores', () => {
  const mk = (id: string, title: string, updated_at: number, deleted_at?: number) =>
    testNote(id, { title, updated_at, ...(deleted_at ? { deleted_at } : {}) });

  it.each<[string, ReturnType<typeof mk>, string[]]>([
    ['newer: replaces and moves to the end', mk('a', 'A2', 20), ['b:B', 'a:A2']],
    ['equal updated_at: the incoming one wins', mk('a', 'A2', 10), ['b:B', 'a:A2']],
    ['older: ignored', mk('a', 'A2', 5), ['a:A', 'b:B']],
    ['tombstone: removes', mk('a', 'A', 20, 20), ['b:B']],
    ['unknown id: appended', mk('c', 'C', 1), ['a:A', 'b:B', 'c:C']],
  ])('%s', (_name, incoming, expected) => {
    useNoteStore.setState({ notes: [mk('a', 'A', 10), mk('b', 'B', 10)] });
    applyToStore('note', [incoming]);
    expect(useNoteStore.getState().notes.map((n) => `${n.id}:${n.title}`)).toEqual(expected);
  });
});

describe('showing the server version kept after a conflict', () => {
  it('a list store shows it over a held copy with a later stamp, and a tombstone removes', () => {
    useNoteStore.setState({ notes: [testNote('a', { title: 'mine', updated_at: 50 }), testNote('b')] });
    replaceInStore('note', [testNote('a', { title: 'theirs', updated_at: 40 })]);
    expect(useNoteStore.getState().notes.map((n) => `${n.id}:${n.title}:${n.updated_at}`)).toEqual(['b:购物:1000', 'a:theirs:40']);
    replaceInStore('note', [testNote('b', { deleted_at: 1, updated_at: 1 })]);
    expect(useNoteStore.getState().notes.map((n) => n.id)).toEqual(['a']);
  });

  it('a store filed by day moves it to its own day', () => {
    useFocusStore.setState({ byDate: { '2025-03-01': [testFocus('f', { date: '2025-03-01', updated_at: 50 })] } });
    replaceInStore('focus', [testFocus('f', { date: '2025-03-02', updated_at: 40 })]);
    const { byDate } = useFocusStore.getState();
    expect([byDate['2025-03-01'], byDate['2025-03-02'].map((f) => f.updated_at)]).toEqual([[], [40]]);
  });
});

describe('focus records', () => {
  const session = (s: number) => ({ s, m: 25, t: null });

  it('two rounds on one day make one record with two sessions', async () => {
    await useFocusStore.getState().appendSession('2025-06-01', session(1));
    vi.advanceTimersByTime(1000);
    await useFocusStore.getState().appendSession('2025-06-01', session(2));
    const day = useFocusStore.getState().byDate['2025-06-01'];
    expect(day).toHaveLength(1);
    expect(day[0]).toMatchObject({ user_id: 'u1', sessions: [session(1), session(2)], deleted_at: null, sub_account_id: null });
    expect(focusSessionCount(useFocusStore.getState().byDate, '2025-06-01')).toBe(2);
    expect(focusSessionCount(useFocusStore.getState().byDate, '2025-06-02')).toBe(0);
    const stored = await getRepository().allFocusSessions();
    expect(stored).toHaveLength(1);
    expect(stored[0].sessions).toHaveLength(2);
  });

  it("neither a tombstone nor another user's record of the day is reused", async () => {
    const base: FocusRecord = {
      id: 'f-dead', user_id: 'u1', date: '2025-06-01', sessions: [session(1)],
      created_at: 1, updated_at: 1, deleted_at: 5, sub_account_id: null,
    };
    useFocusStore.setState({ byDate: { '2025-06-01': [base, { ...base, id: 'f-other', user_id: 'u2', deleted_at: null }] } });
    await useFocusStore.getState().appendSession('2025-06-01', session(2));
    const day = useFocusStore.getState().byDate['2025-06-01'];
    expect(day).toHaveLength(3);
    expect(day[2]).toMatchObject({ user_id: 'u1', sessions: [session(2)] });
    expect(day[2].id).not.toMatch(/^f-/);
  });

  it('applies newest-wins across days; tombstones only remove', () => {
    const rec: FocusRecord = {
      id: 'f', user_id: 'u1', date: '2025-06-01', sessions: [], created_at: 1, updated_at: 10,
      deleted_at: null, sub_account_id: null,
    };
    const apply = (r: FocusRecord) => useFocusStore.getState().applyRecords([r]);
    apply(rec);
    apply({ ...rec, date: '2025-06-02', updated_at: 5 });
    expect(Object.keys(useFocusStore.getState().byDate)).toEqual(['2025-06-01']);
    apply({ ...rec, date: '2025-06-02', updated_at: 10 });
    expect(useFocusStore.getState().byDate).toEqual({ '2025-06-01': [], '2025-06-02': [{ ...rec, date: '2025-06-02' }] });
    apply({ ...rec, updated_at: 11, deleted_at: 11 });
    expect(focusSessionCount(useFocusStore.getState().byDate, '2025-06-02')).toBe(0);
    expect(useFocusStore.getState().byDate['2025-06-02']).toEqual([]);
  });
});

describe('half an emoji in any text, every way a record is stored', () => {
  const HALF = '\ud83d';
  const CUT = `截断的标题${HALF}`;
  const MENDED = '截断的标题\uFFFD';

  beforeEach(() => useTaskStore.getState().reset());

  /** The stored copy and the queued one of the record, as the tables hold them. */
  async function heldAs(table: 'tasks' | 'notes', entity: string, id: string) {
    const db = getDatabase();
    const [record, row] = await Promise.all([db.table(table).get(id), db.pending.get(`${entity}:${id}`)]);
    return { record: record as Record<string, unknown>, queued: row?.record as Record<string, unknown> | undefined };
  }

  it('a task typed with half an emoji: stored, queued and shown well-formed', async () => {
    const task = await useTaskStore.getState().createTask('2026-12-01', CUT);
    const { record, queued } = await heldAs('tasks', 'task', task.id);
    expect([record.content, queued?.content]).toEqual([MENDED, MENDED]);
    expect(useTaskStore.getState().tasksByDate['2026-12-01'].map((t) => t.content)).toEqual([MENDED]);
  });

  it('a note pasted into an editor with half an emoji in its title and text', async () => {
    const opened = testNote('n1', { title: '笔记', content: '正文' });
    await getRepository().putRecords('note', [opened]);
    await useNoteStore.getState().fetchAll();
    await useNoteStore.getState().editFrom(opened, { title: CUT, content: `粘贴${HALF}的正文` });
    const { record, queued } = await heldAs('notes', 'note', 'n1');
    expect([record.title, record.content]).toEqual([MENDED, '粘贴\uFFFD的正文']);
    expect([queued?.title, queued?.content]).toEqual([MENDED, '粘贴\uFFFD的正文']);
    expect(useNoteStore.getState().notes.map((note) => note.title)).toEqual([MENDED]);
  });

  it('tasks imported in a bulk run, with half an emoji in an unknown field too', async () => {
    const tasks = [testTask('t1', { content: CUT }), { ...testTask('t2'), from_elsewhere: { note: [HALF] } }];
    await useSyncStore.getState().enqueueMany('task', tasks.map((record) => ({ record: record as never })));
    expect((await heldAs('tasks', 'task', 't1')).record.content).toBe(MENDED);
    expect((await heldAs('tasks', 'task', 't2')).queued?.from_elsewhere).toEqual({ note: ['\uFFFD'] });
  });

  it('versions filed from the server, and records put and queued as they are', async () => {
    const repo = getRepository();
    await repo.applyServerVersions('task', [testTask('p1', { content: CUT })], (version) => ({ store: version }));
    await repo.putRecords('task', [testTask('p2', { content: CUT })]);
    await repo.enqueuePending('task', testTask('p3', { content: CUT }));
    expect((await heldAs('tasks', 'task', 'p1')).record.content).toBe(MENDED);
    expect((await heldAs('tasks', 'task', 'p2')).record.content).toBe(MENDED);
    expect((await heldAs('tasks', 'task', 'p3')).queued?.content).toBe(MENDED);
  });
});
