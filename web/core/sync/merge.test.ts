import { describe, expect, it } from 'vitest';
import {
  applyMine,
  changedSince,
  mergeFocus,
  mergeHabit,
  mergeTask,
  serverTouched,
  syncValuesEqual,
  taskSyncFields,
  type MergeRecord,
} from './merge';
import type { FocusRecord } from '../db/types';
import { testFocus, testHabit, testTask } from '../testing/records';

/** One task, t1, as the merge sees it (any field, known or not, may be set). */
const task = (fields: Record<string, unknown> = {}): MergeRecord => ({ ...testTask('t1', { content: 'A' }), ...fields });

describe('threeWayMerge of tasks', () => {
  it.each<[string, MergeRecord | null, MergeRecord, MergeRecord, Record<string, unknown>, string[], boolean]>([
    ['only the server changed content', task(), task(), task({ content: 'C' }), { content: 'C' }, [], false],
    ['only I changed priority', task(), task({ priority: 'high' }), task(), { priority: 'high' }, [], true],
    ['both changed content differently', task(), task({ content: 'B' }), task({ content: 'C' }), { content: 'C' }, ['content'], false],
    ['both changed content the same way', task(), task({ content: 'B' }), task({ content: 'B' }), { content: 'B' }, [], false],
    ['no base: a different time conflicts', null, task({ time: '09:00' }), task({ time: '10:00' }), { time: '10:00' }, ['time'], false],
    [
      'my field and their field both survive',
      task(),
      task({ priority: 'low' }),
      task({ content: 'C' }),
      { priority: 'low', content: 'C' },
      [],
      true,
    ],
    ['tags in the same order are equal', null, task({ tags: ['a', 'b'] }), task({ tags: ['a', 'b'] }), {}, [], false],
    ['tags in another order are not', null, task({ tags: ['a', 'b'] }), task({ tags: ['b', 'a'] }), {}, ['tags'], false],
    [
      'an unchanged echo of subtasks is no conflict',
      task({ subtasks: [{ text: 'x', done: false }] }),
      task({ subtasks: [{ text: 'x', done: true }] }),
      task({ subtasks: [{ text: 'x', done: true }] }),
      { subtasks: [{ text: 'x', done: true }] },
      [],
      false,
    ],
    [
      'subtasks I ticked while the server kept the base are mine',
      task({ subtasks: [{ text: 'x', done: false }] }),
      task({ subtasks: [{ text: 'x', done: true }] }),
      task({ subtasks: [{ text: 'x', done: false }] }),
      { subtasks: [{ text: 'x', done: true }] },
      [],
      true,
    ],
    ['an absent field differs from null', null, task({ count: undefined }), task({ count: null }), {}, ['count'], false],
    ['both deleted: fields merge as usual', task(), task({ deleted_at: 5, content: 'B' }), task({ deleted_at: 6 }), { content: 'B', deleted_at: 6 }, [], true],
    ['both deleted, both changed a field: no question, theirs stays', task(), task({ deleted_at: 5, content: 'B' }), task({ deleted_at: 6, content: 'C' }), { content: 'C', deleted_at: 6 }, [], false],
  ])('%s', (_name, base, ours, theirs, expected, conflictFields, changed) => {
    const result = mergeTask(base, ours, theirs);
    expect(result.merged).toMatchObject(expected);
    expect(result.conflicts.map((c) => c.field)).toEqual(conflictFields);
    expect(result.changed).toBe(changed);
  });

  it('takes every field outside the list from the server', () => {
    const result = mergeTask(task(), task({ priority: 'high', updated_at: 9, extra: 'mine' }), task({ updated_at: 7, extra: 'theirs' }));
    expect(result.merged).toMatchObject({ priority: 'high', updated_at: 7, extra: 'theirs' });
  });

  it('a field I changed and set back while the server changed it is a conflict; untouched, the server wins', () => {
    const ours = task({ priority: '' });
    const theirs = task({ priority: 'high', time: '09:00' });
    const result = mergeTask(task(), ours, theirs, { ours: new Set(['priority']) });
    expect(result.conflicts).toEqual([{ field: 'priority', ours: '', theirs: 'high' }]);
    expect(result.merged).toMatchObject({ priority: 'high', time: '09:00' });
    expect(mergeTask(task(), ours, theirs).conflicts).toEqual([]);
  });

  it('a field another device changed and set back while I changed it is a conflict; untouched, mine stands', () => {
    const ours = task({ completed: true, priority: 'high' });
    const theirs = task({ time: '09:00' });
    const result = mergeTask(task(), ours, theirs, { theirs: new Set(['completed', 'time']) });
    expect(result.conflicts).toEqual([{ field: 'completed', ours: true, theirs: false }]);
    expect(result.merged).toMatchObject({ completed: false, priority: 'high', time: '09:00' });
    expect(result.changed).toBe(true);
    expect(mergeTask(task(), ours, theirs).conflicts).toEqual([]);
  });

  it.each<[string, { since: number; fields: string[] } | undefined, number | null, string[] | undefined]>([
    ['counted from my base: its fields', { since: 100, fields: ['completed'] }, 100, ['completed']],
    ['counted from another version: every field', { since: 90, fields: ['completed'] }, 100, [...taskSyncFields]],
    ['no base of mine: from 0 only', { since: 0, fields: ['time'] }, null, ['time']],
    ['the server said nothing: nothing known', undefined, 100, undefined],
  ])('what the server changed since my base: %s', (_name, changes, baseStamp, expected) => {
    const base = baseStamp === null ? null : task({ updated_at: baseStamp });
    const touched = serverTouched('task', changes, base);
    expect(touched && [...touched]).toEqual(expected);
  });

  it.each([
    ['I deleted, they edited', task({ deleted_at: 5 }), task({ content: 'C' }), '我已删除', '另一设备修改了内容'],
    ['I edited, they deleted', task({ content: 'B' }), task({ deleted_at: 5 }), '我修改了内容', '另一设备已删除'],
  ])('a deletion on one side only (%s) is one conflict and keeps the server version', (_n, ours, theirs, o, t) => {
    const result = mergeTask(task(), ours, theirs);
    expect(result.conflicts).toEqual([{ field: '(删除)', ours: o, theirs: t }]);
    expect(result.merged).toEqual(theirs);
    expect(result.changed).toBe(false);
    expect(applyMine(result.merged, result.conflicts, ours)).toBe(ours);
  });
});

describe('unions', () => {
  const habit = (records: Record<string, 1>): MergeRecord => ({ ...testHabit('h', { records }) });
  it('adds check-ins only I made and keeps ones the server still has', () => {
    const result = mergeHabit(habit({ '2025-01-01': 1, '2025-01-02': 1 }), habit({ '2025-01-01': 1, '2025-01-03': 1 }), habit({ '2025-01-01': 1, '2025-01-02': 1 }));
    expect(result.merged.records).toEqual({ '2025-01-01': 1, '2025-01-02': 1, '2025-01-03': 1 });
    expect(result.changed).toBe(true);
  });
  it('leaves records alone when I added nothing', () => {
    const result = mergeHabit(null, habit({}), habit({ '2025-01-01': 1 }));
    expect(result.changed).toBe(false);
  });
  const focus = (sessions: FocusRecord['sessions'], fields: Partial<FocusRecord> = {}): MergeRecord => ({
    ...testFocus('f', { sessions, deleted_at: null, ...fields }),
  });
  it('appends my focus sessions the server lacks after its own', () => {
    const ours = focus([{ s: 1000, m: 25, t: null }, { s: 2000, m: 25, t: null }]);
    const theirs = focus([{ s: 2000, m: 25, t: null }, { s: 3000, m: 30, t: null }]);
    const result = mergeFocus(null, ours, theirs);
    expect((result.merged.sessions as { s: number }[]).map((s) => s.s)).toEqual([2000, 3000, 1000]);
    expect(result.changed).toBe(true);
  });
  // Joined into the server's tombstone, my items would be stored and pushed as a deletion
  // while the user has not chosen yet.
  it.each([
    ['habit', mergeHabit, habit({ '2025-01-03': 1 }), { ...habit({ '2025-01-01': 1 }), deleted_at: 9 }],
    ['focus', mergeFocus, { ...focus([{ s: 1000, m: 25, t: null }]), deleted_at: 9 }, focus([{ s: 2000, m: 25, t: null }])],
  ] as const)('after a deletion conflict a %s joins nothing and keeps nothing until the user chooses', (_kind, merge, ours, theirs) => {
    const result = merge(null, ours, theirs);
    expect(result.conflicts.map((c) => c.field)).toEqual(['(删除)']);
    expect(result.merged).toEqual(theirs);
    expect(result.changed).toBe(false);
  });
});

describe('applyMine and equality', () => {
  it('puts my value on every conflicting field of the merge', () => {
    const ours = task({ content: 'B', time: '09:00' });
    const theirs = task({ content: 'C', time: '10:00', priority: 'low' });
    const result = mergeTask(task(), ours, theirs);
    expect(applyMine(result.merged, result.conflicts, ours)).toMatchObject({ content: 'B', time: '09:00', priority: 'low' });
  });
  it.each([
    [1, 1, true], ['1', 1, false], [null, undefined, false], [undefined, undefined, true], [[1, 2], [1, 2], true],
    [[1], 1, false], [[], [], true], [[{ text: 'a', done: false }], [{ text: 'a', done: true }], false],
  ])('syncValuesEqual(%j, %j) is %s', (a, b, equal) => {
    expect(syncValuesEqual(a, b)).toBe(equal);
  });
});

describe('the fields changed since a version', () => {
  const from = { id: 'n', title: '周五', tags: ['a'], pinned: false, updated_at: 1 };
  it.each([
    ['the stamp alone', { ...from, updated_at: 2 }, undefined, []],
    ['a value, and a list by its items', { ...from, title: '周六', tags: ['a', 'b'] }, undefined, ['title', 'tags']],
    ['a field added or left out', { id: 'n', title: '周五', tags: ['a'], updated_at: 1, content: 'x' }, undefined, ['pinned', 'content']],
    ['only the fields asked', { ...from, title: '周六', pinned: true }, ['pinned'], ['pinned']],
  ] as const)('%s', (_case, to, fields, changed) => {
    expect(changedSince(from, to, fields)).toEqual(changed);
  });

  it('from no version, every field held', () => {
    expect(changedSince(null, { id: 'n', title: '周五' })).toEqual(['id', 'title']);
  });
});
