// Two installations of the page, each with its own local database and device id, share one
// account on the real sync server: what one writes reaches the other, edits of different
// fields both survive, and edits of the same field end in exactly one conflict.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { createVerifiedAccount, type TestAccount } from './support/account';
import { openDevice, type Device } from './support/devices';
import { startServer, type RunningServer } from './support/server';

let server: RunningServer;
let account: TestAccount;

describe('two devices on one account', () => {
  let a: Device;
  let b: Device;

  beforeAll(async () => {
    server = await startServer();
    account = await createVerifiedAccount(server);
    a = await openDevice(() => server, account);
    b = await openDevice(() => server, account);
  });

  afterAll(async () => {
    a?.close();
    b?.close();
    await server?.stop();
  });

  it('each device logged in with its own session and device id', () => {
    const sa = a.m.auth.useAuthStore.getState();
    const sb = b.m.auth.useAuthStore.getState();
    expect(sa.userId).toBe(account.userId);
    expect(sb.userId).toBe(account.userId);
    expect(sa.deviceId).not.toBe(sb.deviceId);
    expect(sa.accessToken).not.toBe(sb.accessToken);
  });

  it('a task created on one device reaches the other, and edits of different fields both survive', async () => {
    const created = await a.m.tasks.useTaskStore.getState().createTask('2025-06-01', '买牛奶');
    await a.sync();
    await b.sync();
    expect(b.shownTask(created.id)?.content).toBe('买牛奶');

    await a.m.tasks.useTaskStore.getState().updateTask(a.shownTask(created.id)!, { content: '买牛奶和面包' });
    await b.m.tasks.useTaskStore.getState().updateTask(b.shownTask(created.id)!, { priority: 'high' });
    await a.sync();
    await b.sync(); // the server keeps A's version; B merges and re-queues its own field
    await b.sync();
    await a.sync();

    for (const device of [a, b]) {
      expect(device.shownTask(created.id)).toMatchObject({ content: '买牛奶和面包', priority: 'high' });
      expect(device.m.conflicts.useConflictStore.getState().list).toEqual([]);
      expect(await device.m.db.getDatabase().pending.count()).toBe(0);
    }
  });

  it('edits of the same field give exactly one conflict, and "mine" wins after resolving it', async () => {
    const created = await a.m.tasks.useTaskStore.getState().createTask('2025-06-02', '开会');
    await a.sync();
    await b.sync();
    await a.m.tasks.useTaskStore.getState().updateTask(a.shownTask(created.id)!, { content: '开会（A）' });
    await b.m.tasks.useTaskStore.getState().updateTask(b.shownTask(created.id)!, { content: '开会（B）' });
    await a.sync();
    await b.sync();

    const list = b.m.conflicts.useConflictStore.getState().list;
    expect(list).toHaveLength(1);
    expect(list[0]).toMatchObject({ entity: 'task', recordId: created.id, summary: '开会（A）' });
    expect(list[0].fields).toEqual([{ field: 'content', ours: '开会（B）', theirs: '开会（A）' }]);
    expect(b.shownTask(created.id)?.content).toBe('开会（A）');
    expect(a.m.conflicts.useConflictStore.getState().list).toEqual([]);

    await b.m.conflicts.useConflictStore.getState().resolve(list[0].id, 'mine');
    await b.sync();
    await a.sync();
    for (const device of [a, b]) {
      expect(device.shownTask(created.id)?.content).toBe('开会（B）');
      expect(device.m.conflicts.useConflictStore.getState().list).toEqual([]);
    }
  });
});
