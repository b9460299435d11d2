// A deletion and the user's decision about it, played out by devices of one account against the
// real server: a deletion that arrives late or twice never undoes a record brought back since,
// a deletion conflict queues nothing until the user chooses, and "mine" over a copy another
// device deleted meanwhile never goes out as a deletion the user did not choose, nor, over a copy
// brought back meanwhile, takes or drops the changes made on its way back unasked; and a deletion
// or a value set again by a device that never saw it replaced stays a decision that the
// replacement pushed after it meets as a question. A device's own decisions: a push retried after
// its reply was lost, merged from the version the server stored for it, asks nothing about what
// another device changed since; a new decision equal to the device's own earlier one, with another
// device's version between, leaves a version of its own that a change made unaware of it meets.
import { afterAll, beforeAll, beforeEach, describe, expect, it } from 'vitest';
import { isTombstone, updatedAtOf, type EntityKind } from '../core/db/types';
import { DELETE_FIELD } from '../core/sync/merge';
import { createVerifiedAccount, type TestAccount } from './support/account';
import { openDevice, sendRaw, type Device, type OutgoingRequest } from './support/devices';
import { restoreFromLocalHistory, restoreFromServerHistory } from './support/restores';
import { startServer, type RunningServer } from './support/server';
import { storedRecord } from './support/serverRecords';

let server: RunningServer;
let account: TestAccount;
let a: Device;
let b: Device;
let c: Device;

const serverRecord = (wire: 'notes' | 'habits', id: string) => storedRecord(server, account.accessToken, wire, id);

const notes = (device: Device) => device.m.notes.useNoteStore.getState();
const habits = (device: Device) => device.m.habits.useHabitStore.getState();
const shownNote = (device: Device, id: string) => notes(device).notes.find((n) => n.id === id);
const shownHabit = (device: Device, id: string) => habits(device).habits.find((h) => h.id === id);
const conflictsOf = (device: Device) => device.m.conflicts.useConflictStore.getState().list;
const queued = (device: Device) => device.m.repository.getRepository().pendingRows();

/** Sends every request and keeps a copy of each push, to deliver again later. */
function keepingPushes(kept: OutgoingRequest[]) {
  return async (request: OutgoingRequest, send: () => Promise<unknown>) => {
    if (request.path === '/sync/push') kept.push(request);
    return send() as never;
  };
}

/** Every device syncs until none has anything queued. */
async function settle(): Promise<void> {
  for (let round = 0; round < 4; round++) for (const device of [a, b, c]) await device.sync();
}

/** A note every device holds in the same version. */
async function sharedNote(title: string): Promise<string> {
  await notes(a).create({ title, content: '' });
  const id = notes(a).notes.find((n) => n.title === title)!.id;
  await settle();
  for (const device of [b, c]) expect(shownNote(device, id)?.title).toBe(title);
  return id;
}

describe('a deletion never undoes a decision', () => {
  beforeAll(async () => {
    server = await startServer();
    account = await createVerifiedAccount(server);
    a = await openDevice(() => server, account);
    b = await openDevice(() => server, account);
    c = await openDevice(() => server, account);
  });

  afterAll(async () => {
    for (const device of [a, b, c]) device?.close();
    await server?.stop();
  });

  beforeEach(() => {
    for (const device of [a, b, c]) device.intercept = null;
  });

  it.each([
    ["the device's own history", restoreFromLocalHistory],
    ["the server's history", restoreFromServerHistory],
  ] as const)('a deletion delivered late and twice does not undo a restore from %s', async (_where, restore) => {
    const id = await sharedNote('留着');
    await notes(a).remove(id);
    const kept: OutgoingRequest[] = [];
    a.intercept = keepingPushes(kept);
    await a.sync();
    a.intercept = null;
    expect(kept).toHaveLength(1);
    expect(await restore(a, 'note' as EntityKind, id)).toBe(true);
    await a.sync();
    expect(isTombstone(await serverRecord('notes', id))).toBe(false);

    // The copy of the deletion still on the network arrives, and once more.
    for (let copy = 0; copy < 2; copy++) expect((await sendRaw(server.apiBase, kept[0])).status).toBe(200);
    await settle();

    expect(await serverRecord('notes', id)).toMatchObject({ title: '留着', deleted_at: null });
    for (const device of [a, b, c]) {
      expect(shownNote(device, id)?.title).toBe('留着');
      expect(conflictsOf(device)).toEqual([]);
    }
  });

  it.each([
    ['mine', false],
    ['theirs', true],
  ] as const)(
    'a habit deleted elsewhere while I checked in waits, queueing nothing, for my choice ("%s"), whatever the deletion request does later',
    async (choice, deletedInTheEnd) => {
      const created = await habits(a).create({ name: `跑步 ${choice}` });
      await settle();
      await habits(a).remove(created.id);
      const kept: OutgoingRequest[] = [];
      a.intercept = keepingPushes(kept);
      await a.sync();
      a.intercept = null;
      const deletion = await serverRecord('habits', created.id);
      expect(isTombstone(deletion)).toBe(true);

      await habits(b).toggle(created.id, '2026-12-01');
      await b.sync();
      const [entry] = conflictsOf(b);
      expect(entry.fields).toEqual([{ field: DELETE_FIELD, ours: '我修改了内容', theirs: '另一设备已删除' }]);
      // Nothing changed or queued on the device: it holds the server's deletion as it is.
      expect(await queued(b)).toEqual([]);
      expect(await b.m.db.getDatabase().habits.get(created.id)).toEqual(deletion);
      expect(await serverRecord('habits', created.id)).toEqual(deletion);

      await b.m.conflicts.useConflictStore.getState().resolve(entry.id, choice);
      await b.sync();
      await sendRaw(server.apiBase, kept[0]);
      await settle();

      const final = await serverRecord('habits', created.id);
      expect(isTombstone(final)).toBe(deletedInTheEnd);
      for (const device of [a, b, c]) {
        const shown = shownHabit(device, created.id);
        if (deletedInTheEnd) expect(shown).toBeUndefined();
        else expect(shown?.records).toEqual({ '2026-12-01': 1 });
        expect(conflictsOf(device)).toEqual([]);
      }
    },
  );

  it('a field question over a copy another device deleted meanwhile becomes a deletion question, never sent as one', async () => {
    const id = await sharedNote('周会');
    await notes(a).update(id, { title: 'A 的标题', content: '' });
    await a.sync();
    await notes(b).update(id, { title: 'B 的标题', content: '' });
    await b.sync();
    const [entry] = conflictsOf(b);
    expect(entry.fields).toEqual([{ field: 'title', ours: 'B 的标题', theirs: 'A 的标题' }]);
    await c.sync();
    await notes(c).remove(id);
    await c.sync();
    await b.sync();

    // The open question follows the copy stored: it now asks about the deletion.
    expect(await queued(b)).toEqual([]);
    const [asked] = conflictsOf(b);
    expect(asked.fields).toEqual([{ field: DELETE_FIELD, ours: '我修改了内容', theirs: '另一设备已删除' }]);
    expect([asked.ours.title, isTombstone(asked.ours)]).toEqual(['B 的标题', false]);

    await b.m.conflicts.useConflictStore.getState().resolve(asked.id, 'mine');
    await settle();
    expect(await serverRecord('notes', id)).toMatchObject({ title: 'B 的标题', deleted_at: null });
    for (const device of [a, b, c]) expect(shownNote(device, id)?.title).toBe('B 的标题');
  });

  // b's deletion question stays open while a brings the note back and changes its title (to
  // another title, or away and back): b's title was made knowing neither, so it is asked
  // against a's, never taken over it or dropped for it without a word.
  it.each([
    ['changed and set back', '又回来', ['改过', '又回来'], 'theirs'],
    ['changed', '回来了', ['改过'], 'mine'],
  ] as const)(
    'a deletion question after the note was brought back and its title %s elsewhere asks about the title',
    async (_how, title, titles, answer) => {
      const revivedTitle = titles[titles.length - 1];
      const id = await sharedNote(title);
      await notes(c).remove(id);
      await c.sync();
      await notes(b).update(id, { title: 'B 的标题', content: '' });
      await b.sync();
      const [entry] = conflictsOf(b);
      expect(entry.fields).toEqual([{ field: DELETE_FIELD, ours: '我修改了内容', theirs: '另一设备已删除' }]);
      await a.sync();
      expect(await restoreFromLocalHistory(a, 'note', id)).toBe(true);
      await a.sync();
      for (const title of titles) {
        await notes(a).update(id, { title, content: '' });
        await a.sync();
      }
      // b pulls all of it before it answers.
      await b.sync();
      expect(shownNote(b, id)?.title).toBe(revivedTitle);

      // The open question follows the copy brought back: it asks about the title.
      expect(await queued(b)).toEqual([]);
      const [asked] = conflictsOf(b);
      expect(asked?.fields).toEqual([{ field: 'title', ours: 'B 的标题', theirs: revivedTitle }]);
      await b.sync();
      expect(await serverRecord('notes', id)).toMatchObject({ title: revivedTitle, deleted_at: null });

      await b.m.conflicts.useConflictStore.getState().resolve(asked.id, answer);
      await settle();
      const chosen = answer === 'mine' ? 'B 的标题' : revivedTitle;
      expect(await serverRecord('notes', id)).toMatchObject({ title: chosen, deleted_at: null });
      for (const device of [a, b, c]) {
        expect(shownNote(device, id)?.title).toBe(chosen);
        expect(conflictsOf(device)).toEqual([]);
      }
    },
  );

  // Set again by a device that never saw it replaced: the server, already holding it, stores
  // nothing of it, so the replacement, made earlier but pushed later from the stored version,
  // is the last word — with no conflict, rightly. The sync fuzz's oracle names this order.
  it('a deletion of a note the server holds deleted, made unaware of a restore, stays a decision: the restore pushed after it meets it as a question', async () => {
    const id = await sharedNote('又删一次');
    await notes(b).remove(id);
    await b.sync();
    await c.sync();
    const tombstone = await serverRecord('notes', id);
    expect(await restoreFromLocalHistory(c, 'note', id)).toBe(true);
    // a never heard of the deletion nor of the restore.
    expect(shownNote(a, id)).toBeDefined();
    await notes(a).remove(id);
    await a.sync();
    // Stored again as a version of its own: still deleted, but later than the tombstone c restored from.
    const deletedAgain = await serverRecord('notes', id);
    expect(isTombstone(deletedAgain)).toBe(true);
    expect(updatedAtOf(deletedAgain)).toBeGreaterThan(updatedAtOf(tombstone));

    await c.sync();
    expect(await serverRecord('notes', id)).toEqual(deletedAgain);
    const [asked] = conflictsOf(c);
    expect(asked.fields.map((question) => question.field)).toEqual([DELETE_FIELD]);
    await c.m.conflicts.useConflictStore.getState().resolve(asked.id, 'mine');
    await settle();
    expect(await serverRecord('notes', id)).toMatchObject({ title: '又删一次', deleted_at: null });
    for (const device of [a, b, c]) {
      expect(shownNote(device, id)?.title).toBe('又删一次');
      expect(conflictsOf(device)).toEqual([]);
    }
  });

  it('a title set again by a device that never saw it replaced stays a decision: the replacement pushed after it meets it as a question', async () => {
    const id = await sharedNote('周一');
    await notes(a).update(id, { title: '周六', content: '' });
    await a.sync();
    await notes(a).update(id, { title: '周四', content: '' });
    const six = await serverRecord('notes', id);
    // c still shows the title a had before, and sets the one a has just replaced.
    expect(shownNote(c, id)?.title).toBe('周一');
    await notes(c).update(id, { title: '周六', content: '' });
    await c.sync();
    const setAgain = await serverRecord('notes', id);
    expect(setAgain).toMatchObject({ title: '周六' });
    expect(updatedAtOf(setAgain)).toBeGreaterThan(updatedAtOf(six));

    await a.sync();
    expect(await serverRecord('notes', id)).toEqual(setAgain);
    const [asked] = conflictsOf(a);
    expect(asked.fields).toEqual([{ field: 'title', ours: '周四', theirs: '周六' }]);
    await a.m.conflicts.useConflictStore.getState().resolve(asked.id, 'mine');
    await settle();
    expect(await serverRecord('notes', id)).toMatchObject({ title: '周四' });
    for (const device of [a, b, c]) {
      expect(shownNote(device, id)?.title).toBe('周四');
      expect(conflictsOf(device)).toEqual([]);
    }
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
    expect(await serverRecord('notes', id)).toMatchObject({ title: '周六' });

    // c pulls a's title and changes it, pushed once a has retried, merged and queued the merge again.
    await c.sync();
    expect(shownNote(c, id)?.title).toBe('周六');
    await notes(c).update(id, { title: '周日' });
    c.m.engine.cancelSyncTimers();
    await notes(a).update(id, { content: '带伞' });
    await a.sync();
    await c.sync();
    await settle();

    expect(await serverRecord('notes', id)).toMatchObject({ title: '周日', content: '带伞' });
    for (const device of [a, b, c]) {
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
    const trace = await serverRecord('notes', id);
    expect(isTombstone(trace)).toBe(true);
    // c brings the note back from b's trace, but is offline until a is done.
    await c.sync();
    expect(await restoreFromLocalHistory(c, 'note', id)).toBe(true);
    c.m.engine.cancelSyncTimers();
    // a, not synced since its deletion, brings the note back from its own history and deletes it again.
    expect(await restoreFromLocalHistory(a, 'note', id)).toBe(true);
    await notes(a).remove(id);
    await a.sync();
    const deletedAgain = await serverRecord('notes', id);
    expect(isTombstone(deletedAgain)).toBe(true);
    expect(updatedAtOf(deletedAgain)).toBeGreaterThan(updatedAtOf(trace));

    await c.sync();
    expect(await serverRecord('notes', id)).toEqual(deletedAgain);
    const [asked] = conflictsOf(c);
    expect(asked?.fields.map((question) => question.field)).toEqual([DELETE_FIELD]);
    await c.m.conflicts.useConflictStore.getState().resolve(asked.id, 'theirs');
    await settle();
    expect(isTombstone(await serverRecord('notes', id))).toBe(true);
    for (const device of [a, b, c]) {
      expect(shownNote(device, id)).toBeUndefined();
      expect(conflictsOf(device)).toEqual([]);
    }
  });
});
