// The edit of an editor, made from the version it opened, against what is stored by the time it
// is written: the stores' `editFrom` through the engine's write and the repository's merge, and
// the outcome the write answers with.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { NoteRecord } from '../db/types';
import { getRepository } from '../db/repository';
import { resetLocalDatabase } from '../db/testing';
import { markHydrated, resetEngineForTests } from '../sync/engine';
import type { FieldConflict } from '../sync/merge';
import { testNote, testTask } from '../testing/records';
import { useAuthStore } from './authStore';
import { clearConflicts, useConflictStore } from './conflictStore';
import { useNoteStore, type NotePatch } from './noteStore';
import { putTasks } from './testing';
import { useTaskStore } from './taskStore';

// setImmediate stays real: the in-memory IndexedDB runs on it.
const faked = ['setTimeout', 'clearTimeout', 'setInterval', 'clearInterval', 'Date'] as const;

beforeEach(async () => {
  vi.useFakeTimers({ toFake: [...faked] });
  vi.setSystemTime(new Date(2025, 5, 1, 8, 0, 0));
  await resetLocalDatabase();
  useNoteStore.getState().reset();
  useTaskStore.getState().reset();
  clearConflicts();
  resetEngineForTests();
  useAuthStore.setState({ userId: 'u1', accessToken: 'token' });
  markHydrated('u1');
});

afterEach(() => {
  vi.clearAllTimers();
  vi.useRealTimers();
});

/** The note as the editor opened it. */
const opened = testNote('n', { title: '购物', content: '牛奶', pinned: false, updated_at: 100 });

/** A copy the device holds as the last server version (no queue row), in the table and the store. */
async function storedNow(note: NoteRecord): Promise<void> {
  await getRepository().putRecords('note', [note]);
  useNoteStore.getState().applyRecords([note]);
}

const storedNote = async () => (await getRepository().storedRecord('note', 'n')) as NoteRecord;
const questions = () => useConflictStore.getState().list.map((e) => e.fields);
const queued = async () => (await getRepository().pendingRows()).map((row) => ({ base: row.base?.updated_at, touched: row.touched }));

describe('an edit from the version an editor opened', () => {
  it.each<[string, Partial<NoteRecord>, NotePatch, Partial<NoteRecord>, FieldConflict[][], Array<{ base: unknown; touched: unknown }>]>([
    [
      'the stored copy unchanged since: the edit as made',
      {},
      { content: '牛奶和面包' },
      { title: '购物', content: '牛奶和面包' },
      [],
      [{ base: 100, touched: ['content'] }],
    ],
    [
      "a field the user left alone follows the stored copy, the user's field goes over it",
      { title: '购物清单', updated_at: 200 },
      { content: '牛奶和面包' },
      { title: '购物清单', content: '牛奶和面包' },
      [],
      [{ base: 200, touched: ['content'] }],
    ],
    [
      "another device's version with the very stamp of the one opened: merged, not taken for it",
      { title: '购物清单', updated_at: 100 },
      { content: '牛奶和面包' },
      { title: '购物清单', content: '牛奶和面包' },
      [],
      [{ base: 100, touched: ['content'] }],
    ],
    [
      'a field sent with the value opened is no change: the stored copy keeps its own',
      { title: '购物清单', updated_at: 200 },
      { title: '购物', content: '牛奶和面包' },
      { title: '购物清单', content: '牛奶和面包' },
      [],
      [{ base: 200, touched: ['content'] }],
    ],
    [
      'a field changed in both is asked and keeps the stored value; the rest of the edit goes',
      { content: '豆浆', updated_at: 200 },
      { title: '早餐', content: '牛奶和面包' },
      { title: '早餐', content: '豆浆' },
      [[{ field: 'content', ours: '牛奶和面包', theirs: '豆浆' }]],
      [{ base: 200, touched: ['title'] }],
    ],
    [
      'only fields changed in both: asked, and nothing is written or queued',
      { content: '豆浆', updated_at: 200 },
      { content: '牛奶和面包' },
      { content: '豆浆', updated_at: 200 },
      [[{ field: 'content', ours: '牛奶和面包', theirs: '豆浆' }]],
      [],
    ],
    [
      'the stored copy deleted since: the deletion is asked, and it stays deleted',
      { deleted_at: 150, updated_at: 150 },
      { content: '牛奶和面包' },
      { content: '牛奶', deleted_at: 150, updated_at: 150 },
      [[{ field: '(删除)', ours: '我修改了内容', theirs: '另一设备已删除' }]],
      [],
    ],
  ])('%s', async (_name, since, patch, stored, asked, rows) => {
    await storedNow({ ...opened, ...since });
    const outcome = await useNoteStore.getState().editFrom(opened, patch);
    expect(await storedNote()).toMatchObject(stored);
    expect(questions()).toEqual(asked);
    expect(await queued()).toEqual(rows);
    // The write answers with the copy it left (none once deleted) and the question it put.
    expect(outcome).toEqual({
      stored: stored.deleted_at ? undefined : await storedNote(),
      question: asked.length > 0 ? expect.objectContaining({ opened, fields: asked[0] }) : null,
    });
    // The store shows what is stored (a tombstone: nothing).
    const shown = useNoteStore.getState().notes.find((n) => n.id === 'n');
    expect(shown ?? null).toEqual(stored.deleted_at ? null : await storedNote());
  });

  it("another device's version sharing the opened one's stamp is not shown over before the merge", async () => {
    await storedNow({ ...opened, title: '购物清单' });
    const saving = useNoteStore.getState().editFrom(opened, { content: '牛奶和面包' });
    const shown = () => useNoteStore.getState().notes.find((n) => n.id === 'n');
    expect(shown()).toMatchObject({ title: '购物清单', content: '牛奶' });
    await saving;
    expect(shown()).toMatchObject({ title: '购物清单', content: '牛奶和面包' });
  });

  it('"mine" on the question puts my value over the stored one, the merged fields kept', async () => {
    await storedNow({ ...opened, content: '豆浆', updated_at: 200 });
    await useNoteStore.getState().editFrom(opened, { title: '早餐', content: '牛奶和面包' });
    const [entry] = useConflictStore.getState().list;
    await useConflictStore.getState().resolve(entry.id, 'mine');
    expect(await storedNote()).toMatchObject({ title: '早餐', content: '牛奶和面包' });
  });

  it('a task: the day shows the edit at once where it still shows the version opened, and the stored copy once merged', async () => {
    const task = testTask('t', { date: '2025-06-01', content: '写周报', time: '', updated_at: 100 });
    await getRepository().putRecords('task', [task]);
    putTasks([task]);
    const saving = useTaskStore.getState().editFrom(task, { time: '09:30' });
    expect(useTaskStore.getState().tasksByDate['2025-06-01'][0]).toMatchObject({ content: '写周报', time: '09:30' });
    await saving;

    // Another device's content arrives while the editor still holds the first version it saved.
    const first = useTaskStore.getState().tasksByDate['2025-06-01'][0];
    const theirs = { ...first, content: '写周报和月报', updated_at: first.updated_at + 10 };
    await getRepository().putRecords('task', [theirs]);
    await getRepository().clearPending('task', ['t']);
    useTaskStore.getState().applyRecords([theirs]);
    const second = useTaskStore.getState().editFrom(first, { priority: 'high' });
    // Not shown over the newer copy before it is merged.
    expect(useTaskStore.getState().tasksByDate['2025-06-01'][0]).toMatchObject({ content: '写周报和月报', priority: '' });
    await second;
    expect(useTaskStore.getState().tasksByDate['2025-06-01'][0]).toMatchObject({ content: '写周报和月报', time: '09:30', priority: 'high' });
    expect(questions()).toEqual([]);
  });

  // A pull files the other device's version in the table, then tells the store: an editor saved in
  // between sees the store still showing the version it opened.
  describe('saved between a pull\'s commit and the store hearing of it, every field asked', () => {
    const task = testTask('t', { date: '2025-06-01', content: '写周报', time: '08:00', updated_at: 100 });
    const kinds = [
      {
        name: 'a note',
        entity: 'note' as const,
        first: opened,
        theirs: { ...opened, title: '他的标题', content: '他的内容', updated_at: 200 },
        patch: { title: '我的标题', content: '我的内容' },
        put: (record: unknown) => useNoteStore.getState().applyRecords([record as NoteRecord]),
        shown: () => useNoteStore.getState().notes.find((n) => n.id === 'n'),
        edit: (first: unknown, patch: object) => useNoteStore.getState().editFrom(first as NoteRecord, patch),
        apply: (record: unknown) => useNoteStore.getState().applyRecords([record as NoteRecord]),
      },
      {
        name: 'a task',
        entity: 'task' as const,
        first: task,
        theirs: { ...task, content: '他的周报', time: '09:00', updated_at: 200 },
        patch: { content: '我的周报', time: '10:00' },
        put: (record: unknown) => putTasks([record as typeof task]),
        shown: () => useTaskStore.getState().tasksByDate['2025-06-01']?.find((t) => t.id === 't'),
        edit: (first: unknown, patch: object) => useTaskStore.getState().editFrom(first as typeof task, patch),
        apply: (record: unknown) => useTaskStore.getState().applyRecords([record as typeof task]),
      },
    ];
    it.each(kinds)('$name: the store shows the stored copy, and "theirs" leaves it so', async (kind) => {
      await getRepository().putRecords(kind.entity, [kind.first as never]);
      kind.put(kind.first);
      // The pull's commit: in the table, not yet in the store.
      await getRepository().putRecords(kind.entity, [kind.theirs as never]);
      await kind.edit(kind.first, kind.patch);
      expect(useConflictStore.getState().list).toHaveLength(1);
      expect(kind.shown()).toMatchObject(kind.theirs);
      // The pull reaches the store; the user keeps the server's version.
      kind.apply(kind.theirs);
      await useConflictStore.getState().resolve(useConflictStore.getState().list[0].id, 'theirs');
      expect(kind.shown()).toMatchObject(kind.theirs);
    });

    it.each(kinds)("$name: the same where the other device stamped its version with the edit's very stamp", async (kind) => {
      await getRepository().putRecords(kind.entity, [kind.first as never]);
      kind.put(kind.first);
      // The clock stands still here: the edit is stamped now too.
      const theirs = { ...kind.theirs, updated_at: Date.now() };
      await getRepository().putRecords(kind.entity, [theirs as never]);
      await kind.edit(kind.first, kind.patch);
      expect(useConflictStore.getState().list).toHaveLength(1);
      expect(kind.shown()).toMatchObject(theirs);
    });

    it.each(kinds)('$name met by the deletion the pull filed: asked, and the store no longer shows the edit', async (kind) => {
      await getRepository().putRecords(kind.entity, [kind.first as never]);
      kind.put(kind.first);
      await getRepository().putRecords(kind.entity, [{ ...kind.first, deleted_at: 200, updated_at: 200 } as never]);
      const outcome = await kind.edit(kind.first, kind.patch);
      expect([outcome.stored, outcome.question?.fields]).toEqual([undefined, [expect.objectContaining({ theirs: '另一设备已删除' })]]);
      expect(kind.shown()).toBeUndefined();
    });
  });
});
