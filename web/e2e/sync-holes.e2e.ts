// Ways a sync used to lose an edit, each played out by two devices of one account against the
// real server: a push arriving late, an edit made between a sync's push and its pull, a pull
// reply lost on the way back, and a field changed and set back (or a task deleted and brought
// back) on one device while another changes it, where a third device's older change arrives last.
import { describe, expect, it } from 'vitest';
import { isTombstone, type TaskRecord } from '../core/db/types';
import { DELETE_FIELD, type MergeRecord } from '../core/sync/merge';
import { apiCall, type TestAccount } from './support/account';
import { openDevice, sendRaw, twoDevicesPerFile, type Device, type Intercept, type OutgoingRequest } from './support/devices';
import type { RunningServer } from './support/server';

let server: RunningServer;
let account: TestAccount;
let a: Device;
let b: Device;

async function serverTask(id: string): Promise<TaskRecord> {
  const res = await apiCall(server, 'POST', '/sync/pull', { since: 0 }, account.accessToken);
  return (res.body.data.tasks as TaskRecord[]).find((t) => t.id === id)!;
}

/** Sends every request; the replies to those for `path` are lost on the way back. */
function losingRepliesTo(path: string): Intercept {
  return async (request, send) => {
    if (request.path !== path) return send();
    await send();
    return 'lost';
  };
}

/** A task both devices hold in the same version. */
async function sharedTask(content: string): Promise<string> {
  const created = await a.m.tasks.useTaskStore.getState().createTask('2026-11-02', content);
  await a.sync();
  await b.sync();
  expect(b.shownTask(created.id)?.content).toBe(content);
  return created.id;
}

/** Both devices sync until neither has anything queued. */
async function settle(): Promise<void> {
  for (let round = 0; round < 4; round++) {
    await a.sync();
    await b.sync();
  }
}

function edit(device: Device, id: string, patch: Partial<TaskRecord>): Promise<void> {
  return device.m.tasks.useTaskStore.getState().updateTask(device.shownTask(id)!, patch);
}

describe('sync loses no edit', () => {
  twoDevicesPerFile(new Date(2026, 10, 1), (opened) => ({ server, account, a, b } = opened));

  it('a push that arrives late, after a newer push of the same device, does not bring the older version back', async () => {
    const late: OutgoingRequest[] = [];
    a.intercept = async (request, send) => {
      if (request.path === '/sync/push' && late.length === 0) late.push(request);
      return send();
    };
    const created = await a.m.tasks.useTaskStore.getState().createTask('2026-11-01', 'v1');
    await a.sync();
    await edit(a, created.id, { content: 'v2' });
    await a.sync();
    // The first request again, as if the network had held it back.
    expect(late).toHaveLength(1);
    await sendRaw(server.apiBase, late[0]);

    expect((await serverTask(created.id)).content).toBe('v2');
    await settle();
    for (const device of [a, b]) expect(device.shownTask(created.id)?.content).toBe('v2');
  });

  it('an edit made between a sync\'s push and its pull is merged with the change that pull skipped', async () => {
    const id = await sharedTask('开会');
    await edit(b, id, { priority: 'high' });
    await b.sync();
    let edited = false;
    a.intercept = async (request, send) => {
      if (request.path === '/sync/pull' && !edited) {
        edited = true;
        await edit(a, id, { content: '开会（改）' });
      }
      return send();
    };
    await a.sync();
    a.intercept = null;
    await settle();

    expect(await serverTask(id)).toMatchObject({ content: '开会（改）', priority: 'high' });
    for (const device of [a, b]) {
      expect(device.shownTask(id)).toMatchObject({ content: '开会（改）', priority: 'high' });
      expect(device.m.conflicts.useConflictStore.getState().list).toEqual([]);
    }
  });

  it('a pull whose reply is lost does not count as seen', async () => {
    const id = await sharedTask('买菜');
    await edit(b, id, { time: '18:00' });
    await b.sync();
    a.intercept = losingRepliesTo('/sync/pull');
    await expect(a.sync()).rejects.toThrow();
    a.m.engine.cancelSyncTimers();
    a.intercept = null;
    await edit(a, id, { content: '买菜和水果' });
    await settle();

    expect(await serverTask(id)).toMatchObject({ content: '买菜和水果', time: '18:00' });
    for (const device of [a, b]) expect(device.shownTask(id)).toMatchObject({ content: '买菜和水果', time: '18:00' });
  });

  it('a field another device changed and set back meets my change of it as a conflict', async () => {
    const id = await sharedTask('交作业');
    // B ticks the task off and takes it back while A, not synced since, ticks it off.
    for (const done of [true, false]) {
      await b.m.tasks.useTaskStore.getState().completeMany([b.shownTask(id)!], done);
      await b.sync();
    }
    await a.m.tasks.useTaskStore.getState().completeMany([a.shownTask(id)!], true);
    await a.sync();

    expect(await serverTask(id)).toMatchObject({ completed: false });
    expect(a.shownTask(id)).toMatchObject({ completed: false });
    const shown = a.m.conflicts.useConflictStore.getState().list.find((c) => c.recordId === id);
    expect(shown?.fields).toEqual([{ field: 'completed', ours: true, theirs: false }]);
  });

  it('a field I changed and set back meets a later-arriving change of it on another device as a conflict', async () => {
    const id = await sharedTask('读书');
    // B, offline, sets a priority; A sets one too and takes it back, and renames the task.
    await edit(b, id, { priority: 'high' });
    await edit(a, id, { priority: 'low' });
    await edit(a, id, { priority: '', content: '读书笔记' });
    await a.sync();
    await b.sync();

    expect(await serverTask(id)).toMatchObject({ content: '读书笔记', priority: '' });
    const shown = b.m.conflicts.useConflictStore.getState().list.find((c) => c.recordId === id);
    expect(shown?.fields).toEqual([{ field: 'priority', ours: 'high', theirs: '' }]);
  });

  it('a field I set back after a push whose reply was lost meets a change of it on another device as a conflict', async () => {
    const id = await sharedTask('跑步');
    await edit(a, id, { priority: 'high' });
    a.intercept = losingRepliesTo('/sync/push');
    await expect(a.sync()).rejects.toThrow();
    a.m.engine.cancelSyncTimers();
    a.intercept = null;
    // B takes A's stored version and changes the priority; A, not knowing, changes it and back.
    await b.sync();
    await edit(b, id, { priority: 'medium' });
    await b.sync();
    await edit(a, id, { priority: 'low' });
    await edit(a, id, { priority: 'high' });
    await a.sync();

    const shown = a.m.conflicts.useConflictStore.getState().list.find((c) => c.recordId === id);
    expect(shown?.fields).toEqual([{ field: 'priority', ours: 'high', theirs: 'medium' }]);
  });

  it('a field I set back while merging with another change meets an older change of it from a third device as a conflict', async () => {
    const id = await sharedTask('写周报');
    const c = await openDevice(() => server, account);
    try {
      await c.sync();
      await c.m.tasks.useTaskStore.getState().fetchMonth(new Date(2026, 10, 1));
      expect(c.shownTask(id)?.content).toBe('写周报');
      // C, offline, sets a priority; B renames the task; A, not synced since, sets a priority and
      // takes it back, so its push comes back as B's version in every field.
      await edit(c, id, { priority: 'high' });
      c.m.engine.cancelSyncTimers();
      await edit(b, id, { content: '写月报' });
      await b.sync();
      await edit(a, id, { priority: 'low' });
      await edit(a, id, { priority: '' });
      await a.sync();
      await a.sync();
      await c.sync();
      await c.sync();

      expect(await serverTask(id)).toMatchObject({ content: '写月报', priority: '' });
      const shown = c.m.conflicts.useConflictStore.getState().list.find((conflict) => conflict.recordId === id);
      expect(shown?.fields).toEqual([{ field: 'priority', ours: 'high', theirs: '' }]);
    } finally {
      c.close();
    }
  });

  it('a task deleted, brought back and deleted again elsewhere meets my bringing it back as a conflict', async () => {
    const id = await sharedTask('洗车');
    const live = a.shownTask(id)!;
    const revived = live as unknown as MergeRecord;
    await a.m.tasks.useTaskStore.getState().deleteMany([live]);
    await a.sync();
    await b.sync();
    expect(b.shownTask(id)).toBeUndefined();
    // B brings it back before hearing that A did the same and then deleted it again.
    await b.m.engine.useSyncStore.getState().restoreFromSnapshot('task', revived);
    await a.m.engine.useSyncStore.getState().restoreFromSnapshot('task', revived);
    await a.sync();
    await a.m.tasks.useTaskStore.getState().deleteMany([a.shownTask(id)!]);
    await a.sync();
    await b.sync();

    expect(isTombstone(await serverTask(id))).toBe(true);
    const shown = b.m.conflicts.useConflictStore.getState().list.find((c) => c.recordId === id);
    expect(shown?.fields.map((f) => f.field)).toEqual([DELETE_FIELD]);
  });
});
