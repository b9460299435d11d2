import Dexie from 'dexie';
import { afterEach, beforeEach, describe, expect, test } from 'vitest';
import { DATABASE_NAME, getDatabase, LocalDatabase } from './database';
import { getRepository } from './repository';
import { resetLocalDatabase } from './testing';

// What the real IndexedDB holds (not what Dexie believes): store -> [keyPath, autoIncrement, indexes].
async function rawSchema(): Promise<{ version: number; stores: Record<string, unknown> }> {
  return new Promise((resolve, reject) => {
    const req = indexedDB.open(DATABASE_NAME);
    req.onerror = () => reject(req.error);
    req.onsuccess = () => {
      const idb = req.result;
      const stores: Record<string, unknown> = {};
      const tx = idb.transaction(Array.from(idb.objectStoreNames), 'readonly');
      for (const name of Array.from(idb.objectStoreNames)) {
        const s = tx.objectStore(name);
        const indexes = Array.from(s.indexNames)
          .map((i) => {
            const idx = s.index(i);
            return `${Array.isArray(idx.keyPath) ? `[${idx.keyPath.join('+')}]` : idx.keyPath}${idx.unique ? '!' : ''}`;
          })
          .sort();
        stores[name] = [s.keyPath, s.autoIncrement, indexes];
      }
      const version = idb.version;
      idb.close();
      resolve({ version, stores });
    };
  });
}

const FINAL_SCHEMA = {
  tasks: ['id', false, ['date', 'sub_account_id', 'updated_at']],
  anniversaries: ['id', false, ['sub_account_id', 'updated_at']],
  reminders: ['id', false, ['sub_account_id', 'updated_at']],
  pending: ['key', false, []],
  meta: ['key', false, []],
  snapshots: ['id', true, ['[entity+recordId]', 'createdAt', 'entity']],
  subAccounts: ['id', false, ['updated_at']],
  notes: ['id', false, ['sub_account_id', 'updated_at']],
  classSchedules: ['id', false, ['sub_account_id', 'updated_at']],
  classConfig: ['id', false, []],
  habits: ['id', false, ['sub_account_id', 'updated_at']],
  annImages: ['id', false, []],
  focusSessions: ['id', false, ['date', 'updated_at']],
};

beforeEach(() => resetLocalDatabase());
afterEach(() => resetLocalDatabase());

describe('local database', () => {
  test('a fresh database opens at version 10 with the thirteen tables and their indexes', async () => {
    const db = getDatabase();
    await db.open();
    expect(db.verno).toBe(10);
    expect(getDatabase()).toBe(db);
    db.close();
    const raw = await rawSchema();
    expect(raw.stores).toEqual(FINAL_SCHEMA);
  });

  test('a version-1 database reopens at version 10 with its rows, found by the new workspace index', async () => {
    const v1 = new LocalDatabase(DATABASE_NAME, 1);
    await v1.open();
    expect(v1.tables.map((t) => t.name).sort()).toEqual(
      ['anniversaries', 'meta', 'pending', 'reminders', 'tasks'],
    );
    await v1.table('tasks').bulkPut([
      { id: 't1', date: '2025-03-01', content: 'a', sub_account_id: 'ws1', updated_at: 1, legacy: 'x' },
      { id: 't2', date: '2025-03-02', content: 'b', sub_account_id: null, updated_at: 2 },
      { id: 't3', date: '2025-03-03', content: 'c', sub_account_id: 'ws1', updated_at: 3 },
      { id: 't4', content: 'no date', updated_at: 4 },
    ]);
    await v1.table('meta').put({ key: 'lastSyncAt', value: '123' });
    await v1.table('pending').put({ key: 'task:t1', entity: 'task', record: { id: 't1' }, base: null });
    v1.close();

    const db = getDatabase();
    const inWs = await db.tasks.where('sub_account_id').equals('ws1').primaryKeys();
    expect(db.verno).toBe(10);
    expect(inWs).toEqual(['t1', 't3']);
    expect(await db.tasks.count()).toBe(4);
    expect((await db.tasks.get('t1')) as unknown).toMatchObject({ legacy: 'x', content: 'a' });

    const repo = getRepository();
    expect(await repo.getMeta('lastSyncAt')).toBe('123');
    expect((await repo.pendingRows()).map((r) => r.key)).toEqual(['task:t1']);
    // The task without a day stays stored but is never handed out: no screen can place it.
    expect((await repo.allTasks()).map((t) => t.id)).toEqual(['t1', 't2', 't3']);
    // The tables added by later versions are there and usable.
    await repo.putFocus({ id: 'f1', date: '2025-03-01', sessions: [] } as never);
    expect(await repo.allFocusSessions()).toHaveLength(1);
    db.close();
    expect((await rawSchema()).stores).toEqual(FINAL_SCHEMA);
  });

  test('a version-5 database keeps its snapshots and notes through the upgrade', async () => {
    const v5 = new LocalDatabase(DATABASE_NAME, 5);
    await v5.table('notes').put({ id: 'n1', title: 't', sub_account_id: 'ws2' });
    await v5.table('snapshots').add({ entity: 'note', recordId: 'n1', snapshot: { id: 'n1' }, reason: 'update', createdAt: 5 });
    v5.close();

    const repo = getRepository();
    expect(await repo.allNotes()).toEqual([
      { id: 'n1', title: 't', sub_account_id: 'ws2', user_id: '', created_at: 0, updated_at: 0, content: '', pinned: false },
    ]);
    expect(await repo.listSnapshots({ entity: 'note', recordId: 'n1' })).toHaveLength(1);
    expect(getDatabase().verno).toBe(10);
  });

  test('a version-9 database keeps its queue through the upgrade that drops the index of kinds', async () => {
    const v9 = new LocalDatabase(DATABASE_NAME, 9);
    await v9.table('pending').bulkPut([
      { key: 'task:a', entity: 'task', record: { id: 'a' }, base: null },
      { key: 'note:a', entity: 'note', record: { id: 'a' }, base: null },
    ]);
    v9.close();

    expect((await getRepository().pendingRows()).map((row) => [row.key, row.entity])).toEqual([
      ['note:a', 'note'],
      ['task:a', 'task'],
    ]);
    expect(getDatabase().verno).toBe(10);
    getDatabase().close();
    expect((await rawSchema()).stores).toEqual(FINAL_SCHEMA);
  });

  test('resetting for tests gives an empty database and a new instance', async () => {
    const first = getDatabase();
    await getRepository().setMeta('auth_user_id', 'u1');
    await resetLocalDatabase();
    expect(getDatabase()).not.toBe(first);
    expect(await getRepository().getMeta('auth_user_id')).toBeNull();
    expect(await Dexie.exists(DATABASE_NAME)).toBe(true);
  });
});
