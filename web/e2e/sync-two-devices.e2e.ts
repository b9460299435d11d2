// Two installations of the page, each with its own local database and device id, share one
// account on the real sync server: what one writes reaches the other, edits of different
// fields both survive, and edits of the same field end in exactly one conflict.
import Dexie from 'dexie';
import { IDBFactory, IDBKeyRange } from 'fake-indexeddb';
import { afterAll, beforeAll, describe, expect, it, vi } from 'vitest';
import type { TaskRecord } from '../core/db/types';
import { createVerifiedAccount, solveCaptcha, type TestAccount } from './support/account';
import { startServer, type RunningServer } from './support/server';

type Modules = {
  url: typeof import('../core/api/url');
  auth: typeof import('../core/stores/authStore');
  engine: typeof import('../core/sync/engine');
  tasks: typeof import('../core/stores/taskStore');
  conflicts: typeof import('../core/stores/conflictStore');
  db: typeof import('../core/db/database');
  logout: typeof import('../core/session/logout');
};

interface Device extends Modules {
  sync(): Promise<void>;
  shown(id: string): TaskRecord | undefined;
}

let server: RunningServer;
let account: TestAccount;

/**
 * A fresh copy of the page core: its own module instances (stores, engine, client) and its own
 * IndexedDB, logged in and hydrated the way the page does it.
 */
async function openDevice(): Promise<Device> {
  vi.resetModules();
  Dexie.dependencies.indexedDB = new IDBFactory();
  Dexie.dependencies.IDBKeyRange = IDBKeyRange;
  const m: Modules = {
    url: await import('../core/api/url'),
    auth: await import('../core/stores/authStore'),
    engine: await import('../core/sync/engine'),
    tasks: await import('../core/stores/taskStore'),
    conflicts: await import('../core/stores/conflictStore'),
    db: await import('../core/db/database'),
    logout: await import('../core/session/logout'),
  };
  // Bind this copy's database to its own factory before anything else opens it.
  m.db.getDatabase();
  m.url.setApiBaseUrl(server.apiBase);
  await m.auth.useAuthStore.getState().login(account.email, account.password, await solveCaptcha(server));
  await m.engine.useSyncStore.getState().hydrate(m.auth.useAuthStore.getState().userId!);
  return {
    ...m,
    // A change timer may have started a sync of its own; wait for it, then run ours.
    sync: async () => {
      while (m.engine.useSyncStore.getState().syncing) await new Promise((r) => setTimeout(r, 10));
      await m.engine.useSyncStore.getState().sync();
    },
    shown: (id) => Object.values(m.tasks.useTaskStore.getState().tasksByDate).flat().find((t) => t.id === id),
  };
}

describe('two devices on one account', () => {
  let a: Device;
  let b: Device;

  beforeAll(async () => {
    server = await startServer();
    account = await createVerifiedAccount(server);
    a = await openDevice();
    b = await openDevice();
  });

  afterAll(async () => {
    a?.logout.logoutAndReset();
    b?.logout.logoutAndReset();
    await server?.stop();
  });

  it('each device logged in with its own session and device id', () => {
    const sa = a.auth.useAuthStore.getState();
    const sb = b.auth.useAuthStore.getState();
    expect(sa.userId).toBe(account.userId);
    expect(sb.userId).toBe(account.userId);
    expect(sa.deviceId).not.toBe(sb.deviceId);
    expect(sa.accessToken).not.toBe(sb.accessToken);
  });

  it('a task created on one device reaches the other, and edits of different fields both survive', async () => {
    const created = await a.tasks.useTaskStore.getState().createTask('2025-06-01', '买牛奶');
    await a.sync();
    await b.sync();
    expect(b.shown(created.id)?.content).toBe('买牛奶');

    await a.tasks.useTaskStore.getState().updateTask(a.shown(created.id)!, { content: '买牛奶和面包' });
    await b.tasks.useTaskStore.getState().updateTask(b.shown(created.id)!, { priority: 'high' });
    await a.sync();
    await b.sync(); // the server keeps A's version; B merges and re-queues its own field
    await b.sync();
    await a.sync();

    for (const device of [a, b]) {
      expect(device.shown(created.id)).toMatchObject({ content: '买牛奶和面包', priority: 'high' });
      expect(device.conflicts.useConflictStore.getState().list).toEqual([]);
      expect(await device.db.getDatabase().pending.count()).toBe(0);
    }
  });

  it('edits of the same field give exactly one conflict, and "mine" wins after resolving it', async () => {
    const created = await a.tasks.useTaskStore.getState().createTask('2025-06-02', '开会');
    await a.sync();
    await b.sync();
    await a.tasks.useTaskStore.getState().updateTask(a.shown(created.id)!, { content: '开会（A）' });
    await b.tasks.useTaskStore.getState().updateTask(b.shown(created.id)!, { content: '开会（B）' });
    await a.sync();
    await b.sync();

    const list = b.conflicts.useConflictStore.getState().list;
    expect(list).toHaveLength(1);
    expect(list[0]).toMatchObject({ entity: 'task', recordId: created.id, summary: '开会（A）' });
    expect(list[0].fields).toEqual([{ field: 'content', ours: '开会（B）', theirs: '开会（A）' }]);
    expect(b.shown(created.id)?.content).toBe('开会（A）');
    expect(a.conflicts.useConflictStore.getState().list).toEqual([]);

    await b.conflicts.useConflictStore.getState().resolve(list[0].id, 'mine');
    await b.sync();
    await a.sync();
    for (const device of [a, b]) {
      expect(device.shown(created.id)?.content).toBe('开会（B）');
      expect(device.conflicts.useConflictStore.getState().list).toEqual([]);
    }
  });
});
