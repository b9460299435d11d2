import { afterEach, describe, expect, it, vi } from 'vitest';
import type { TaskRecord } from '../db/types';
import type { ConflictEntry } from '../sync/conflicts';
import { getRepository } from '../db/repository';
import { resetLocalDatabase } from '../db/testing';
import { testTask } from '../testing/records';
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

afterEach(() => {
  useSyncStore.setState({ enqueueTask: originalEnqueue });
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

  it('"mine" keeps what was edited after the conflict, field by field, over the stored copy', async () => {
    await resetLocalDatabase();
    const enqueueTask = vi.fn(async (_record: TaskRecord) => {});
    useSyncStore.setState({ enqueueTask });
    vi.spyOn(Date, 'now').mockReturnValue(42_000);
    useConflictStore.getState().push(entry('a', 'theirs'));
    // Edited since the conflict: the priority here, the conflicting field itself on 'b' below.
    await getRepository().putTasks([testTask('a', { content: 'theirs', priority: 'medium', updated_at: 5 })]);
    await useConflictStore.getState().resolve('task:a', 'mine');
    expect(enqueueTask.mock.calls[0][0]).toMatchObject({ id: 'a', content: 'mine', priority: 'medium', updated_at: 42_000 });

    useConflictStore.getState().push(entry('b', 'theirs'));
    await getRepository().putTasks([testTask('b', { content: 'later', priority: 'low', updated_at: 5 })]);
    await useConflictStore.getState().resolve('task:b', 'mine');
    expect(enqueueTask.mock.calls[1][0]).toMatchObject({ id: 'b', content: 'later' });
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
