import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';
import { getDatabase } from './database';
import { getRepository } from './repository';
import { resetLocalDatabase } from './testing';
import type { NoteRecord } from './types';
import { testNote } from '../testing/records';

let clock = 1_000;
beforeEach(async () => {
  await resetLocalDatabase();
  clock = 1_000;
  // Every history step sees a later time, so snapshot order is unambiguous.
  vi.spyOn(Date, 'now').mockImplementation(() => (clock += 10));
});
afterEach(async () => {
  vi.restoreAllMocks();
  await resetLocalDatabase();
});

describe('history step', () => {
  test('no snapshot on a first put or an identical put', async () => {
    const repo = getRepository();
    await repo.putNote(testNote('a'));
    await repo.putNote(testNote('a'));
    await repo.putNotes([testNote('b'), testNote('c')]);
    expect(await repo.listSnapshots()).toEqual([]);
  });

  test('an edit gives "update", a tombstone gives "delete", each holding the replaced version', async () => {
    const repo = getRepository();
    const v0 = testNote('a');
    const v1 = testNote('a', { title: 'edited', updated_at: 2 });
    const dead = { ...v1, deleted_at: 3, updated_at: 3 };
    await repo.putNote(v0);
    await repo.putNote(v1);
    await repo.putNote(dead);
    const rows = await repo.listSnapshots({ entity: 'note', recordId: 'a' });
    expect(rows.map((r) => [r.reason, r.snapshot])).toEqual([
      ['delete', v1],
      ['update', v0],
    ]);
    expect(rows[0]).toMatchObject({ entity: 'note', recordId: 'a' });
    expect(rows[0].createdAt).toBeGreaterThan(rows[1].createdAt);
  });

  test('only updated_at changed still counts; another key order counts as different', async () => {
    const repo = getRepository();
    await repo.putNote(testNote('a'));
    await repo.putNote(testNote('a', { updated_at: 2 }));
    const { updated_at: _ignored, ...rest } = testNote('a');
    const reordered = { updated_at: 2, ...rest } as NoteRecord;
    await repo.putNote(reordered);
    expect(await repo.listSnapshots()).toHaveLength(2);
  });

  test('a plural put of three with two changed writes two snapshots at one time', async () => {
    const repo = getRepository();
    await repo.putTasks([{ id: 'x', v: 1 }, { id: 'y', v: 1 }, { id: 'z', v: 1 }] as never);
    await repo.putTasks([{ id: 'x', v: 2 }, { id: 'y', v: 1 }, { id: 'z', v: 2 }] as never);
    const rows = await repo.listSnapshots({ entity: 'task' });
    expect(rows.map((r) => r.recordId).sort()).toEqual(['x', 'z']);
    expect(rows[0].createdAt).toBe(rows[1].createdAt);
  });

  test('the 21st snapshot of a record trims only its oldest, other records untouched', async () => {
    const repo = getRepository();
    await repo.putNote(testNote('other'));
    await repo.putNote(testNote('other', { updated_at: 2 }));
    for (let v = 0; v <= 21; v++) await repo.putNote(testNote('a', { updated_at: v }));
    const rows = await repo.listSnapshots({ entity: 'note', recordId: 'a' });
    expect(rows).toHaveLength(20);
    // 21 snapshots were taken (of versions 0..20); version 0's is gone.
    expect(rows.map((r) => r.snapshot.updated_at)).toEqual(
      Array.from({ length: 20 }, (_, i) => 20 - i),
    );
    expect(await repo.listSnapshots({ entity: 'note', recordId: 'other' })).toHaveLength(1);
  });

  test('plural puts trim each record over the limit and leave the others', async () => {
    const repo = getRepository();
    await repo.putTasks([{ id: 'few', v: 0 }] as never);
    await repo.putTasks([{ id: 'few', v: 1 }] as never);
    for (let v = 0; v <= 23; v++) {
      await repo.putTasks([{ id: 'p', v }, { id: 'q', v }, { id: 'few', v: 1 }] as never);
    }
    for (const id of ['p', 'q']) {
      const rows = await repo.listSnapshots({ entity: 'task', recordId: id });
      expect(rows.map((r) => (r.snapshot as never as { v: number }).v)).toEqual(
        Array.from({ length: 20 }, (_, i) => 22 - i),
      );
    }
    expect(await repo.listSnapshots({ entity: 'task', recordId: 'few' })).toHaveLength(1);
  });

  // A batch counts with one count per record, thousands of records with one walk of the index.
  test.each([3, 1_200])('a plural put of %i records trims the one already at the limit', async (n) => {
    const repo = getRepository();
    const ids = Array.from({ length: n }, (_, i) => `r${String(i).padStart(4, '0')}`);
    await repo.putTasks(ids.map((id) => ({ id, v: 0 })) as never);
    await getDatabase().snapshots.bulkAdd(
      Array.from({ length: 20 }, (_, i) => ({
        entity: 'task' as const, recordId: ids[1], snapshot: { id: ids[1], v: -20 + i } as never, reason: 'update' as const, createdAt: i,
      })),
    );
    await repo.putTasks(ids.map((id) => ({ id, v: 1 })) as never);
    const kept = await repo.listSnapshots({ entity: 'task', recordId: ids[1] });
    expect(kept.map((r) => (r.snapshot as never as { v: number }).v)).toEqual([0, ...Array.from({ length: 19 }, (_, i) => -1 - i)]);
    expect(await getDatabase().snapshots.count()).toBe(20 + n - 1);
  });

  // Queued edits count the history beside their other reads, and trim only when that count says so.
  test.each([
    ['one saveEdit at a time', (id: string, v: number) => getRepository().saveEdit('task', { id, v } as never)],
    ['a saveEdits batch', (id: string, v: number) => getRepository().saveEdits('task', [{ record: { id, v } as never }])],
  ])('queued edits keep the newest 20 snapshots of each record (%s)', async (_name, edit) => {
    const repo = getRepository();
    await repo.saveEdits('task', [{ record: { id: 'few', v: 0 } as never }]);
    await repo.saveEdits('task', [{ record: { id: 'few', v: 1 } as never }]);
    for (let v = 0; v <= 23; v++) {
      await edit('p', v);
      // A batch with two records, one of them over the limit from the 22nd round on.
      await repo.saveEdits('task', [{ record: { id: 'q', v } as never }, { record: { id: 'few', v: 1 } as never }]);
    }
    for (const id of ['p', 'q']) {
      const rows = await repo.listSnapshots({ entity: 'task', recordId: id });
      expect(rows.map((r) => (r.snapshot as never as { v: number }).v)).toEqual(
        Array.from({ length: 20 }, (_, i) => 22 - i),
      );
    }
    expect(await repo.listSnapshots({ entity: 'task', recordId: 'few' })).toHaveLength(1);
  });

  test.each([
    ['within one millisecond', () => 42],
    ['on a clock stepped back minutes before every step', () => (clock -= 300_000)],
  ])('%s the trim drops the oldest snapshot and the list starts at the newest', async (_name, now) => {
    vi.spyOn(Date, 'now').mockImplementation(now);
    const repo = getRepository();
    for (let v = 0; v <= 21; v++) await repo.putNote(testNote('a', { updated_at: v }));
    const kept = await getDatabase().snapshots.toArray();
    expect(kept.map((r) => r.snapshot.updated_at)).toEqual(Array.from({ length: 20 }, (_, i) => i + 1));
    const listed = await repo.listSnapshots({ entity: 'note', recordId: 'a' });
    expect(listed.map((r) => r.snapshot.updated_at)).toEqual(Array.from({ length: 20 }, (_, i) => 20 - i));
  });

  test('putTasks with an empty list runs no history step and writes nothing', async () => {
    const repo = getRepository();
    const spy = vi.spyOn(getDatabase().tasks, 'bulkGet');
    await repo.putTasks([]);
    expect(spy).not.toHaveBeenCalled();
    expect(await getDatabase().tasks.count()).toBe(0);
  });
});

describe('listing, restoring, deleting', () => {
  test('listing: default limit 200 across records, newest first; explicit limit; entity filter', async () => {
    const repo = getRepository();
    const db = getDatabase();
    await db.snapshots.bulkAdd(
      Array.from({ length: 230 }, (_, i) => ({
        entity: i % 2 ? ('note' as const) : ('task' as const),
        recordId: `r${i % 7}`,
        snapshot: { id: `r${i % 7}` } as never,
        reason: 'update' as const,
        createdAt: 10_000 + i,
      })),
    );
    const all = await repo.listSnapshots();
    expect(all).toHaveLength(200);
    expect(all[0].createdAt).toBe(10_229);
    expect(all[199].createdAt).toBe(10_030);
    expect(await repo.listSnapshots({ limit: 5 })).toHaveLength(5);
    const notes = await repo.listSnapshots({ entity: 'note', limit: null });
    expect(notes).toHaveLength(115);
    expect(notes.every((r) => r.entity === 'note')).toBe(true);
    // A record id without an entity lists everything.
    expect(await repo.listSnapshots({ recordId: 'r1', limit: 1000 })).toHaveLength(230);
  });

  test('snapshots taken in the same millisecond list the later one first, with and without a filter', async () => {
    const repo = getRepository();
    const taken = (content: string) => ({ entity: 'note' as const, recordId: 'a', snapshot: testNote('a', { content }), reason: 'update' as const, createdAt: 5_000 });
    await getDatabase().snapshots.bulkAdd([taken('first'), taken('second'), taken('third')]);
    for (const filter of [undefined, { entity: 'note' as const }, { entity: 'note' as const, recordId: 'a' }]) {
      expect((await repo.listSnapshots(filter)).map((r) => (r.snapshot as NoteRecord).content)).toEqual(['third', 'second', 'first']);
    }
  });

  test('restoreSnapshot hands back the record and writes nothing; deleteSnapshot removes it', async () => {
    const repo = getRepository();
    await repo.putNote(testNote('a'));
    await repo.putNote(testNote('a', { deleted_at: 5, updated_at: 5 }));
    const [row] = await repo.listSnapshots();
    const restored = await repo.restoreSnapshot(row.id!);
    expect(restored).toEqual({ entity: 'note', record: testNote('a') });
    // The dialog may carry the id as text.
    expect(await repo.restoreSnapshot(String(row.id))).toEqual(restored);
    expect(await repo.allNotes()).toEqual([]);
    expect(await repo.pendingRows()).toEqual([]);
    await repo.deleteSnapshot(row.id!);
    await repo.deleteSnapshot(row.id!);
    expect(await repo.listSnapshots()).toEqual([]);
  });

  test('restoring a trimmed, deleted or unknown snapshot fails with the history message', async () => {
    const repo = getRepository();
    for (let v = 0; v <= 21; v++) await repo.putNote(testNote('a', { updated_at: v }));
    const oldestKept = Math.min(...(await repo.listSnapshots()).map((r) => r.id!));
    const trimmedId = oldestKept - 1;
    await expect(repo.restoreSnapshot(trimmedId)).rejects.toThrow('快照不存在或已被清理');
    await repo.deleteSnapshot(oldestKept);
    await expect(repo.restoreSnapshot(oldestKept)).rejects.toThrow('快照不存在或已被清理');
    await expect(repo.restoreSnapshot(99_999)).rejects.toThrow('快照不存在或已被清理');
  });

  test('snapshots outlive the record and go with clearAll', async () => {
    const repo = getRepository();
    await repo.putNote(testNote('a'));
    await repo.putNote(testNote('a', { deleted_at: 2 }));
    expect(await repo.allNotes()).toEqual([]);
    expect(await repo.listSnapshots()).toHaveLength(1);
    await repo.clearAll();
    expect(await repo.listSnapshots()).toEqual([]);
  });
});
