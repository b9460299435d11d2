// An open conflict question while the record goes on changing, played out by devices of one
// account against the real server: a newer conflict of the record keeps what the open question
// still asks, an answer waiting behind an import meets a version pulled meanwhile as a question,
// and the question shows the server's value stored now, not the one it was first asked with.
import { afterAll, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { isTombstone } from '../core/db/types';
import { DELETE_FIELD } from '../core/sync/merge';
import { testTask } from '../core/testing/records';
import { createVerifiedAccount, type TestAccount } from './support/account';
import { openDevice, type Device } from './support/devices';
import { startServer, type RunningServer } from './support/server';
import { storedRecord } from './support/serverRecords';

let server: RunningServer;
let account: TestAccount;
let a: Device;
let b: Device;
let c: Device;
const all = () => [a, b, c];

const serverRecord = (wire: 'tasks' | 'notes', id: string) => storedRecord(server, account.accessToken, wire, id);
const tasks = (device: Device) => device.m.tasks.useTaskStore.getState();
const notes = (device: Device) => device.m.notes.useNoteStore.getState();
const shownNote = (device: Device, id: string) => notes(device).notes.find((n) => n.id === id)!;
const conflicts = (device: Device) => device.m.conflicts.useConflictStore;
/** The questions the device asks about one record: [field, mine, the server's] each. */
const questions = (device: Device, id: string) =>
  conflicts(device)
    .getState()
    .list.filter((e) => e.recordId === id)
    .map((e) => e.fields.map((q) => [q.field, q.ours, q.theirs]));

/** Every device syncs until none has anything queued. */
async function settle(): Promise<void> {
  for (let round = 0; round < 3; round++) for (const device of all()) await device.sync();
}

/** A note every device holds in the same version. */
async function sharedNote(title: string): Promise<string> {
  await notes(a).create({ title, content: '初稿' });
  const id = notes(a).notes.find((n) => n.title === title)!.id;
  await settle();
  return id;
}

async function editNote(device: Device, id: string, patch: { title?: string; content?: string }): Promise<void> {
  const held = shownNote(device, id);
  await notes(device).update(id, { title: patch.title ?? held.title, content: patch.content ?? held.content });
}

/**
 * Holds the device's write lane: a task created now waits in its commit until the returned
 * function lets it go, and every write handed over meanwhile waits behind it.
 */
async function holdWriteLane(device: Device): Promise<() => void> {
  const repo = device.m.repository.getRepository();
  const commit = repo.saveEditGroups.bind(repo);
  let letGo!: () => void;
  const held = new Promise<void>((r) => (letGo = r));
  let entered!: () => void;
  const holding = new Promise<void>((r) => (entered = r));
  const spy = vi.spyOn(repo, 'saveEditGroups').mockImplementation(async (groups) => {
    if (spy.mock.calls.length === 1) {
      entered();
      await held;
    }
    return commit(groups);
  });
  const created = tasks(device).createTask('2026-12-10', '占住写入');
  await holding;
  return () => {
    letGo();
    void created.finally(() => spy.mockRestore());
  };
}

describe('an open conflict question while its record goes on changing', () => {
  beforeAll(async () => {
    server = await startServer();
    account = await createVerifiedAccount(server);
    a = await openDevice(() => server, account);
    b = await openDevice(() => server, account);
    c = await openDevice(() => server, account);
    for (const device of all()) await tasks(device).fetchMonth(new Date(2026, 11, 1));
  });

  afterAll(async () => {
    for (const device of all()) device?.close();
    await server?.stop();
  });

  beforeEach(() => {
    vi.restoreAllMocks();
  });

  it('a newer conflict of the record keeps the field the open question asks, and "mine" then sends both', async () => {
    const id = await sharedNote('周会 1');
    await editNote(a, id, { content: 'A 的内容' });
    await editNote(c, id, { content: 'C 的内容' });
    await c.sync();
    await a.sync();
    expect(questions(a, id)).toEqual([[['content', 'A 的内容', 'C 的内容']]]);

    // While the question is open, a's title change meets b's on the server.
    await b.sync();
    await editNote(b, id, { title: 'B 的标题' });
    await b.sync();
    await editNote(a, id, { title: 'A 的标题' });
    await a.sync();
    expect(questions(a, id)).toEqual([
      [
        ['title', 'A 的标题', 'B 的标题'],
        ['content', 'A 的内容', 'C 的内容'],
      ],
    ]);

    await conflicts(a).getState().resolve(`note:${id}`, 'mine');
    await settle();
    expect(await serverRecord('notes', id)).toMatchObject({ title: 'A 的标题', content: 'A 的内容' });
    for (const device of all()) expect(shownNote(device, id)).toMatchObject({ title: 'A 的标题', content: 'A 的内容' });
  });

  it('a field asked again after "mine" survives the newer conflict the answer\'s own write meets', async () => {
    const id = await sharedNote('周会 2');
    await editNote(a, id, { title: 'A 的标题', content: 'A 的内容' });
    await editNote(c, id, { title: 'C 的标题', content: 'C 的内容' });
    await c.sync();
    await a.sync();
    expect(questions(a, id)).toEqual([
      [
        ['title', 'A 的标题', 'C 的标题'],
        ['content', 'A 的内容', 'C 的内容'],
      ],
    ]);

    // a answers while its write lane is busy; b's content is pulled before the answer is written.
    const release = await holdWriteLane(a);
    const answering = conflicts(a).getState().resolve(`note:${id}`, 'mine');
    await b.sync();
    await editNote(b, id, { content: 'B 的内容' });
    await b.sync();
    await a.m.engine.useSyncStore.getState().pull();
    release();
    await answering;
    // The title goes out; the content is asked again against b's.
    expect(questions(a, id)).toEqual([[['content', 'A 的内容', 'B 的内容']]]);

    // Meanwhile c changes the title again: a's title write meets it.
    await c.sync();
    await editNote(c, id, { title: 'C 的新标题' });
    await c.sync();
    await a.sync();
    expect(questions(a, id)).toEqual([
      [
        ['title', 'A 的标题', 'C 的新标题'],
        ['content', 'A 的内容', 'B 的内容'],
      ],
    ]);
    await conflicts(a).getState().resolve(`note:${id}`, 'mine');
    await settle();
    expect(await serverRecord('notes', id)).toMatchObject({ title: 'A 的标题', content: 'A 的内容' });
  });

  it('"mine" waiting behind an import meets the change a pull filed meanwhile as a question, never deleting it unasked', async () => {
    const created = await tasks(a).createTask('2026-12-08', '季度复盘', { priority: 'low' });
    await settle();
    await tasks(a).deleteMany([a.shownTask(created.id)!]);
    await tasks(c).updateTask(c.shownTask(created.id)!, { time: '09:30' });
    await c.sync();
    await a.sync();
    expect(questions(a, created.id)).toEqual([[[DELETE_FIELD, '我已删除', '另一设备修改了内容']]]);

    // An import holds a's write lane; the answer waits behind it.
    const repo = a.m.repository.getRepository();
    const commit = repo.saveEditGroups.bind(repo);
    let letGo!: () => void;
    const held = new Promise<void>((r) => (letGo = r));
    let importStarted!: () => void;
    const started = new Promise<void>((r) => (importStarted = r));
    vi.spyOn(repo, 'saveEditGroups').mockImplementation(async (groups) => {
      // The import's first batch (its edits carry their records).
      if (groups.some((g) => g.edits.some((e) => (e as { record?: { id: string } }).record?.id === 'import-0000'))) {
        importStarted();
        await held;
      }
      return commit(groups);
    });
    const imported = Array.from({ length: 2_000 }, (_, i) => ({ record: testTask(`import-${String(i).padStart(4, '0')}`, { date: '2026-12-09' }) as never }));
    const importing = a.m.engine.useSyncStore.getState().enqueueMany('task', imported);
    await started;
    const answering = conflicts(a).getState().resolve(`task:${created.id}`, 'mine');

    // Meanwhile c changes the task again, and a pulls that change.
    await tasks(c).updateTask(c.shownTask(created.id)!, { content: '季度复盘（改期）' });
    await c.sync();
    await a.m.engine.useSyncStore.getState().pull();
    letGo();
    await Promise.all([importing, answering]);

    expect(questions(a, created.id)).toEqual([[[DELETE_FIELD, '我已删除', '另一设备修改了内容']]]);
    await settle();
    const kept = await serverRecord('tasks', created.id);
    expect(isTombstone(kept)).toBe(false);
    expect(kept).toMatchObject({ content: '季度复盘（改期）', time: '09:30' });
    expect(a.shownTask(created.id)).toMatchObject({ content: '季度复盘（改期）', time: '09:30' });

    // Asked again over the copy it now shows, the deletion goes.
    await conflicts(a).getState().resolve(`task:${created.id}`, 'mine');
    await settle();
    expect(isTombstone(await serverRecord('tasks', created.id))).toBe(true);
    for (const device of all()) expect(device.shownTask(created.id)).toBeUndefined();
  });

  // a is asked about its title (and content) against b's; a then writes the title again and
  // syncs; b deletes the note. a's own later title settles the question on it, as a copy from the
  // server holding a's value would: never is a's first title written back over its later one.
  it.each([
    ['the title alone: it ends, and the deletion stands unasked', false],
    ['title and content: the deletion is asked, and "mine" keeps the later title', true],
  ])('a question about %s', async (_case, contentToo) => {
    const id = await sharedNote(`周会 ${contentToo ? 5 : 4}`);
    await editNote(a, id, { title: 'A1', ...(contentToo ? { content: 'A 的内容' } : {}) });
    await editNote(b, id, { title: 'B1', ...(contentToo ? { content: 'B 的内容' } : {}) });
    await b.sync();
    await a.sync();
    const contentAsked = contentToo ? [['content', 'A 的内容', 'B 的内容']] : [];
    expect(questions(a, id)).toEqual([[['title', 'A1', 'B1'], ...contentAsked]]);

    await editNote(a, id, { title: 'A2' });
    await a.sync();
    expect(await serverRecord('notes', id)).toMatchObject({ title: 'A2' });
    expect(questions(a, id)).toEqual(contentToo ? [contentAsked] : []);

    await b.sync();
    await notes(b).remove(id);
    await b.sync();
    await a.sync();
    if (!contentToo) {
      expect(questions(a, id)).toEqual([]);
      await settle();
      expect(isTombstone(await serverRecord('notes', id))).toBe(true);
      for (const device of all()) expect(notes(device).notes.some((n) => n.id === id)).toBe(false);
      return;
    }
    expect(questions(a, id)).toEqual([[[DELETE_FIELD, '我修改了内容', '另一设备已删除']]]);
    await conflicts(a).getState().resolve(`note:${id}`, 'mine');
    await settle();
    expect(await serverRecord('notes', id)).toMatchObject({ title: 'A2', content: 'A 的内容', deleted_at: null });
    for (const device of all()) {
      expect(shownNote(device, id)).toMatchObject({ title: 'A2', content: 'A 的内容' });
      expect(questions(device, id)).toEqual([]);
    }
  });

  it('the question shows the server\'s value stored now, and "保留（服务器版本）" keeps that one', async () => {
    const id = await sharedNote('周会 3');
    await editNote(a, id, { content: 'A 的内容' });
    await editNote(c, id, { content: 'C 的内容' });
    await c.sync();
    await a.sync();
    expect(questions(a, id)).toEqual([[['content', 'A 的内容', 'C 的内容']]]);

    await b.sync();
    await editNote(b, id, { title: 'B 的标题', content: 'B 的内容' });
    await b.sync();
    await a.sync();
    expect(questions(a, id)).toEqual([[['content', 'A 的内容', 'B 的内容']]]);
    expect(conflicts(a).getState().list.find((e) => e.recordId === id)?.summary).toBe('B 的标题');

    await conflicts(a).getState().resolve(`note:${id}`, 'theirs');
    await settle();
    expect(await serverRecord('notes', id)).toMatchObject({ title: 'B 的标题', content: 'B 的内容' });
    for (const device of all()) expect(shownNote(device, id)).toMatchObject({ title: 'B 的标题', content: 'B 的内容' });
    expect(all().map((device) => questions(device, id))).toEqual([[], [], []]);
  });
});
