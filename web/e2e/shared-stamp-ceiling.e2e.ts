// A member of a shared workspace stamps a record with the largest stamp the server keeps
// (2^53 - 1, the largest whole number a page holds exactly). The owner's later edits of that
// record, from either of the owner's two devices, still reach the other device and the member,
// through the real sync server, and nothing is left waiting in any queue.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { TaskRecord } from '../core/db/types';
import { testTask } from '../core/testing/records';
import { createVerifiedAccount, type TestAccount } from './support/account';
import { openDevice, type Device } from './support/devices';
import { startServer, type RunningServer } from './support/server';
import { liveRecords, pushRecords } from './support/serverRecords';
import { sharedWorkspace } from './support/sharedWorkspace';

const CEILING = Number.MAX_SAFE_INTEGER;

let server: RunningServer;
let owner: TestAccount;
let member: TestAccount;

describe('a shared record stamped at the ceiling', () => {
  let ownerA: Device;
  let ownerB: Device;
  let memberDevice: Device;
  let workspace: string;

  beforeAll(async () => {
    server = await startServer();
    [owner, member] = await Promise.all([createVerifiedAccount(server), createVerifiedAccount(server)]);
    workspace = await sharedWorkspace(server, owner, member);
    ownerA = await openDevice(() => server, owner);
    ownerB = await openDevice(() => server, owner);
    memberDevice = await openDevice(() => server, member);
  });

  afterAll(async () => {
    for (const device of [ownerA, ownerB, memberDevice]) device?.close();
    await server?.stop();
  });

  async function syncAll(): Promise<void> {
    for (const device of [ownerA, ownerB, memberDevice]) await device.sync();
  }

  async function expectEverywhere(id: string, fields: Partial<TaskRecord>): Promise<void> {
    for (const device of [ownerA, ownerB, memberDevice]) {
      expect(device.shownTask(id)).toMatchObject(fields);
      expect(await device.m.db.getDatabase().pending.count()).toBe(0);
      expect(device.m.conflicts.useConflictStore.getState().list).toEqual([]);
    }
    const onServer = (await liveRecords(server, owner.accessToken, 'tasks')).find((t) => t.id === id);
    expect(onServer).toMatchObject(fields);
  }

  /** A task of the shared workspace that the member's device stamped at the ceiling; shown everywhere. */
  async function stampedAtCeiling(content: string): Promise<string> {
    const id = crypto.randomUUID();
    const created = Date.now();
    await pushRecords(server, member, {
      tasks: [
        {
          ...testTask(id, { user_id: member.userId, date: '2025-06-01', content }),
          sub_account_id: workspace,
          created_at: created,
          updated_at: CEILING,
          deleted_at: null,
        },
      ],
    });
    await syncAll();
    await expectEverywhere(id, { content });
    return id;
  }

  it("carries the owner's edits to every device", async () => {
    const id = await stampedAtCeiling('家长会');

    await ownerA.m.tasks.useTaskStore.getState().updateTask(ownerA.shownTask(id)!, { content: '家长会 19:00' });
    await ownerA.sync();
    await syncAll();
    await expectEverywhere(id, { content: '家长会 19:00' });

    await ownerB.m.tasks.useTaskStore.getState().updateTask(ownerB.shownTask(id)!, { content: '家长会 19:30' });
    await ownerB.sync();
    await syncAll();
    await expectEverywhere(id, { content: '家长会 19:30' });

    await memberDevice.m.tasks.useTaskStore.getState().updateTask(memberDevice.shownTask(id)!, { content: '家长会 20:00' });
    await memberDevice.sync();
    await syncAll();
    await expectEverywhere(id, { content: '家长会 20:00' });
  });

  it("merges the owner's and the member's edits of different fields made at once", async () => {
    const id = await stampedAtCeiling('春游');
    await ownerA.m.tasks.useTaskStore.getState().updateTask(ownerA.shownTask(id)!, { content: '春游 带水' });
    await memberDevice.m.tasks.useTaskStore.getState().updateTask(memberDevice.shownTask(id)!, { priority: 'high' });
    await ownerA.sync();
    await memberDevice.sync(); // the server keeps the owner's version; the member merges and pushes again
    await memberDevice.sync();
    await syncAll();
    await expectEverywhere(id, { content: '春游 带水', priority: 'high' });
  });
});
