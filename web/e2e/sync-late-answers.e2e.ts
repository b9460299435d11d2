// An answer to a conflict given after the record changed elsewhere, played out by devices of one
// account against the real server: the open question follows the copy as it is stored, so a
// deletion chosen over a copy deleted and brought back meanwhile, or a value chosen over one a late
// push brought in meanwhile, is chosen over the copy the question shows, never turned into a
// revival nor dropped unasked.
import { afterAll, beforeAll, beforeEach, describe, expect, it } from 'vitest';
import { isTombstone } from '../core/db/types';
import { DELETE_FIELD, type MergeRecord } from '../core/sync/merge';
import { createVerifiedAccount, type TestAccount } from './support/account';
import { openDevice, type Device } from './support/devices';
import { restoreFromLocalHistory } from './support/restores';
import { startServer, type RunningServer } from './support/server';
import { storedRecord } from './support/serverRecords';

let server: RunningServer;
let account: TestAccount;
let a: Device;
let b: Device;
let c: Device;
let d: Device;
const all = () => [a, b, c, d];

const serverRecord = (wire: 'tasks' | 'notes', id: string) => storedRecord(server, account.accessToken, wire, id);

const tasks = (device: Device) => device.m.tasks.useTaskStore.getState();
const notes = (device: Device) => device.m.notes.useNoteStore.getState();
const shownNote = (device: Device, id: string) => notes(device).notes.find((n) => n.id === id);
const conflicts = (device: Device) => device.m.conflicts.useConflictStore;
const queued = (device: Device) => device.m.repository.getRepository().pendingRows();

/** Every device syncs until none has anything queued. */
async function settle(): Promise<void> {
  for (let round = 0; round < 4; round++) for (const device of all()) await device.sync();
}

describe('an answer given after the record changed elsewhere', () => {
  beforeAll(async () => {
    server = await startServer();
    account = await createVerifiedAccount(server);
    a = await openDevice(() => server, account);
    b = await openDevice(() => server, account);
    c = await openDevice(() => server, account);
    d = await openDevice(() => server, account);
    for (const device of all()) await tasks(device).fetchMonth(new Date(2026, 11, 1));
  });

  afterAll(async () => {
    for (const device of all()) device?.close();
    await server?.stop();
  });

  beforeEach(() => {
    for (const device of all()) device.intercept = null;
  });

  it.each([
    ['mine', true],
    ['theirs', false],
  ] as const)(
    'my deletion asked over a task deleted and brought back meanwhile is put against the copy brought back, and the answer ("%s") stands',
    async (second, deletedInTheEnd) => {
      await tasks(a).createTask('2026-12-07', `周报 ${second}`, { priority: 'low' });
      const id = tasks(a).tasksByDate['2026-12-07'].find((t) => t.content === `周报 ${second}`)!.id;
      await settle();

      await tasks(b).deleteMany([b.shownTask(id)!]);
      await tasks(c).updateTask(c.shownTask(id)!, { time: '09:30', priority: 'high' });
      await c.sync();
      await b.sync();
      const [entry] = conflicts(b).getState().list;
      expect(entry.fields).toEqual([{ field: DELETE_FIELD, ours: '我已删除', theirs: '另一设备修改了内容' }]);

      // While the question is open: d deletes the task and brings it back from its own history.
      await d.sync();
      await tasks(d).deleteMany([d.shownTask(id)!]);
      await d.sync();
      expect(await restoreFromLocalHistory(d, 'task', id)).toBe(true);
      await d.sync();
      await b.sync();
      expect(b.shownTask(id)).toMatchObject({ time: '09:30', priority: 'high' });

      // The open question is now put against the copy brought back (never a revival carrying b's
      // old values, nor a deletion of a copy b was never shown).
      const [asked] = conflicts(b).getState().list;
      expect(asked?.fields).toEqual([{ field: DELETE_FIELD, ours: '我已删除', theirs: '另一设备修改了内容' }]);
      expect(asked.merged).toEqual(await b.m.repository.getRepository().storedRecord('task', id));
      expect(await queued(b)).toEqual([]);

      await conflicts(b).getState().resolve(asked.id, second);
      await settle();
      const final = await serverRecord('tasks', id);
      expect(isTombstone(final)).toBe(deletedInTheEnd);
      if (!deletedInTheEnd) expect(final).toMatchObject({ time: '09:30', priority: 'high' });
      for (const device of all()) {
        if (deletedInTheEnd) expect(device.shownTask(id)).toBeUndefined();
        else expect(device.shownTask(id)).toMatchObject({ time: '09:30', priority: 'high' });
        expect(conflicts(device).getState().list).toEqual([]);
      }
    },
  );

  it('a field question after a late restore of another device brought other content shows that content, and "mine" sends no other field', async () => {
    await notes(a).create({ title: '周会记录', content: '初稿' });
    const id = notes(a).notes.find((n) => n.title === '周会记录')!.id;
    await settle();
    await notes(c).update(id, { title: '周会记录', content: 'C 的修改' });
    await c.sync();
    await b.sync();

    // b, offline, brings back the first draft from its own history; a, unaware of c's change,
    // changes the content too and is asked.
    b.intercept = async () => 'lost';
    const [draft] = (await b.m.repository.getRepository().listSnapshots({ entity: 'note', recordId: id })).filter(
      (s) => (s.snapshot as { content?: unknown }).content === '初稿',
    );
    await b.m.engine.useSyncStore.getState().restoreFromSnapshot('note', draft.snapshot as unknown as MergeRecord);
    await b.sync().catch(() => undefined);
    await notes(a).update(id, { title: '周会记录', content: 'A 的修改' });
    await a.sync();
    const [entry] = conflicts(a).getState().list;
    expect(entry.fields).toEqual([{ field: 'content', ours: 'A 的修改', theirs: 'C 的修改' }]);

    // b's restore reaches the server late, and a pulls it (twice) before answering.
    b.intercept = null;
    await b.sync();
    expect(await serverRecord('notes', id)).toMatchObject({ content: '初稿' });
    await a.sync();
    await a.sync();
    expect(shownNote(a, id)?.content).toBe('初稿');

    // The question now shows the content stored, not the one it was first asked with.
    const [asked] = conflicts(a).getState().list;
    expect(asked?.fields).toEqual([{ field: 'content', ours: 'A 的修改', theirs: '初稿' }]);
    expect(await queued(a)).toEqual([]);

    // Answered: a's content goes out, and nothing else of a's.
    await c.sync();
    await notes(c).update(id, { title: 'C 的标题', content: '初稿' });
    await c.sync();
    await a.sync();
    await conflicts(a).getState().resolve(asked.id, 'mine');
    await settle();
    expect(await serverRecord('notes', id)).toMatchObject({ title: 'C 的标题', content: 'A 的修改', deleted_at: null });
    for (const device of all()) {
      expect(shownNote(device, id)).toMatchObject({ title: 'C 的标题', content: 'A 的修改' });
      expect(conflicts(device).getState().list).toEqual([]);
    }
  });
});
