// An edit made from the copy a screen shows while a push's reply is being filed: the server
// stored its own version again for that push (the other device had made the same decision, beside
// a change of its own), the table holds it, and the screen still shows the device's own copy. The
// gesture (a drag in the month grid, a swipe in the agenda, the day panel's bulk complete) takes
// only what the user changed: the other device's change stays on every device and on the server.
import { afterEach, describe, expect, it, vi } from 'vitest';
import type { TaskRecord } from '../core/db/types';
import { twoDevicesPerFile, type Device, type DevicePair } from './support/devices';
import { storedRecord } from './support/serverRecords';

let pair: DevicePair;
twoDevicesPerFile(new Date(2026, 11, 1), (opened) => (pair = opened));

const tasks = (device: Device) => device.m.tasks.useTaskStore.getState();

/** Every device syncs until neither has anything queued. */
async function settle(): Promise<void> {
  for (let round = 0; round < 3; round++) for (const device of [pair.a, pair.b]) await device.sync();
}

/**
 * Makes `device`'s next push run `gesture` once its reply is filed in the table, before the page
 * goes on to show it; `seen` then holds what the screen and the table held at that moment.
 */
function whileReplyFiled(device: Device, id: string, gesture: () => Promise<void>): { seen: { shown: TaskRecord; stored: TaskRecord } | null } {
  const window: { seen: { shown: TaskRecord; stored: TaskRecord } | null } = { seen: null };
  const repo = device.m.repository.getRepository();
  const file = repo.applyServerVersions.bind(repo);
  let replied = false;
  device.intercept = async (request, send) => {
    const reply = await send();
    if (request.path === '/sync/push') replied = true;
    return reply;
  };
  const spy = vi.spyOn(repo, 'applyServerVersions').mockImplementation(async (entity, ...rest) => {
    const taken = await file(entity, ...rest);
    if (!replied || entity !== 'task') return taken;
    spy.mockRestore();
    device.intercept = null;
    window.seen = { shown: device.shownTask(id)!, stored: (await device.m.db.getDatabase().tasks.get(id)) as TaskRecord };
    await gesture();
    return taken;
  });
  return window;
}

afterEach(() => vi.restoreAllMocks());

describe('an edit made from the shown copy while a push reply is filed', () => {
  const day = '2026-12-07';
  it.each<[string, (shown: TaskRecord) => Promise<void>, Partial<TaskRecord>]>([
    ['a drag to another day in the month grid', (shown) => tasks(pair.a).moveTask(shown, '2026-12-09'), { date: '2026-12-09', completed: true }],
    ['a swipe in the agenda', (shown) => tasks(pair.a).completeMany([shown], !shown.completed), { date: day, completed: false }],
    [
      "the day panel's bulk complete",
      (shown) => {
        const picked = [shown];
        return tasks(pair.a).completeMany(picked, !picked.every((task) => task.completed));
      },
      { date: day, completed: false },
    ],
  ])("keeps the other device's tags: %s", async (_name, gesture, expected) => {
    const { a, b } = pair;
    const created = await tasks(b).createTask(day, `周报 ${_name}`);
    await settle();

    // B changes the tags and completes the task; A, not synced since, completes it too, later.
    await tasks(b).updateTask(b.shownTask(created.id)!, { tags: ['B的标签'] });
    await tasks(b).completeMany([b.shownTask(created.id)!], true);
    await b.sync();
    const bStamp = b.shownTask(created.id)!.updated_at;
    while (Date.now() <= bStamp) await new Promise((r) => setTimeout(r, 1));
    await tasks(a).completeMany([a.shownTask(created.id)!], true);

    const window = whileReplyFiled(a, created.id, () => gesture(a.shownTask(created.id)!));
    await a.sync();
    // The gesture was made from A's own copy while the table held the server's.
    expect([window.seen?.shown.tags, window.seen?.stored.tags]).toEqual([[], ['B的标签']]);

    await settle();
    const server = await storedRecord(pair.server, pair.account.accessToken, 'tasks', created.id);
    expect(server).toMatchObject({ ...expected, tags: ['B的标签'] });
    for (const device of [a, b]) {
      expect(device.shownTask(created.id)).toMatchObject({ ...expected, tags: ['B的标签'] });
      expect(await device.m.db.getDatabase().tasks.get(created.id)).toEqual(server);
      expect(device.m.conflicts.useConflictStore.getState().list).toEqual([]);
      expect(await device.m.db.getDatabase().pending.count()).toBe(0);
    }
  });
});
