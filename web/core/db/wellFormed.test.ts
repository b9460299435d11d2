import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { useAuthStore } from '../stores/authStore';
import { useNoteStore } from '../stores/noteStore';
import { useTaskStore } from '../stores/taskStore';
import { markHydrated, resetEngineForTests, useSyncStore } from '../sync/engine';
import { testNote, testTask } from '../testing/records';
import { getDatabase } from './database';
import { getRepository } from './repository';
import { resetLocalDatabase } from './testing';
import { wellFormed, wellFormedText } from './wellFormed';

const HALF = '\ud83d';
const CUT = `截断的标题${HALF}`;
const MENDED = '截断的标题\uFFFD';

describe('wellFormedText', () => {
  it.each([
    ['a high half at the end', `ab${HALF}`, 'ab\uFFFD'],
    ['a low half alone', 'a\ude00b', 'a\uFFFDb'],
    ['two halves the wrong way round', '\ude00\ud83d', '\uFFFD\uFFFD'],
    ['a whole emoji', 'a😀b', 'a😀b'],
    ['plain text', '课表', '课表'],
  ])('%s', (_, text, expected) => {
    expect(wellFormedText(text)).toBe(expected);
  });
});

describe('wellFormed', () => {
  it('mends texts at any depth, field names too, and hands a sound value on as it is', () => {
    const sound = { id: 'a', tags: ['x', { y: '😀' }], n: 1, none: null };
    expect(wellFormed(sound)).toBe(sound);
    expect(wellFormed({ id: 'a', list: [1, { [`k${HALF}`]: [`v${HALF}`] }] })).toEqual({ id: 'a', list: [1, { 'k\uFFFD': ['v\uFFFD'] }] });
  });
});

// setImmediate stays real: the in-memory IndexedDB runs on it.
const faked = ['setTimeout', 'clearTimeout', 'setInterval', 'clearInterval', 'Date'] as const;

describe('every way a record is stored', () => {
  beforeEach(async () => {
    vi.useFakeTimers({ toFake: [...faked] });
    vi.setSystemTime(new Date(2026, 11, 1, 8, 0, 0));
    await resetLocalDatabase();
    useTaskStore.getState().reset();
    useNoteStore.getState().reset();
    resetEngineForTests();
    useAuthStore.setState({ userId: 'u1', accessToken: 'token' });
    markHydrated('u1');
  });

  afterEach(() => {
    vi.clearAllTimers();
    vi.useRealTimers();
  });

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
