// Records whose id is a name every plain object inherits (`constructor`, `toString`, `__proto__`),
// as a backup or another client may bring them, sync between two devices of one account on the
// real server like any other: an edit made while its push is on the way and edits of different
// fields are no question, an edit of the same field is one, and every push names its base, so
// the server never stores one device's edit over the other's change unasked.
import { describe, expect, it } from 'vitest';
import type { TaskRecord } from '../core/db/types';
import { testTask } from '../core/testing/records';
import type { TestAccount } from './support/account';
import { twoDevicesPerFile, type Device } from './support/devices';
import type { RunningServer } from './support/server';
import { pushRecords, storedRecord } from './support/serverRecords';

const INHERITED_IDS = ['constructor', 'toString', '__proto__'] as const;
const DAY = '2026-10-05';

let server: RunningServer;
let account: TestAccount;
let a: Device;
let b: Device;

const serverTask = (id: string) => storedRecord(server, account.accessToken, 'tasks', id);
const conflicts = (device: Device) => device.m.conflicts.useConflictStore.getState();
const edit = (device: Device, id: string, patch: Partial<TaskRecord>) =>
  device.m.tasks.useTaskStore.getState().updateTask(device.shownTask(id)!, patch);

/** Both devices sync until neither has anything queued. */
async function settle(): Promise<void> {
  for (let round = 0; round < 3; round++) for (const device of [a, b]) await device.sync();
}

twoDevicesPerFile(new Date(2026, 9, 1), (opened) => ({ server, account, a, b } = opened));

describe.each(INHERITED_IDS)('a task whose id is "%s"', (id) => {
  it('brought by another client reaches both devices', async () => {
    const now = Date.now();
    const task = testTask(id, { user_id: account.userId, date: DAY, content: '原文', created_at: now, updated_at: now, deleted_at: null });
    await pushRecords(server, account, { tasks: [task] });
    await settle();
    for (const device of [a, b]) expect(device.shownTask(id)).toMatchObject({ id, content: '原文' });
  });

  it('edited again while its push is on the way, is no question: the later edit follows', async () => {
    await edit(a, id, { content: '甲一' });
    a.intercept = async (request, send) => {
      if (request.path !== '/sync/push') return send();
      const reply = await send();
      a.intercept = null;
      await edit(a, id, { content: '甲二' });
      return reply;
    };
    await a.sync();
    expect(conflicts(a).list).toEqual([]);
    await settle();

    expect(await serverTask(id)).toMatchObject({ content: '甲二' });
    for (const device of [a, b]) {
      expect(device.shownTask(id)).toMatchObject({ content: '甲二' });
      expect(conflicts(device).list).toEqual([]);
    }
  });

  it('edited in different fields on the two devices, merges without a question', async () => {
    await edit(a, id, { content: '甲改' });
    await edit(b, id, { priority: 'high' });
    await a.sync();
    await settle();

    expect(await serverTask(id)).toMatchObject({ content: '甲改', priority: 'high' });
    for (const device of [a, b]) {
      expect(device.shownTask(id)).toMatchObject({ content: '甲改', priority: 'high' });
      expect(conflicts(device).list).toEqual([]);
    }
  });

  it('edited in one field on both devices, is asked, with its base sent: the other change stays until answered', async () => {
    await edit(a, id, { time: '09:00' });
    await a.sync();
    const held = await serverTask(id);
    const pushed: string[] = [];
    b.intercept = async (request, send) => {
      if (request.path === '/sync/push' && request.body) pushed.push(request.body);
      return send();
    };
    await edit(b, id, { time: '10:00' });
    await b.sync();

    const bases = JSON.parse(pushed[0]).bases.tasks;
    expect(Object.hasOwn(bases, id)).toBe(true);
    expect(bases[id]).toBeLessThan(held.updated_at as number);
    expect(await serverTask(id)).toMatchObject({ time: '09:00' });
    const [entry] = conflicts(b).list;
    expect(conflicts(b).list).toHaveLength(1);
    expect(entry).toMatchObject({ entity: 'task', recordId: id });
    expect(entry.fields).toEqual([{ field: 'time', ours: '10:00', theirs: '09:00' }]);

    await conflicts(b).resolve(entry.id, 'mine');
    await settle();
    expect(await serverTask(id)).toMatchObject({ time: '10:00' });
    for (const device of [a, b]) {
      expect(device.shownTask(id)).toMatchObject({ time: '10:00' });
      expect(conflicts(device).list).toEqual([]);
    }
  });
});
