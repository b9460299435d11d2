import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';
import { getDatabase } from './database';
import { PUSHED_META_KEY } from './pushMarks';
import { getRepository, MISSING_ID_MESSAGE } from './repository';
import { resetLocalDatabase } from './testing';
import type { ClassConfigRecord, TaskRecord } from './types';
import { testAnniversary, testClass, testFocus, testHabit, testNote, testReminder, testTask } from '../testing/records';

beforeEach(() => resetLocalDatabase());
afterEach(() => resetLocalDatabase());

describe('task readers', () => {
  test('tasksByDateRange includes both end days, in date then id order, without tombstones or dateless tasks', async () => {
    const repo = getRepository();
    const dateless = { ...testTask('nodate') } as Record<string, unknown>;
    delete dateless.date;
    await repo.putTasks([
      testTask('z-last', { date: '2025-03-31' }),
      testTask('b-first', { date: '2025-03-01' }),
      testTask('a-first', { date: '2025-03-01' }),
      testTask('mid', { date: '2025-03-15' }),
      testTask('before', { date: '2025-02-28' }),
      testTask('after', { date: '2025-04-01' }),
      testTask('dead', { date: '2025-03-15', deleted_at: 5 }),
      testTask('nulldate', { date: null as unknown as string }),
      dateless as unknown as TaskRecord,
    ]);
    const got = await repo.tasksByDateRange('2025-03-01', '2025-03-31');
    expect(got.map((t) => t.id)).toEqual(['a-first', 'b-first', 'mid', 'z-last']);
    expect(await repo.tasksByDateRange('2025-03-31', '2025-03-01')).toEqual([]);
  });

  test('readers drop tombstones but the table keeps them, and a later put overwrites one', async () => {
    const repo = getRepository();
    await repo.putTasks([testTask('a'), testTask('b', { deleted_at: 9, updated_at: 9 })]);
    expect((await repo.allTasks()).map((t) => t.id)).toEqual(['a']);
    expect(await getDatabase().tasks.count()).toBe(2);

    await repo.putTask(testTask('b', { deleted_at: null, updated_at: 10, content: 'back' }));
    const all = await repo.allTasks();
    expect(all.map((t) => [t.id, t.content])).toEqual([['a', 'a'], ['b', 'back']]);
  });

  test('records go in exactly as given and come out normalised', async () => {
    const repo = getRepository();
    const odd = { ...testTask('x'), priority: 'urgent', unknown_field: [1, 2] } as unknown as TaskRecord;
    await repo.putTask(odd);
    expect(await getDatabase().tasks.get('x')).toEqual(odd);
    const [out] = await repo.allTasks();
    expect(out.priority).toBe('');
    expect((out as unknown as Record<string, unknown>).unknown_field).toEqual([1, 2]);
  });

  test.each([
    ['anniversaries', 'putAnniversaries', 'allAnniversaries', testAnniversary],
    ['reminders', 'putReminders', 'allReminders', testReminder],
    ['notes', 'putNotes', 'allNotes', testNote],
    ['classSchedules', 'putClasses', 'allClasses', testClass],
    ['habits', 'putHabits', 'allHabits', testHabit],
    ['focusSessions', 'putFocuses', 'allFocusSessions', testFocus],
  ] as const)('%s: plural put and reader, tombstones dropped, id order', async (table, put, all, build) => {
    const repo = getRepository();
    const rows = [build('c'), build('a'), build('b', { deleted_at: 3 })];
    await (repo[put] as (r: unknown[]) => Promise<void>)(rows);
    expect(await getDatabase().table(table).count()).toBe(3);
    const out = await (repo[all] as () => Promise<Array<{ id: string }>>)();
    expect(out.map((r) => r.id)).toEqual(['a', 'c']);
  });
});

describe('workspace purge', () => {
  test('removes only that workspace, tombstones included, never the main workspace', async () => {
    const repo = getRepository();
    await repo.putTasks([
      testTask('main'),
      testTask('w1', { sub_account_id: 'ws' }),
      testTask('w1dead', { sub_account_id: 'ws', deleted_at: 4 }),
      testTask('other', { sub_account_id: 'ws2' }),
    ]);
    await repo.putAnniversaries([
      { id: 'a1', sub_account_id: 'ws' },
      { id: 'a2', sub_account_id: null },
    ] as never);
    await repo.fileShareLook('me', { active: [], listed: ['ws'] });
    expect(await getDatabase().tasks.toCollection().primaryKeys()).toEqual(['main', 'other']);
    expect(await getDatabase().anniversaries.toCollection().primaryKeys()).toEqual(['a2']);
    expect(await repo.listSnapshots()).toEqual([]);
    expect(await repo.pendingRows()).toEqual([]);
  });
});

describe('outgoing queue', () => {
  const v0 = testTask('t', { content: 'v0', updated_at: 1 });
  const v1 = testTask('t', { content: 'v1', updated_at: 2 });
  const v2 = testTask('t', { content: 'v2', updated_at: 3 });
  const v3 = testTask('t', { content: 'v3', updated_at: 4 });

  test.each([
    ['new record has no base', [[v1, undefined]], v1, null],
    ['first edit takes its base', [[v1, v0]], v1, v0],
    ['a kept base stays whatever base is given', [[v1, v0], [v2, v1], [v3, null]], v3, v0],
    ['a null base takes the next edit base', [[v1, null], [v2, v1]], v2, v1],
    ['null base stays null without one', [[v1, null], [v2, undefined]], v2, null],
  ] as const)('%s', async (_name, steps, record, expectedBase) => {
    const repo = getRepository();
    for (const [rec, base] of steps) await repo.enqueuePending('task', rec, base);
    const rows = await repo.pendingRows();
    expect(rows).toEqual([{ key: 'task:t', entity: 'task', record, base: expectedBase }]);
  });

  test('two concurrent enqueues of one key keep the first edit base and the latest record', async () => {
    const repo = getRepository();
    await Promise.all([repo.enqueuePending('task', v1, v0), repo.enqueuePending('task', v2, v1)]);
    expect(await repo.pendingRows()).toEqual([{ key: 'task:t', entity: 'task', record: v2, base: v0 }]);
  });

  test('many concurrent edits across keys each keep their own first base', async () => {
    const repo = getRepository();
    const ids = ['a', 'b', 'c'];
    await Promise.all(
      ids.flatMap((id) =>
        [1, 2, 3, 4].map((n) =>
          repo.enqueuePending('note', { id, v: n } as never, { id, v: n - 1 } as never),
        ),
      ),
    );
    const rows = await repo.pendingRows();
    expect(rows.map((r) => [r.key, (r.record as never as { v: number }).v, (r.base as never as { v: number }).v])).toEqual([
      ['note:a', 4, 0],
      ['note:b', 4, 0],
      ['note:c', 4, 0],
    ]);
  });

  test('a batch of edits leaves the rows and records that the same edits one by one leave', async () => {
    const stored = testTask('s', { content: 's0', updated_at: 1 });
    const edits = [
      { record: v1, base: v0 },
      { record: testTask('s', { content: 's1', updated_at: 5 }), base: stored },
      { record: testTask('n', { updated_at: 6 }) },
      { record: v2, base: v1 },
    ];
    const outcome = async () => ({
      rows: await getRepository().pendingRows(),
      records: await getDatabase().tasks.toArray(),
    });
    await getRepository().putTask(stored);
    for (const { record, base } of edits) await getRepository().saveEdit('task', record, base);
    const oneByOne = await outcome();
    await resetLocalDatabase();
    await getRepository().putTask(stored);
    await getRepository().saveEdits('task', edits);
    expect(await outcome()).toEqual(oneByOne);
    expect(oneByOne.rows.map((r) => [r.key, r.base])).toEqual([['task:n', null], ['task:s', stored], ['task:t', v0]]);
  });

  describe('an edit made from a copy the table no longer holds', () => {
    const shown = testTask('e', { content: 'shown', updated_at: 10 });
    const filed = testTask('e', { content: 'theirs', priority: 'low', updated_at: 20 });
    const timed = { ...shown, time: '09:00', updated_at: 15 };
    // The last column: the version the row is based on, where not the held one.
    test.each<[string, TaskRecord, Array<{ record: TaskRecord; base?: TaskRecord }>, Partial<TaskRecord>, TaskRecord?]>([
      ['is made on top of the held version, stamped after both', filed, [{ record: timed, base: shown }],
        { content: 'theirs', priority: 'low', time: '09:00', updated_at: 21 }],
      ['twice in one batch: both on top', filed, [{ record: timed, base: shown }, { record: { ...shown, finished: true, updated_at: 16 }, base: shown }],
        { content: 'theirs', time: '09:00', finished: true, updated_at: 22 }],
      ['is stored as made, stamped above it, where the held version is a deletion, based on the live copy it was made from',
        { ...filed, deleted_at: 20 }, [{ record: timed, base: shown }], { content: 'shown', time: '09:00', updated_at: 21 }, shown],
      ['a deletion from the live copy over an edit held meanwhile: on top, based on the live copy it was made from',
        filed, [{ record: { ...shown, deleted_at: 15, updated_at: 15 }, base: shown }],
        { content: 'theirs', priority: 'low', deleted_at: 15, updated_at: 21 }, shown],
      ['is stored as made, stamped above it, without a base (a restore)', filed, [{ record: timed }], { content: 'shown', time: '09:00', updated_at: 21 }],
    ])('%s', async (_name, held, edits, expected, based = held) => {
      const repo = getRepository();
      await repo.putTask(held);
      const stored = await repo.saveEdits('task', edits);
      const record = await getDatabase().tasks.get('e');
      expect(record).toMatchObject(expected);
      expect(stored).toEqual([record]);
      const [row] = await repo.pendingRows();
      expect([row.record, row.base]).toEqual([record, based]);
    });
  });

  describe('a drag made from the copy on screen, not by its stamp alone', () => {
    // This device's own completed copy, still on screen while the push's reply is filed.
    const shown = testTask('d', { tags: ['旧'], completed: true, updated_at: 30 });
    const { postpone_count: _, ...lacking } = shown;
    const dragged = { ...shown, date: '2025-03-12', updated_at: 40 };
    test.each<[string, TaskRecord, Partial<TaskRecord>]>([
      // The server stored its version again as a trace of the completion, under the pushed stamp.
      ["the server's trace under the shown copy's stamp, with another device's tags",
        testTask('d', { tags: ['新'], completed: true, updated_at: 30 }), { tags: ['新'], updated_at: 41 }],
      ["another device's version under a stamp of its own",
        testTask('d', { tags: ['新'], completed: true, updated_at: 31 }), { tags: ['新'], updated_at: 41 }],
      // Read through the kind's normaliser, it is the very copy shown: the drag is stored as made.
      ['the shown copy as stored without a field it shows at its default', lacking as TaskRecord, { tags: ['旧'], updated_at: 40 }],
    ])('over %s: only the date goes, and only the date is touched', async (_name, held, expected) => {
      const repo = getRepository();
      await repo.putTask(held);
      await repo.saveEdits('task', [{ record: dragged, base: shown }]);
      const record = await getDatabase().tasks.get('d');
      expect(record).toMatchObject({ ...expected, date: '2025-03-12', completed: true });
      const [row] = await repo.pendingRows();
      expect([row.base, row.touched]).toEqual([held, ['date']]);
    });

    test("a deletion from it over the server's trace under its stamp is based on it: the server asks, not takes it", async () => {
      const repo = getRepository();
      const trace = testTask('d', { tags: ['新'], completed: true, updated_at: 30 });
      await repo.putTask(trace);
      await repo.saveEdits('task', [{ record: { ...shown, deleted_at: 40, updated_at: 40 }, base: shown }]);
      const [row] = await repo.pendingRows();
      expect(row.record).toMatchObject({ tags: ['新'], deleted_at: 40, updated_at: 41 });
      expect([row.base, row.touched]).toEqual([shown, ['deleted_at']]);
    });
  });

  test('a clock stepped back never gives two versions of a record one stamp', async () => {
    const repo = getRepository();
    const synced = testTask('c', { content: 'synced', updated_at: 100 });
    await repo.putTask(synced);
    await repo.saveEdit('task', { ...synced, content: 'pushed', updated_at: 200 }, synced);
    await repo.takeForPush(['task:c']);
    // The reply never came; the clock went back before the next edits.
    await repo.saveEdit('task', { ...synced, content: 'after', updated_at: 150 }, synced);
    await repo.saveEdit('task', { ...synced, content: 'again', updated_at: 50 }, synced);
    const [row] = await repo.pendingRows();
    expect([row.sent?.map((v) => v.updated_at), row.record.updated_at]).toEqual([[200], 202]);
    expect((await getDatabase().tasks.get('c'))?.updated_at).toBe(202);
  });

  test('an edit of a version stamped at the largest stamp the server keeps keeps that stamp', async () => {
    const repo = getRepository();
    const stamped = testTask('m', { content: 'stamped far ahead', updated_at: Number.MAX_SAFE_INTEGER });
    await repo.putTask(stamped);
    await repo.saveEdit('task', { ...stamped, content: 'mine', updated_at: 1_000 }, stamped);
    const [row] = await repo.pendingRows();
    expect(row.record).toMatchObject({ content: 'mine', updated_at: Number.MAX_SAFE_INTEGER });
    expect((await getDatabase().tasks.get('m'))?.updated_at).toBe(Number.MAX_SAFE_INTEGER);
  });

  test('a batch holding a record without id is refused whole, in words a person reads', async () => {
    const repo = getRepository();
    await expect(repo.saveEdits('task', [{ record: v1 }, { record: { ...v2, id: undefined } as never }])).rejects.toThrow(
      MISSING_ID_MESSAGE,
    );
    expect([await repo.pendingRows(), await getDatabase().tasks.count()]).toEqual([[], 0]);
  });

  test('enqueuePendingMany queues without base but keeps a base already queued', async () => {
    const repo = getRepository();
    await repo.enqueuePending('task', v1, v0);
    await repo.enqueuePendingMany('task', [v2, testTask('n')]);
    expect((await repo.pendingRows()).map((r) => [r.key, r.record, r.base])).toEqual([
      ['task:n', testTask('n'), null],
      ['task:t', v2, v0],
    ]);
  });

  // A pull's worth of versions asks the queue which it holds first; a push chunk reads its rows directly.
  test.each([3, 700])('filing %i server versions shows each its own queue row and stored copy', async (n) => {
    const repo = getRepository();
    const ids = Array.from({ length: n }, (_, i) => `v${String(i).padStart(4, '0')}`);
    await repo.putTasks(ids.filter((_, i) => i % 2 === 0).map((id) => testTask(id)));
    const queued = [ids[1], ids[n - 1]];
    for (const id of queued) await repo.saveEdit('task', testTask(id, { content: 'mine', updated_at: 5 }));
    // Another kind queued under the same id is not this kind's row.
    await repo.saveEdit('note', { id: ids[2], title: 'note', content: '', pinned: false, updated_at: 5 } as never);
    const seen: Array<[string, string | undefined, boolean]> = [];
    await repo.applyServerVersions('task', ids.map((id) => testTask(id, { content: 'theirs', updated_at: 9 })), (version, row, stored) => {
      seen.push([version.id, row?.record.content, stored !== undefined]);
      return row ? {} : { store: version };
    });
    expect(seen).toEqual(ids.map((id, i) => [id, queued.includes(id) ? 'mine' : undefined, i % 2 === 0 || queued.includes(id)]));
    expect((await repo.pendingRows()).map((row) => row.key).sort()).toEqual([`note:${ids[2]}`, ...queued.map((id) => `task:${id}`)].sort());
    expect((await repo.allTasks()).filter((t) => t.content === 'theirs')).toHaveLength(n - 2);
  });

  test('filing server versions writes only those that differ from the stored copy', async () => {
    const repo = getRepository();
    const same = testTask('same');
    await repo.putTasks([same, testTask('old')]);
    const put = vi.spyOn(getDatabase().table('tasks'), 'bulkPut');
    const newer = testTask('old', { content: 'newer', updated_at: 9 });
    await repo.applyServerVersions('task', [{ ...same }, newer, testTask('new')], (version) => ({ store: version }));
    expect(put.mock.calls.map(([records]) => (records as TaskRecord[]).map((t) => t.id))).toEqual([['old', 'new']]);
    expect(await repo.allTasks()).toEqual([testTask('new'), newer, same]);
    expect((await repo.listSnapshots()).map((row) => row.recordId)).toEqual(['old']);
  });

  describe('taking rows for a push', () => {
    const marks = async () => ((await getDatabase().meta.get(PUSHED_META_KEY))?.value ?? {}) as Record<string, number>;

    test('rewrites no queue row: one mark per record sent, shown as its row sending the record', async () => {
      const repo = getRepository();
      await repo.saveEdits('task', [{ record: testTask('a', { updated_at: 3 }) }, { record: testTask('b', { updated_at: 4 }) }]);
      await repo.takeForPush(['task:a']);
      const rowPut = vi.spyOn(getDatabase().pending, 'bulkPut');
      const taken = await repo.takeForPush(['task:a', 'task:b', 'task:gone']);
      const sent = [['task:a', [testTask('a', { updated_at: 3 })], [[]]], ['task:b', [testTask('b', { updated_at: 4 })], [[]]]];
      expect(taken.map((row) => [row.key, row.sent, row.sentTouched])).toEqual(sent);
      expect(rowPut).not.toHaveBeenCalled();
      expect(await marks()).toEqual({ 'task:a': 3, 'task:b': 4 });
      // Stored as they were queued; every reader sees them as taken.
      expect((await getDatabase().pending.toArray()).map((row) => row.sent)).toEqual([undefined, undefined]);
      expect((await repo.pendingRows()).map((row) => [row.key, row.sent, row.sentTouched])).toEqual(sent);
    });

    test("the first chunk comes with every queue key, in key order; only the chunk's rows are marked", async () => {
      const repo = getRepository();
      await repo.saveEdits('task', ['c', 'a', 'b'].map((id) => ({ record: testTask(id, { updated_at: 3 }) })));
      await repo.saveEdit('note', testNote('z', { updated_at: 4 }));
      const { keys, rows } = await repo.takeFirstForPush(2);
      expect(keys).toEqual(['note:z', 'task:a', 'task:b', 'task:c']);
      expect(rows.map((row) => [row.key, row.sent?.length])).toEqual([['note:z', 1], ['task:a', 1]]);
      expect(await marks()).toEqual({ 'note:z': 4, 'task:a': 3 });
    });

    test('an edit of a row out in a push writes the pushed record into its row and drops the mark', async () => {
      const repo = getRepository();
      await repo.saveEdits('task', [{ record: testTask('a', { updated_at: 3 }) }, { record: testTask('b', { updated_at: 4 }) }]);
      await repo.takeForPush(['task:a', 'task:b']);
      await repo.saveEdit('task', testTask('a', { content: 'after', updated_at: 5 }));
      const stored = await getDatabase().pending.get('task:a');
      const content = (record: unknown) => (record as TaskRecord).content;
      expect([content(stored?.record), stored?.sent?.map(content), stored?.sentTouched]).toEqual(['after', ['a'], [['content']]]);
      expect(await marks()).toEqual({ 'task:b': 4 });
      // Taken again, the edit joins the record sent before.
      const [again] = await repo.takeForPush(['task:a']);
      expect(again.sent?.map(content)).toEqual(['a', 'after']);
    });

    test('a row that carries its sent records already is taken as it is', async () => {
      const repo = getRepository();
      const record = testTask('a', { updated_at: 3 });
      const earlier = testTask('a', { content: 'earlier', updated_at: 2 });
      await getDatabase().pending.bulkPut([
        { key: 'task:a', entity: 'task', record, base: null, sent: [earlier, record], sentTouched: [['content'], []] },
      ]);
      const [taken] = await repo.takeForPush(['task:a']);
      expect([taken.sent, taken.sentTouched]).toEqual([[earlier, record], [['content'], []]]);
      expect(await marks()).toEqual({});
    });

    test('marks go with their rows: settled, cleared, or queued anew', async () => {
      const repo = getRepository();
      const ids = ['a', 'b', 'c', 'd'];
      await repo.saveEdits('task', ids.map((id) => ({ record: testTask(id, { updated_at: 3 }) })));
      await repo.takeForPush(ids.map((id) => `task:${id}`));
      await repo.applyServerVersions('task', [testTask('a', { updated_at: 3 })], (version) => ({ store: version, row: null }));
      await repo.clearPendingIfUnchanged('task', [testTask('b', { updated_at: 3 })]);
      await repo.clearPending('task', ['c']);
      expect(await marks()).toEqual({ 'task:d': 3 });
      await repo.enqueuePendingMany('task', [testTask('d', { updated_at: 3 })]);
      expect(await marks()).toEqual({});
      expect((await repo.pendingRows()).map((row) => [row.key, row.sent])).toEqual([['task:d', undefined]]);
    });
  });

  describe("filing a push reply takes the next chunk's rows in the same transaction", () => {
    const theirs = (id: string) => testTask(id, { content: 'theirs', updated_at: 9 });

    test('the next rows come back marked, as the filing left them, and the filed rows go', async () => {
      const repo = getRepository();
      await repo.saveEdits('task', ['a', 'b', 'c'].map((id) => ({ record: testTask(id, { content: 'mine' }) })));
      await repo.takeForPush(['task:a']);
      // A version for a record outside the pushed chunk meets its row before it is taken.
      const taken = await repo.applyServerVersions(
        'task',
        [theirs('a'), theirs('c')],
        (version) => (version.id === 'a' ? { store: version, row: null } : { row: { record: version, base: version, touched: [] } }),
        ['task:b', 'task:c'],
      );
      expect(taken.map((row) => [row.key, (row.record as TaskRecord).content, row.sent?.map((v) => (v as TaskRecord).content)])).toEqual([
        ['task:b', 'mine', ['mine']],
        ['task:c', 'theirs', ['theirs']],
      ]);
      expect(await repo.pendingRows()).toEqual(taken);
    });

    // With a next chunk beyond it, the filed chunk's range is deleted; as the last chunk, its range
    // is the whole queue, which is emptied. Either way a next chunk of many rows is read as a range.
    test.each([
      ['a next chunk beyond it', 40],
      ['no next chunk: the range is the whole queue', 0],
    ])('a whole chunk read and cleared as one key range, %s: rows queued or edited inside it meanwhile stay', async (_name, nextCount) => {
      const repo = getRepository();
      const key = (prefix: string, i: number) => `${prefix}${String(i).padStart(3, '0')}`;
      // Even numbers are the pushed chunk (r) and the next one (s), each side by side in the queue.
      const pushed = Array.from({ length: 40 }, (_, i) => key('r', 2 * i));
      const next = Array.from({ length: nextCount }, (_, i) => key('s', 2 * i));
      await repo.saveEdits('task', [...pushed, ...next].map((id) => ({ record: testTask(id, { content: 'mine' }) })));
      const taken = await repo.takeForPush(pushed.map((id) => `task:${id}`));
      expect(taken.map((row) => row.sent?.length)).toEqual(pushed.map(() => 1));
      // While the push is out: records created whose keys fall inside either chunk's range, an edit of a pushed one.
      await repo.saveEdit('task', testTask(key('r', 1), { content: 'new' }));
      if (nextCount > 0) await repo.saveEdit('task', testTask(key('s', 1), { content: 'new' }));
      await repo.saveEdit('task', testTask(key('r', 10), { content: 'edited', updated_at: 9 }), testTask(key('r', 10), { content: 'mine' }));
      const before = await repo.pendingRows();
      // The reply holds every pushed record as sent: a row still holding it goes, an edited one stays.
      const takenNext = await repo.applyServerVersions(
        'task',
        taken.map((row) => row.record as TaskRecord),
        (version, row) => (JSON.stringify(row?.record) === JSON.stringify(version) ? { store: version, row: null } : {}),
        next.map((id) => `task:${id}`),
      );
      // The next chunk's rows, and only those, come back marked as taken for the next push.
      expect(takenNext.map((row) => [row.key, row.sent?.map((v) => (v as TaskRecord).content)])).toEqual(
        next.map((id) => [`task:${id}`, ['mine']]),
      );
      const untouched = ['task:r001', 'task:r010', ...(nextCount > 0 ? ['task:s001'] : [])];
      const rows = await repo.pendingRows();
      expect(rows.map((row) => row.key).sort()).toEqual([...untouched, ...next.map((id) => `task:${id}`)].sort());
      // Untouched by the filing: nothing marks or rewrites the rows queued or edited meanwhile.
      expect(rows.filter((row) => untouched.includes(row.key))).toEqual(before.filter((row) => untouched.includes(row.key)));
    });

    test('a filing that fails writes nothing and marks none of the next rows', async () => {
      const repo = getRepository();
      await repo.saveEdits('task', ['a', 'b'].map((id) => ({ record: testTask(id, { content: 'mine' }) })));
      const before = await repo.pendingRows();
      await expect(
        repo.applyServerVersions(
          'task',
          [theirs('a')],
          (version) => ({ store: { ...version, bad: () => {} } as never, row: null }),
          ['task:b'],
        ),
      ).rejects.toThrow();
      expect(await repo.pendingRows()).toEqual(before);
      expect((await repo.allTasks()).map((t) => t.content)).toEqual(['mine', 'mine']);
    });
  });

  test('each pushed version of a row learns the fields edited after it, set back ones included', async () => {
    const repo = getRepository();
    await repo.saveEdit('task', { ...v1, priority: 'high' }, v0);
    await repo.takeForPush(['task:t']);
    await repo.saveEdit('task', { ...v1, priority: 'low' });
    await repo.takeForPush(['task:t']);
    await repo.saveEdit('task', { ...v1, priority: 'high', time: '08:00' });
    const [row] = await repo.pendingRows();
    expect(row.sent?.map((version) => (version as TaskRecord).priority)).toEqual(['high', 'low']);
    expect(row.sentTouched).toEqual([['priority', 'time'], ['priority', 'time']]);
  });

  test('rows come in key order; clearPending removes only named keys', async () => {
    const repo = getRepository();
    await repo.enqueuePending('task', testTask('b'));
    await repo.enqueuePending('note', { id: 'a' } as never);
    await repo.enqueuePending('task', testTask('a'));
    expect((await repo.pendingRows()).map((r) => r.key)).toEqual(['note:a', 'task:a', 'task:b']);
    await repo.clearPending('task', []);
    expect(await repo.pendingRows()).toHaveLength(3);
    await repo.clearPending('task', ['a', 'missing']);
    expect((await repo.pendingRows()).map((r) => r.key)).toEqual(['note:a', 'task:b']);
  });
});

describe('meta, configuration, workspaces, photos, wipe', () => {
  test('meta rows', async () => {
    const repo = getRepository();
    expect(await repo.getMeta('lastSyncAt')).toBeNull();
    await repo.setMeta('lastSyncAt', '1700000000000');
    await repo.setMeta('currentSubAccountId', 'all');
    await repo.setMeta('currentSubAccountId', 'ws1');
    expect(await repo.getMeta('lastSyncAt')).toBe('1700000000000');
    expect(await repo.getMeta('currentSubAccountId')).toBe('ws1');
    await getDatabase().meta.put({ key: 'novalue' } as never);
    expect(await repo.getMeta('novalue')).toBeNull();
  });

  test('putClassConfig twice leaves exactly the second record', async () => {
    const repo = getRepository();
    expect(await repo.getClassConfig()).toBeNull();
    const a: ClassConfigRecord = { id: 'a', user_id: 'u', term_start: '', term_weeks: 16, periods: [], updated_at: 0 };
    const b: ClassConfigRecord = { ...a, id: 'b', term_weeks: 18 };
    await repo.putClassConfig(a);
    await repo.putClassConfig(b);
    expect(await getDatabase().classConfig.toArray()).toEqual([b]);
    expect(await repo.getClassConfig()).toEqual(b);
  });

  test('workspaces are stored as given with no history', async () => {
    const repo = getRepository();
    const w = { id: 'w1', user_id: 'u', name: 'n', color: '#000000', created_at: 1, updated_at: 1, extra: 1 };
    await repo.putSubAccounts([]);
    await repo.putSubAccount(w);
    await repo.putSubAccounts([{ ...w, name: 'm' }, { ...w, id: 'w2' }]);
    expect((await repo.allSubAccounts()).map((x) => x.name)).toEqual(['m', 'n']);
    expect(await repo.listSnapshots()).toEqual([]);
    await repo.clearSubAccounts();
    expect(await repo.allSubAccounts()).toEqual([]);
  });

  test('countdown photos', async () => {
    const repo = getRepository();
    expect(await repo.getAnnImage('a')).toBeNull();
    await repo.putAnnImage('a', 'data:image/jpeg;base64,AAA');
    expect(await repo.getAnnImage('a')).toBe('data:image/jpeg;base64,AAA');
    await repo.deleteAnnImage('a');
    await repo.deleteAnnImage('a');
    expect(await repo.getAnnImage('a')).toBeNull();
  });

  test('clearAll empties every table, meta and queue included', async () => {
    const repo = getRepository();
    await repo.putTask(testTask('a'));
    await repo.putTask(testTask('a', { content: 'changed' }));
    await repo.putNotes([{ id: 'n' }] as never);
    await repo.setMeta('auth_user_id', 'u1');
    await repo.setMeta('lastSyncAt', '5');
    await repo.enqueuePending('task', testTask('a'));
    await repo.putClassConfig({ id: 'c' } as never);
    await repo.putSubAccount({ id: 'w' } as never);
    await repo.putAnnImage('x', 'd');
    await repo.clearAll();
    expect(await repo.getMeta('auth_user_id')).toBeNull();
    expect(await repo.getMeta('lastSyncAt')).toBeNull();
    expect(await repo.pendingRows()).toEqual([]);
    const counts = await Promise.all(getDatabase().tables.map((t) => t.count()));
    expect(counts).toEqual(new Array(13).fill(0));
  });
});
