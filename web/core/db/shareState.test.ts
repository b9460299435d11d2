// Which shared workspaces the device may hold records of is one record in the local database:
// every write the repository makes refuses a task or countdown day of a workspace whose share
// ended, from the moment its purge is asked for (before it has awaited anything), in every tab and
// after a reload, and tells its caller; the purge leaves nothing of the workspace's tasks and
// countdown days in the tables, the queue, the history or the photos, and the member's own notes,
// habits and reminders filed under it stay, queue rows and all. The kinds a workspace governs are
// the server's.
import { readdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { afterEach, beforeEach, describe, expect, test } from 'vitest';
import { testAnniversary, testHabit, testNote, testReminder, testTask } from '../testing/records';
import { getDatabase } from './database';
import { EndedWorkspaceError, forgetEndedWorkspaces, WORKSPACE_KINDS } from './shareState';
import { PUSHED_META_KEY } from './pushMarks';
import { getRepository, type LocalRepository } from './repository';
import { resetLocalDatabase } from './testing';
import type { TaskRecord } from './types';

beforeEach(() => resetLocalDatabase());
afterEach(() => resetLocalDatabase());

const shared = testTask('shared', { content: '家庭聚餐', sub_account_id: 'family', updated_at: 10 });
const edited = { ...shared, content: '家庭聚餐改到周日', updated_at: 20 };
const mine = testTask('mine', { content: '写周报', updated_at: 10 });
const mineEdited = { ...mine, content: '写周报（定稿）', updated_at: 20 };

/** What the device holds of the shared task: its row, queue row and snapshots. */
async function heldOfShared() {
  const db = getDatabase();
  return {
    stored: await db.tasks.get('shared'),
    queued: await db.pending.get('task:shared'),
    history: (await getRepository().listSnapshots()).filter((row) => row.recordId === 'shared'),
  };
}

const nothing = { stored: undefined, queued: undefined, history: [] };

/** The shares of the workspaces end: a look at the share lists that no longer lists them. */
const endShares = (...ids: string[]) => getRepository().fileShareLook('me', { active: [], listed: ids });

/** A write road and how it is told: `refused` rejects with the error, `gone` resolves with no stored copy. */
type Road = [name: string, told: 'refused' | 'gone', write: (repo: LocalRepository) => Promise<unknown>];

const roads: Road[] = [
  ['a put of a version (a restore from the server)', 'refused', (repo) => repo.putTasks([mine, edited])],
  ['a put by kind', 'refused', (repo) => repo.putRecords('task', [edited])],
  ['a queue row', 'refused', (repo) => repo.enqueuePending('task', edited, shared)],
  ['queue rows of many', 'refused', (repo) => repo.enqueuePendingMany('task', [edited])],
  ['an edit (store action, restore from the local history)', 'refused', (repo) => repo.saveEdit('task', edited, shared)],
  ['a bulk edit (complete, delete, postpone, drag)', 'refused', (repo) => repo.saveEdits('task', [{ record: mineEdited, base: mine }, { record: edited, base: shared }])],
  [
    'an edit made on the stored copy (an answer)',
    'refused',
    (repo) => repo.saveEditGroups([{ entity: 'task', edits: [{ id: 'shared', make: () => edited }] }]).then(([group]) => {
      if (group.refused.length > 0) throw new EndedWorkspaceError('task', group.refused);
    }),
  ],
  [
    'an edit from the version an editor opened',
    'gone',
    (repo) => repo.saveEditGroups([{ entity: 'task', edits: [{ record: edited, opened: shared }] }]).then(([group]) => group.outcomes[0]),
  ],
];

describe('a write of a record of a workspace whose share ended', () => {
  test.each(roads)('%s, made while the purge runs, stores and queues nothing of it, and says so', async (_name, told, write) => {
    const repo = getRepository();
    await repo.putTasks([shared, mine]);
    await repo.saveEdit('task', { ...shared, content: '家庭聚餐（草稿）', updated_at: 15 }, shared);

    // Not awaited: the write is asked for before the purge has done anything in the database.
    const purge = endShares('family');
    const wrote = write(repo).then(
      (value) => ({ value, error: null }),
      (error: unknown) => ({ value: undefined, error }),
    );
    await purge;
    const { value, error } = await wrote;
    if (told === 'refused') {
      expect(error).toBeInstanceOf(EndedWorkspaceError);
      expect((error as EndedWorkspaceError).refused.map((record: unknown) => (record as TaskRecord).id)).toEqual(['shared']);
    } else {
      expect(error).toBeNull();
      expect(value).toEqual({ stored: undefined, question: null });
    }
    expect(await heldOfShared()).toEqual(nothing);
    // The other records of the same call are written.
    expect((await repo.allTasks()).map((task) => task.id)).toEqual(['mine']);
  });

  test('a version from the server (a pull or a push reply that left before the share ended) is not filed, and its queue row goes', async () => {
    const repo = getRepository();
    await repo.putTasks([shared]);
    const purge = endShares('family');
    await repo.enqueuePending('task', mine);
    await repo.applyServerVersions('task', [edited, mineEdited], (version) => ({ store: version, row: null }));
    await purge;
    expect(await heldOfShared()).toEqual(nothing);
    expect((await repo.allTasks()).map((task) => task.content)).toEqual(['写周报（定稿）']);
  });

  test('shared again, its records are written as any others', async () => {
    const repo = getRepository();
    await endShares('family');
    await repo.fileShareLook('me', { active: ['family'] });
    await repo.saveEdit('task', edited, null);
    expect((await heldOfShared()).stored?.content).toBe('家庭聚餐改到周日');
  });
});

describe('the purge of a workspace whose share ended', () => {
  test('takes its records, tombstones, queue rows, push marks, history and photos, and nothing else', async () => {
    const repo = getRepository();
    const db = getDatabase();
    const day = testAnniversary('day', { sub_account_id: 'family' });
    const otherDay = testAnniversary('other-day', { sub_account_id: 'friends' });
    await repo.putTasks([shared, mine, testTask('gone', { sub_account_id: 'family', deleted_at: 4 })]);
    await repo.putAnniversaries([day, otherDay]);
    await Promise.all([repo.putAnnImage('day', 'data:image/png;base64,AA'), repo.putAnnImage('other-day', 'data:image/png;base64,AA')]);
    await repo.saveEdit('task', edited, shared);
    await repo.saveEdit('task', mineEdited, mine);
    // A record moved out of the workspace keeps no snapshot of its time there.
    await repo.saveEdit('anniversary', { ...otherDay, sub_account_id: null, updated_at: 30 }, otherDay);
    await repo.takeFirstForPush(10);
    expect(Object.keys((await repo.getMeta<Record<string, number>>(PUSHED_META_KEY))!)).toContain('task:shared');

    await endShares('family', 'friends');

    expect(await heldOfShared()).toEqual(nothing);
    expect(await db.tasks.toCollection().primaryKeys()).toEqual(['mine']);
    expect(await db.anniversaries.toCollection().primaryKeys()).toEqual(['other-day']);
    expect(await db.annImages.toCollection().primaryKeys()).toEqual(['other-day']);
    expect((await repo.listSnapshots()).map((row) => row.recordId)).toEqual(['mine']);
    expect((await db.snapshots.toArray()).map((row) => row.recordId)).toEqual(['mine']);
    expect((await repo.pendingRows()).map((row) => row.key)).toEqual(['anniversary:other-day', 'task:mine']);
    expect(Object.keys((await repo.getMeta<Record<string, number>>(PUSHED_META_KEY)) ?? {})).not.toContain('task:shared');
  });
});

describe('the share state', () => {
  // The marks lived in one page's memory: a second tab, or the page after a reload, wrote the
  // purged task back for good.
  test('is one record every page reads: after a reload, a write of the ended workspace is still refused', async () => {
    const repo = getRepository();
    await repo.putTasks([shared]);
    await repo.fileShareLook('me', { active: ['family'], stamp: 'a' });
    await repo.fileShareLook('me', { active: [], stamp: 'b' });
    // What this page kept in memory is gone, as in another tab or after a reload.
    forgetEndedWorkspaces();
    await expect(repo.saveEdit('task', edited, shared)).rejects.toBeInstanceOf(EndedWorkspaceError);
    expect(await heldOfShared()).toEqual(nothing);
    expect(await repo.shareState('me')).toEqual({ shared: [], ended: ['family'], stamp: 'b', looks: 2, made: [] });
  });

  // A stamp is a digest of the lists: a share given and ended again brings an earlier one back. A
  // look made for no stamp (an invitation accepted here) that kept the older one let the device
  // take a later pull naming it for one it stood at, and keep the records of the share that ended.
  test('a look made for no stamp stands at none; a workspace shared again leaves the ended set', async () => {
    const repo = getRepository();
    await repo.fileShareLook('me', { active: ['family'], stamp: 'a' });
    await repo.fileShareLook('me', { active: [] });
    expect(await repo.shareState('me')).toMatchObject({ shared: [], ended: ['family'], stamp: null });
    await repo.fileShareLook('me', { active: ['family'], stamp: 'c' });
    expect(await repo.shareState('me')).toMatchObject({ shared: ['family'], ended: [], stamp: 'c' });
  });

  test('the shared set kept before the ended marks joined it is read as the shared set', async () => {
    const repo = getRepository();
    await repo.putTasks([shared]);
    await repo.setMeta('activeSharedWorkspaces:me', ['family']);
    await repo.fileShareLook('me', { active: [] });
    expect(await heldOfShared()).toEqual(nothing);
    expect(await repo.getMeta('activeSharedWorkspaces:me')).toBeNull();
  });

  // The purge took every queue row filed under the workspace and the guard refused every kind:
  // a note edited during the sync that ended the share was lost, and every later edit refused.
  test.each([
    ['note', testNote('own', { title: '我的笔记', sub_account_id: 'family' })],
    ['habit', testHabit('own', { name: '晨跑', sub_account_id: 'family' })],
    ['reminder', testReminder('own', { content: '交水费', sub_account_id: 'family' })],
  ] as const)('keeps a %s of the member filed under the ended workspace, its queue row, and its later edits', async (kind, record) => {
    const repo = getRepository();
    await repo.putRecords(kind, [record as never]);
    await repo.saveEdit(kind, { ...record, updated_at: 50 } as never, record as never);
    await endShares('family');
    expect((await repo.pendingRows()).map((row) => row.key)).toEqual([`${kind}:own`]);
    await repo.saveEdit(kind, { ...record, updated_at: 60 } as never, record as never);
    await repo.applyServerVersions(kind, [{ ...record, updated_at: 70 } as never], (version) => ({ store: version }));
    expect((await repo.storedRecord(kind, 'own'))?.updated_at).toBe(70);
  });
});

// The purge ended only the shares the device had seen active: a workspace it held records of
// without ever listing it (its first look failed, an older build) stayed for good.
describe('a look that names what the user may read', () => {
  const family = (id: string) => testTask(id, { sub_account_id: 'family' });
  const own = testTask('own', { sub_account_id: 'work' });
  const held = async () => (await getRepository().allTasks()).map((task) => task.id).sort();

  test.each([
    ['held, never listed', {}, ['mine', 'own'], ['family']],
    ['carried by the pull the look is made for, not yet held', { carried: ['trip'] }, ['mine', 'own'], ['family', 'trip']],
    ['unless the lists did not both come from the server', { readable: undefined }, ['family-a', 'family-b', 'mine', 'own'], []],
  ] as const)('ends every workspace it does not name: %s', async (_case, over, kept, ended) => {
    const repo = getRepository();
    await repo.putTasks([family('family-a'), family('family-b'), mine, own]);
    await repo.fileShareLook('me', { active: [], readable: ['work'], ...over });
    expect(await held()).toEqual(kept);
    expect((await repo.shareState('me')).ended.sort()).toEqual(ended);
  });

  test('spares a workspace made or accepted here since the last look, and one holding a record made here and not yet sent', async () => {
    const repo = getRepository();
    await repo.putTasks([family('family-a'), testTask('trip-a', { sub_account_id: 'trip' })]);
    await repo.saveEdit('task', testTask('new', { sub_account_id: 'deleted-elsewhere' }), null);
    await repo.noteWorkspaceMadeHere('me', 'family');
    await repo.fileShareLook('me', { active: [], readable: [] });
    expect(await held()).toEqual(['family-a', 'new']);
    // The next look knows nothing made here since: it ends what it may not read.
    await repo.fileShareLook('me', { active: [], readable: ['deleted-elsewhere'] });
    expect(await held()).toEqual(['new']);
  });

  // Two tabs look at once: the one filed second may rest on lists read before the first's.
  test('is not filed where another look was filed since it began', async () => {
    const repo = getRepository();
    await repo.putTasks([family('family-a')]);
    const { looks } = await repo.shareState('me');
    await repo.fileShareLook('me', { active: ['family'], readable: ['family'], stamp: 'newer', since: looks });
    expect(await repo.fileShareLook('me', { active: [], readable: [], stamp: 'older', since: looks })).toBeNull();
    expect(await held()).toEqual(['family-a']);
    expect(await repo.shareState('me')).toMatchObject({ shared: ['family'], stamp: 'newer', looks: looks + 1 });
  });
});

describe('the kinds a workspace governs', () => {
  const server = join(__dirname, '../../../server');
  const sources = ['sync', 'workspaces'].flatMap((dir) =>
    readdirSync(join(server, dir))
      .filter((file) => file.endsWith('.cpp'))
      .map((file) => [`${dir}/${file}`, readFileSync(join(server, dir, file), 'utf8')] as const),
  );

  test("are the server's: the kinds its is_shared_kind names", () => {
    const access = sources.find(([file]) => file === 'sync/access.cpp')![1];
    const body = access.match(/bool is_shared_kind\(std::string_view kind\) \{([^}]*)\}/)![1];
    expect([...body.matchAll(/kind == "(\w+)"/g)].map((m) => m[1])).toEqual([...WORKSPACE_KINDS]);
  });

  test("are the server's: every query that picks the kinds that follow a workspace names them", () => {
    const lists = sources.flatMap(([file, text]) => [...text.matchAll(/kind IN \(([^)]*)\)/g)].map((m) => [file, m[1]] as const));
    expect(lists.length).toBeGreaterThan(0);
    for (const [file, list] of lists) expect([file, [...list.matchAll(/'(\w+)'/g)].map((m) => m[1])]).toEqual([file, [...WORKSPACE_KINDS]]);
  });
});
