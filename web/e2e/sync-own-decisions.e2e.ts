// A device's own decisions, played out by devices of one account against the real server: a push
// retried after its reply was lost, merged from the version the server stored for it, asks
// nothing about what another device changed since; and a new decision equal to the device's own
// earlier one, with another device's version between, leaves a version of its own that a change
// made unaware of it meets as a question.
import { afterAll, beforeAll, beforeEach, describe, expect, it } from 'vitest';
import { isTombstone, updatedAtOf } from '../core/db/types';
import { DELETE_FIELD } from '../core/sync/merge';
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
const all = () => [a, b, c];

const serverNote = (id: string) => storedRecord(server, account.accessToken, 'notes', id);
const notes = (device: Device) => device.m.notes.useNoteStore.getState();
const shownNote = (device: Device, id: string) => notes(device).notes.find((n) => n.id === id);
const conflictsOf = (device: Device) => device.m.conflicts.useConflictStore.getState().list;

/** Every device syncs until none has anything queued. */
async function settle(): Promise<void> {
  for (let round = 0; round < 4; round++) for (const device of all()) await device.sync();
}

/** A note every device holds in the same version. */
async function sharedNote(title: string): Promise<string> {
  await notes(a).create({ title, content: '' });
  const id = notes(a).notes.find((n) => n.title === title)!.id;
  await settle();
  for (const device of all()) expect(shownNote(device, id)?.title).toBe(title);
  return id;
}

describe("a device's own decisions", () => {
  beforeAll(async () => {
    server = await startServer();
    account = await createVerifiedAccount(server);
    a = await openDevice(() => server, account);
    b = await openDevice(() => server, account);
    c = await openDevice(() => server, account);
  });

  afterAll(async () => {
    for (const device of all()) device?.close();
    await server?.stop();
  });

  beforeEach(() => {
    for (const device of all()) device.intercept = null;
  });

  it('a push retried after its reply was lost asks nothing about a change made since from the version it stored', async () => {
    const id = await sharedNote('周五');
    await notes(a).update(id, { title: '周六' });
    // Stored, but the reply never comes back.
    a.intercept = async (request, send) => {
      if (request.path !== '/sync/push') return send();
      await send();
      return 'lost';
    };
    await expect(a.sync()).rejects.toThrow();
    a.m.engine.cancelSyncTimers();
    a.intercept = null;
    expect(await serverNote(id)).toMatchObject({ title: '周六' });

    // c pulls a's title and changes it, pushed once a has retried, merged and queued the merge again.
    await c.sync();
    expect(shownNote(c, id)?.title).toBe('周六');
    await notes(c).update(id, { title: '周日' });
    c.m.engine.cancelSyncTimers();
    await notes(a).update(id, { content: '带伞' });
    await a.sync();
    await c.sync();
    await settle();

    expect(await serverNote(id)).toMatchObject({ title: '周日', content: '带伞' });
    for (const device of all()) {
      expect(shownNote(device, id)).toMatchObject({ title: '周日', content: '带伞' });
      expect(conflictsOf(device)).toEqual([]);
    }
  });

  it('a deletion made again by the device that made the first, after another device deleted it too, meets a restore from that trace as a question', async () => {
    const id = await sharedNote('旧账');
    await notes(a).remove(id);
    await a.sync();
    // b never heard of a's deletion: its own leaves a trace.
    await notes(b).remove(id);
    await b.sync();
    const trace = await serverNote(id);
    expect(isTombstone(trace)).toBe(true);
    // c brings the note back from b's trace, but is offline until a is done.
    await c.sync();
    expect(await restoreFromLocalHistory(c, 'note', id)).toBe(true);
    c.m.engine.cancelSyncTimers();
    // a, not synced since its deletion, brings the note back from its own history and deletes it again.
    expect(await restoreFromLocalHistory(a, 'note', id)).toBe(true);
    await notes(a).remove(id);
    await a.sync();
    const deletedAgain = await serverNote(id);
    expect(isTombstone(deletedAgain)).toBe(true);
    expect(updatedAtOf(deletedAgain)).toBeGreaterThan(updatedAtOf(trace));

    await c.sync();
    expect(await serverNote(id)).toEqual(deletedAgain);
    const [asked] = conflictsOf(c);
    expect(asked?.fields.map((question) => question.field)).toEqual([DELETE_FIELD]);
    await c.m.conflicts.useConflictStore.getState().resolve(asked.id, 'theirs');
    await settle();
    expect(isTombstone(await serverNote(id))).toBe(true);
    for (const device of all()) {
      expect(shownNote(device, id)).toBeUndefined();
      expect(conflictsOf(device)).toEqual([]);
    }
  });
});
