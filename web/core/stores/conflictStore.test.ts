import { afterEach, describe, expect, it, vi } from 'vitest';
import { isTombstone, type HabitRecord, type TaskRecord } from '../db/types';
import type { ConflictEntry } from '../sync/conflicts';
import { getRepository } from '../db/repository';
import { resetLocalDatabase } from '../db/testing';
import { testHabit, testTask } from '../testing/records';
import { mergeHabit, mergeTask, type MergeRecord } from '../sync/merge';
import { useConflictStore } from './conflictStore';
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

const originalEnqueue = useSyncStore.getState().enqueueTask;
const originalEnqueueHabit = useSyncStore.getState().enqueueHabit;

afterEach(() => {
  useSyncStore.setState({ enqueueTask: originalEnqueue, enqueueHabit: originalEnqueueHabit });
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

  it('"mine" enqueues the merge with my conflicting fields only, without base, stamped now', async () => {
    const enqueueTask = vi.fn(async () => {});
    useSyncStore.setState({ enqueueTask });
    vi.spyOn(Date, 'now').mockReturnValue(42_000);
    useConflictStore.getState().push(entry('a', 'theirs'));
    await useConflictStore.getState().resolve('task:a', 'mine');
    expect(enqueueTask).toHaveBeenCalledWith({ id: 'a', content: 'mine', priority: 'low', updated_at: 42_000 });
    expect(useConflictStore.getState().list).toEqual([]);
  });

  it('"mine" over a copy changed since the entry was shown takes my value where the copy kept it and asks again where it did not', async () => {
    await resetLocalDatabase();
    const enqueueTask = vi.fn(async (_record: TaskRecord) => {});
    useSyncStore.setState({ enqueueTask });
    vi.spyOn(Date, 'now').mockReturnValue(42_000);
    useConflictStore.getState().push(entry('a', 'theirs'));
    // Changed since the question: a field I did not answer here, the field I answer on 'b' below.
    await getRepository().putTasks([testTask('a', { content: 'theirs', priority: 'medium', updated_at: 5 })]);
    await useConflictStore.getState().resolve('task:a', 'mine');
    expect(enqueueTask.mock.calls[0][0]).toMatchObject({ id: 'a', content: 'mine', priority: 'medium', updated_at: 42_000 });
    expect(useConflictStore.getState().list).toEqual([]);

    useConflictStore.getState().push(entry('b', 'theirs'));
    const later = testTask('b', { content: 'later', priority: 'low', updated_at: 5 });
    await getRepository().putTasks([later]);
    await useConflictStore.getState().resolve('task:b', 'mine');
    expect(enqueueTask).toHaveBeenCalledTimes(1);
    const [asked] = useConflictStore.getState().list;
    expect([asked.id, asked.fields, asked.theirs, asked.summary]).toEqual(['task:b', [{ field: 'content', ours: 'mine', theirs: 'later' }], later, 'later']);

    // Answered again over the same copy: my value goes, over that copy.
    await useConflictStore.getState().resolve('task:b', 'mine');
    expect(enqueueTask.mock.calls[1][0]).toEqual({ ...later, content: 'mine', updated_at: 42_000 });
  });

  // The deletion chosen over the copy stored now: the copy the question showed, that copy deleted
  // and brought back since with the same fields, and that copy deleted since.
  it.each([
    ['unchanged', (shown: TaskRecord) => shown, 'deletion', false],
    ['deleted and brought back', (shown: TaskRecord) => ({ ...shown, deleted_at: null, updated_at: 9 }), 'nothing', true],
    ['deleted', (shown: TaskRecord) => ({ ...shown, deleted_at: 8, updated_at: 8 }), 'nothing', false],
  ] as const)('my deletion chosen over a copy %s since the question sends %s, asked again: %s', async (_how, since, sent, askedAgain) => {
    await resetLocalDatabase();
    const enqueueTask = vi.fn(async (_record: TaskRecord) => {});
    useSyncStore.setState({ enqueueTask });
    vi.spyOn(Date, 'now').mockReturnValue(42_000);
    const base: MergeRecord = { ...testTask('x', { content: 'base', time: '', priority: 'low', updated_at: 1 }) };
    const ours = { ...base, deleted_at: 2, updated_at: 2 };
    const theirs = { ...base, time: '09:30', priority: 'high', updated_at: 3 };
    const { merged, conflicts } = mergeTask(base, ours, theirs);
    await getRepository().putTasks([since(theirs as TaskRecord)]);
    useConflictStore.getState().push({ id: 'task:x', entity: 'task', recordId: 'x', summary: 'base', ours, theirs, merged, base, fields: conflicts });

    await useConflictStore.getState().resolve('task:x', 'mine');
    // Never a revival, and never my old values of the fields the other side changed.
    if (sent === 'deletion') expect(enqueueTask.mock.calls).toEqual([[{ ...theirs, deleted_at: 2, updated_at: 42_000 }]]);
    else expect(enqueueTask).not.toHaveBeenCalled();
    const list = useConflictStore.getState().list;
    expect(list.map((e) => e.fields)).toEqual(askedAgain ? [[{ field: '(删除)', ours: '我已删除', theirs: '另一设备修改了内容' }]] : []);
  });

  it('"mine" over a copy deleted since the entry was shown writes nothing and asks about the deletion', async () => {
    await resetLocalDatabase();
    const enqueueTask = vi.fn(async (_record: TaskRecord) => {});
    useSyncStore.setState({ enqueueTask });
    const base: MergeRecord = { ...testTask('d', { content: 'base', updated_at: 1 }) };
    const ours = { ...base, content: 'mine', updated_at: 2 };
    const theirs = { ...base, content: 'theirs', updated_at: 3 };
    const { merged, conflicts } = mergeTask(base, ours, theirs);
    const deleted = { ...theirs, deleted_at: 4, updated_at: 4 };
    await getRepository().putTasks([deleted as never]);
    useConflictStore.getState().push({ id: 'task:d', entity: 'task', recordId: 'd', summary: 'theirs', ours, theirs, merged, base, fields: conflicts });

    await useConflictStore.getState().resolve('task:d', 'mine');
    expect(enqueueTask).not.toHaveBeenCalled();
    const [asked] = useConflictStore.getState().list;
    expect(asked.fields).toEqual([{ field: '(删除)', ours: '我修改了内容', theirs: '另一设备已删除' }]);
    expect([asked.ours.content, isTombstone(asked.ours), asked.theirs]).toEqual(['mine', false, deleted]);

    // Chosen again, my version goes over the deletion, alive.
    await useConflictStore.getState().resolve('task:d', 'mine');
    expect(enqueueTask.mock.calls[0][0]).toMatchObject({ content: 'mine', deleted_at: null });
  });

  it('"mine" over a deletion that was brought back since asks about each field I changed, then writes my value and no field the stored copy lacks', async () => {
    await resetLocalDatabase();
    const enqueueTask = vi.fn(async (_record: TaskRecord) => {});
    useSyncStore.setState({ enqueueTask });
    const base: MergeRecord = { ...testTask('r', { content: 'base', priority: 'low', updated_at: 1 }) };
    const ours = { ...base, content: 'mine', updated_at: 2 };
    const deleted = { ...base, deleted_at: 3, updated_at: 3 };
    const { merged, conflicts } = mergeTask(base, ours, deleted);
    const revived = testTask('r', { content: 'brought back', priority: 'high', updated_at: 4 });
    await getRepository().putTasks([revived]);
    useConflictStore.getState().push({ id: 'task:r', entity: 'task', recordId: 'r', summary: '', ours, theirs: deleted, merged, base, fields: conflicts });

    // The copy's own change of a field I left alone is no question; mine over its content is.
    await useConflictStore.getState().resolve('task:r', 'mine');
    expect(enqueueTask).not.toHaveBeenCalled();
    const [asked] = useConflictStore.getState().list;
    expect([asked.fields, asked.theirs]).toEqual([[{ field: 'content', ours: 'mine', theirs: 'brought back' }], revived]);

    // A copy from the server carries no `deleted_at` while alive; an empty key written over it
    // would leave this device's copy unlike the server's for good (the same version, as text).
    await useConflictStore.getState().resolve('task:r', 'mine');
    const [[kept]] = enqueueTask.mock.calls;
    expect(kept).toMatchObject({ content: 'mine', priority: 'high' });
    expect(isTombstone(kept)).toBe(false);
    expect(Object.entries(kept).filter(([, value]) => value === undefined)).toEqual([]);
  });

  // Stored now: the deletion as the entry shows it, or a copy brought back elsewhere since.
  it.each([
    ['the deletion', {}, { '2026-01-01': 1, '2026-01-02': 1, '2026-01-03': 1 }],
    ['brought back since', { records: { '2026-01-04': 1 }, deleted_at: null, updated_at: 4 }, { '2026-01-04': 1, '2026-01-01': 1, '2026-01-02': 1, '2026-01-03': 1 }],
  ] as const)('"mine" kept over a deletion holds my check-ins and the other copy\'s (stored: %s)', async (_name, since, expected) => {
    await resetLocalDatabase();
    const enqueueHabit = vi.fn(async (_record: HabitRecord) => {});
    useSyncStore.setState({ enqueueHabit });
    const base: MergeRecord = { ...testHabit('h', { records: { '2026-01-01': 1 }, updated_at: 1 }) };
    const ours = { ...base, records: { '2026-01-01': 1, '2026-01-03': 1 }, updated_at: 2 };
    const deleted = { ...base, records: { '2026-01-01': 1, '2026-01-02': 1 }, deleted_at: 3, updated_at: 3 };
    const { merged, conflicts } = mergeHabit(base, ours, deleted);
    await getRepository().putHabits([{ ...deleted, ...since } as never]);
    useConflictStore.getState().push({ id: 'habit:h', entity: 'habit', recordId: 'h', summary: '', ours, theirs: deleted, merged, base, fields: conflicts });
    await useConflictStore.getState().resolve('habit:h', 'mine');
    const [[kept]] = enqueueHabit.mock.calls;
    expect([isTombstone(kept), kept.records]).toEqual([false, expected]);
  });

  it('"theirs" only drops the entry; a failed "mine" puts it back at the front and fails', async () => {
    const enqueueTask = vi.fn(async () => {
      throw new Error('quota');
    });
    useSyncStore.setState({ enqueueTask });
    const { push, resolve } = useConflictStore.getState();
    push(entry('a', 'x'));
    push(entry('b', 'y'));
    push(entry('c', 'z'));
    await resolve('task:a', 'theirs');
    expect(enqueueTask).not.toHaveBeenCalled();
    await expect(resolve('task:c', 'mine')).rejects.toThrow('quota');
    expect(useConflictStore.getState().list.map((e) => e.recordId)).toEqual(['c', 'b']);
    await resolve('task:missing', 'mine');
    expect(enqueueTask).toHaveBeenCalledTimes(1);
  });
});
