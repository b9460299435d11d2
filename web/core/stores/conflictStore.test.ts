import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { isTombstone, type TaskRecord } from '../db/types';
import type { ConflictEntry } from '../sync/conflicts';
import { editId, getRepository } from '../db/repository';
import { resetLocalDatabase } from '../db/testing';
import { testHabit, testTask } from '../testing/records';
import { DELETE_FIELD, mergeHabit, mergeTask, type MergeRecord } from '../sync/merge';
import { useConflictStore } from './conflictStore';
import { EndedWorkspaceError } from '../db/shareState';
import { resetEngineForTests } from '../sync/engine';
import { useSyncStore } from './syncStore';

const entry = (recordId: string, summary: string): ConflictEntry => {
  const record = { id: recordId, content: summary, priority: 'low', updated_at: 1 };
  return {
    id: `task:${recordId}`,
    entity: 'task',
    recordId,
    summary,
    ours: { ...record, content: 'mine', priority: 'high' },
    theirs: record,
    merged: record,
    base: null,
    fields: [{ field: 'content', ours: 'mine', theirs: summary }],
  };
};

/** The versions "mine" stored and queued, in queue order. */
const written = async () => (await getRepository().pendingRows()).map((row) => row.record as unknown as MergeRecord);

beforeEach(async () => {
  await resetLocalDatabase();
  resetEngineForTests();
});

afterEach(() => {
  useConflictStore.setState({ list: [] });
  vi.restoreAllMocks();
});

describe('conflict list', () => {
  it('a newer conflict of the same record replaces the older one and goes to the end', () => {
    const { push } = useConflictStore.getState();
    push(entry('a', 'first'));
    push(entry('b', 'other'));
    push(entry('a', 'second'));
    expect(useConflictStore.getState().list.map((e) => [e.recordId, e.summary])).toEqual([
      ['b', 'other'],
      ['a', 'second'],
    ]);
  });

  it('"mine" stores and queues the merge with my conflicting fields only, stamped now', async () => {
    vi.spyOn(Date, 'now').mockReturnValue(42_000);
    useConflictStore.getState().push(entry('a', 'theirs'));
    await useConflictStore.getState().resolve('task:a', 'mine');
    expect(await written()).toEqual([{ id: 'a', content: 'mine', priority: 'low', updated_at: 42_000 }]);
    expect(useConflictStore.getState().list).toEqual([]);
  });

  it('"mine" about a task whose workspace\'s share ended meanwhile is refused, and is not asked again', async () => {
    const asked = entry('a', 'theirs');
    const inFamily = (record: MergeRecord) => ({ ...record, sub_account_id: 'family' });
    useConflictStore.getState().push({ ...asked, ours: inFamily(asked.ours), theirs: inFamily(asked.theirs), merged: inFamily(asked.merged) });
    await getRepository().putTasks([inFamily(asked.theirs) as never]);
    await getRepository().fileShareLook('u1', { active: [], listed: ['family'] });
    await expect(useConflictStore.getState().resolve('task:a', 'mine')).rejects.toBeInstanceOf(EndedWorkspaceError);
    expect(useConflictStore.getState().list).toEqual([]);
    expect(await written()).toEqual([]);
  });

  it('"mine" over a copy changed since the entry was shown takes my value where the copy kept it and asks again where it did not', async () => {
    vi.spyOn(Date, 'now').mockReturnValue(42_000);
    useConflictStore.getState().push(entry('a', 'theirs'));
    // Changed since the question: a field I did not answer here, the field I answer on 'b' below.
    await getRepository().putTasks([testTask('a', { content: 'theirs', priority: 'medium', updated_at: 5 })]);
    await useConflictStore.getState().resolve('task:a', 'mine');
    expect((await written())[0]).toMatchObject({ id: 'a', content: 'mine', priority: 'medium', updated_at: 42_000 });
    expect(useConflictStore.getState().list).toEqual([]);

    useConflictStore.getState().push(entry('b', 'theirs'));
    const later = testTask('b', { content: 'later', priority: 'low', updated_at: 5 });
    await getRepository().putTasks([later]);
    await useConflictStore.getState().resolve('task:b', 'mine');
    expect((await written()).map((r) => r.id)).toEqual(['a']);
    const [asked] = useConflictStore.getState().list;
    expect([asked.id, asked.fields, asked.theirs, asked.summary]).toEqual(['task:b', [{ field: 'content', ours: 'mine', theirs: 'later' }], later, 'later']);

    // Answered again over the same copy: my value goes, over that copy.
    await useConflictStore.getState().resolve('task:b', 'mine');
    expect((await written())[1]).toEqual({ ...later, content: 'mine', updated_at: 42_000 });
  });

  // The deletion chosen over the copy stored now: the copy the question showed, that copy deleted
  // and brought back since with the same fields, and that copy deleted since.
  it.each([
    ['unchanged', (shown: TaskRecord) => shown, 'deletion', false],
    ['deleted and brought back', (shown: TaskRecord) => ({ ...shown, deleted_at: null, updated_at: 9 }), 'nothing', true],
    ['deleted', (shown: TaskRecord) => ({ ...shown, deleted_at: 8, updated_at: 8 }), 'nothing', false],
  ] as const)('my deletion chosen over a copy %s since the question sends %s, asked again: %s', async (_how, since, sent, askedAgain) => {
    vi.spyOn(Date, 'now').mockReturnValue(42_000);
    const base: MergeRecord = { ...testTask('x', { content: 'base', time: '', priority: 'low', updated_at: 1 }) };
    const ours = { ...base, deleted_at: 2, updated_at: 2 };
    const theirs = { ...base, time: '09:30', priority: 'high', updated_at: 3 };
    const { merged, conflicts } = mergeTask(base, ours, theirs);
    await getRepository().putTasks([since(theirs as TaskRecord)]);
    useConflictStore.getState().push({ id: 'task:x', entity: 'task', recordId: 'x', summary: 'base', ours, theirs, merged, base, fields: conflicts });

    await useConflictStore.getState().resolve('task:x', 'mine');
    // Never a revival, and never my old values of the fields the other side changed.
    expect(await written()).toEqual(sent === 'deletion' ? [{ ...theirs, deleted_at: 2, updated_at: 42_000 }] : []);
    const list = useConflictStore.getState().list;
    expect(list.map((e) => e.fields)).toEqual(askedAgain ? [[{ field: '(删除)', ours: '我已删除', theirs: '另一设备修改了内容' }]] : []);
  });

  it('"mine" over a copy deleted since the entry was shown writes nothing and asks about the deletion', async () => {
    const base: MergeRecord = { ...testTask('d', { content: 'base', updated_at: 1 }) };
    const ours = { ...base, content: 'mine', updated_at: 2 };
    const theirs = { ...base, content: 'theirs', updated_at: 3 };
    const { merged, conflicts } = mergeTask(base, ours, theirs);
    const deleted = { ...theirs, deleted_at: 4, updated_at: 4 };
    await getRepository().putTasks([deleted as never]);
    useConflictStore.getState().push({ id: 'task:d', entity: 'task', recordId: 'd', summary: 'theirs', ours, theirs, merged, base, fields: conflicts });

    await useConflictStore.getState().resolve('task:d', 'mine');
    expect(await written()).toEqual([]);
    const [asked] = useConflictStore.getState().list;
    expect(asked.fields).toEqual([{ field: '(删除)', ours: '我修改了内容', theirs: '另一设备已删除' }]);
    expect([asked.ours.content, isTombstone(asked.ours), asked.theirs]).toEqual(['mine', false, deleted]);

    // Chosen again, my version goes over the deletion, alive.
    await useConflictStore.getState().resolve('task:d', 'mine');
    expect((await written())[0]).toMatchObject({ content: 'mine', deleted_at: null });
  });

  it('"mine" over a deletion that was brought back since asks about each field I changed, then writes my value and no field the stored copy lacks', async () => {
    const base: MergeRecord = { ...testTask('r', { content: 'base', priority: 'low', updated_at: 1 }) };
    const ours = { ...base, content: 'mine', updated_at: 2 };
    const deleted = { ...base, deleted_at: 3, updated_at: 3 };
    const { merged, conflicts } = mergeTask(base, ours, deleted);
    const revived = testTask('r', { content: 'brought back', priority: 'high', updated_at: 4 });
    await getRepository().putTasks([revived]);
    useConflictStore.getState().push({ id: 'task:r', entity: 'task', recordId: 'r', summary: '', ours, theirs: deleted, merged, base, fields: conflicts });

    // The copy's own change of a field I left alone is no question; mine over its content is.
    await useConflictStore.getState().resolve('task:r', 'mine');
    expect(await written()).toEqual([]);
    const [asked] = useConflictStore.getState().list;
    expect([asked.fields, asked.theirs]).toEqual([[{ field: 'content', ours: 'mine', theirs: 'brought back' }], revived]);

    // A copy from the server carries no `deleted_at` while alive; an empty key written over it
    // would leave this device's copy unlike the server's for good (the same version, as text).
    await useConflictStore.getState().resolve('task:r', 'mine');
    const [kept] = await written();
    expect(kept).toMatchObject({ content: 'mine', priority: 'high' });
    expect(isTombstone(kept)).toBe(false);
    expect(Object.entries(kept).filter(([, value]) => value === undefined)).toEqual([]);
  });

  // Stored now: the deletion as the entry shows it, or a copy brought back elsewhere since.
  it.each([
    ['the deletion', {}, { '2026-01-01': 1, '2026-01-02': 1, '2026-01-03': 1 }],
    ['brought back since', { records: { '2026-01-04': 1 }, deleted_at: null, updated_at: 4 }, { '2026-01-04': 1, '2026-01-01': 1, '2026-01-02': 1, '2026-01-03': 1 }],
  ] as const)('"mine" kept over a deletion holds my check-ins and the other copy\'s (stored: %s)', async (_name, since, expected) => {
    const base: MergeRecord = { ...testHabit('h', { records: { '2026-01-01': 1 }, updated_at: 1 }) };
    const ours = { ...base, records: { '2026-01-01': 1, '2026-01-03': 1 }, updated_at: 2 };
    const deleted = { ...base, records: { '2026-01-01': 1, '2026-01-02': 1 }, deleted_at: 3, updated_at: 3 };
    const { merged, conflicts } = mergeHabit(base, ours, deleted);
    await getRepository().putHabits([{ ...deleted, ...since } as never]);
    useConflictStore.getState().push({ id: 'habit:h', entity: 'habit', recordId: 'h', summary: '', ours, theirs: deleted, merged, base, fields: conflicts });
    await useConflictStore.getState().resolve('habit:h', 'mine');
    const [kept] = await written();
    expect([isTombstone(kept), kept.records]).toEqual([false, expected]);
  });

  // The answer waits in the write lane behind another write (an import's batch) while a pull
  // files a newer copy: it is decided against that copy, in the write that stores it.
  it.each<[string, (shown: TaskRecord) => TaskRecord, 'deletion' | 'content', Record<string, unknown> | null, string[]]>([
    ['my deletion, the content changed meanwhile', (shown) => ({ ...shown, content: 'later', updated_at: 9 }), 'deletion', null, [DELETE_FIELD]],
    ['my content, the content changed meanwhile', (shown) => ({ ...shown, content: 'later', updated_at: 9 }), 'content', null, ['content']],
    ['my content, another field changed meanwhile', (shown) => ({ ...shown, priority: 'high', updated_at: 9 }), 'content', { content: 'mine', priority: 'high' }, []],
  ])('an answer filed after a pull it waited behind: %s', async (_case, since, question, sent, askedAgain) => {
    const repo = getRepository();
    const shown = testTask('x', { content: 'theirs', priority: 'low', updated_at: 3 });
    const theirs: MergeRecord = { ...shown };
    const base: MergeRecord = { ...shown, content: 'base', updated_at: 1 };
    const ours = question === 'deletion' ? { ...base, deleted_at: 2, updated_at: 2 } : { ...base, content: 'mine', updated_at: 2 };
    const { merged, conflicts } = mergeTask(base, ours, theirs);
    await repo.putTasks([shown]);
    useConflictStore.getState().push({ id: 'task:x', entity: 'task', recordId: 'x', summary: 'theirs', ours, theirs, merged, base, fields: conflicts });

    const commit = repo.saveEditGroups.bind(repo);
    let letGo!: () => void;
    const held = new Promise<void>((r) => (letGo = r));
    vi.spyOn(repo, 'saveEditGroups').mockImplementation(async (groups) => {
      if (groups.some((g) => g.edits.some((e) => editId(e) === 'import'))) await held;
      return commit(groups);
    });
    const importing = useSyncStore.getState().enqueueTask(testTask('import'));
    await new Promise((r) => setTimeout(r, 5));
    const answering = useConflictStore.getState().resolve('task:x', 'mine');
    await new Promise((r) => setTimeout(r, 5));
    await repo.putTasks([since(shown)]);
    letGo();
    await Promise.all([importing, answering]);

    const mine = (await written()).find((r) => r.id === 'x');
    if (sent) expect(mine).toMatchObject(sent);
    else expect([mine, await repo.storedRecord('task', 'x')]).toEqual([undefined, since(shown)]);
    expect(useConflictStore.getState().list.flatMap((e) => e.fields.map((f) => f.field))).toEqual(askedAgain);
  });

  // My own edit of the record handed over before "mine" is written: in the same tick as the
  // click, or waiting in the write lane (behind an import) with the answer behind it. The answer
  // is made from my side as that edit left it: never my older value written back over it, nor
  // my own edit put to me as another device's.
  it.each<[string, boolean, Record<string, unknown>, Record<string, unknown>]>([
    ['the field asked, in the same tick', false, { content: 'my later' }, { content: 'my later', priority: 'low' }],
    ['the field asked, both waiting behind an import', true, { content: 'my later' }, { content: 'my later', priority: 'low' }],
    ['another field, both waiting behind an import', true, { priority: 'high' }, { content: 'mine', priority: 'high' }],
  ])('my edit of %s before the answer is written', async (_case, behindImport, edit, stored) => {
    const repo = getRepository();
    const shown = testTask('x', { content: 'theirs', priority: 'low', updated_at: 3 });
    const base: MergeRecord = { ...shown, content: 'base', updated_at: 1 };
    const ours = { ...base, content: 'mine', updated_at: 2 };
    const { merged, conflicts } = mergeTask(base, ours, shown as MergeRecord);
    await repo.putTasks([shown]);
    useConflictStore.getState().push({ id: 'task:x', entity: 'task', recordId: 'x', summary: 'theirs', ours, theirs: shown as MergeRecord, merged, base, fields: conflicts });

    let letGo = () => {};
    let importing: Promise<void> = Promise.resolve();
    if (behindImport) {
      const commit = repo.saveEditGroups.bind(repo);
      const held = new Promise<void>((r) => (letGo = r));
      let entered!: () => void;
      const holding = new Promise<void>((r) => (entered = r));
      vi.spyOn(repo, 'saveEditGroups').mockImplementation(async (groups) => {
        if (groups.some((g) => g.edits.some((e) => editId(e) === 'import'))) {
          entered();
          await held;
        }
        return commit(groups);
      });
      importing = useSyncStore.getState().enqueueTask(testTask('import'));
      await holding;
    }
    const editing = useSyncStore.getState().enqueueTask({ ...shown, ...edit, updated_at: 5 }, shown);
    const answering = useConflictStore.getState().resolve('task:x', 'mine');
    letGo();
    await Promise.all([importing, editing, answering]);

    expect(await repo.storedRecord('task', 'x')).toMatchObject(stored);
    expect(useConflictStore.getState().list).toEqual([]);
  });

  it('"theirs" only drops the entry; a failed "mine" puts it back at the front and fails', async () => {
    const commit = vi.spyOn(getRepository(), 'saveEditGroups').mockRejectedValue(new Error('quota'));
    const { push, resolve } = useConflictStore.getState();
    push(entry('a', 'x'));
    push(entry('b', 'y'));
    push(entry('c', 'z'));
    await resolve('task:a', 'theirs');
    expect(commit).not.toHaveBeenCalled();
    await expect(resolve('task:c', 'mine')).rejects.toThrow('quota');
    expect(useConflictStore.getState().list.map((e) => e.recordId)).toEqual(['c', 'b']);
    await resolve('task:missing', 'mine');
    expect(commit).toHaveBeenCalledTimes(1);
  });
});
