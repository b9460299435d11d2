import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { apiClient } from '../api/client';
import { fakeTransport, type SeenRequest } from '../api/testTransport';
import type { JoinedShare, OwnedShare } from '../api/workspaces';
import { getRepository } from '../db/repository';
import { resetLocalDatabase, slowAnswer } from '../db/testing';
import type { WorkspaceRecord } from '../db/types';
import { logoutAndReset } from '../session/logout';
import { EndedWorkspaceError } from '../db/shareState';
import type { TaskRecord } from '../db/types';
import { resetEngineForTests } from '../sync/engine';
import { useSyncStore } from './syncStore';
import { useAnniversaryStore } from './anniversaryStore';
import { useConflictStore } from './conflictStore';
import type { ConflictEntry } from '../sync/conflicts';
import { useTaskStore } from './taskStore';
import { logIn } from './testing';
import { inWorkspace, useWorkspaceStore } from './workspaceStore';
import { followShares } from '../sync/registry';
import { testAnniversary, testTask, testWorkspace } from '../testing/records';

// A scripted server: each list can be swapped or made to fail between calls.
interface Server {
  own: WorkspaceRecord[] | 'fail';
  owned: OwnedShare[];
  joined: JoinedShare[] | 'fail' | 'malformed';
  fail: Set<string>;
  /** The stamp each list names as read (none where absent). */
  stamps?: { own: string; shares: string };
  /** The workspaces the user may read, named beside the share lists (none where absent). */
  readable?: string[];
  /** GET "/shares" waits for it before it answers. */
  sharesHeld?: Promise<void>;
}
let server: Server;
let seen: SeenRequest[];
const originalAdapter = apiClient.defaults.adapter;

async function route(req: SeenRequest): Promise<{ status: number; data?: unknown } | 'network'> {
  const key = `${req.method} ${req.url}`;
  if (server.fail.has(key)) return { status: 500, data: { message: '服务器错误' } };
  if (key === 'GET /sub-accounts') {
    return server.own === 'fail' ? 'network' : { status: 200, data: { data: { sub_accounts: server.own, stamp: server.stamps?.own } } };
  }
  if (key === 'GET /shares') {
    await server.sharesHeld;
    if (server.joined === 'fail') return 'network';
    if (server.joined === 'malformed') return { status: 200, data: { data: { owned: server.owned } } };
    return { status: 200, data: { data: { owned: server.owned, joined: server.joined, stamp: server.stamps?.shares, readable_workspaces: server.readable } } };
  }
  if (key === 'POST /sub-accounts') {
    const body = req.body as { name: string; color: string };
    return { status: 200, data: { data: { sub_account: testWorkspace('w-new', { name: body.name, color: body.color }) } } };
  }
  return { status: 200, data: { data: null } };
}

function joined(workspaceId: string, status: 'active' | 'pending', over: Partial<JoinedShare> = {}): JoinedShare {
  return {
    id: `share-${workspaceId}`,
    workspace_id: workspaceId,
    owner_user_id: 'owner',
    workspace_name: `共享 ${workspaceId}`,
    workspace_color: '#f97316',
    owner_email: 'owner@example.com',
    status,
    created_at: 5,
    updated_at: 6,
    ...over,
  };
}

beforeEach(async () => {
  await resetLocalDatabase();
  resetEngineForTests();
  logoutAndReset();
  logIn('user-1');
  server = { own: [testWorkspace('w1'), testWorkspace('w2')], owned: [], joined: [], fail: new Set() };
  const t = fakeTransport(route);
  seen = t.seen;
  apiClient.defaults.adapter = t.adapter;
});

afterEach(() => {
  apiClient.defaults.adapter = originalAdapter;
});

const store = () => useWorkspaceStore.getState();
/** The start of a session: the stored selection and list, then the server's as the first pull brings them. */
async function load(): Promise<boolean> {
  await store().hydrate();
  return store().refresh();
}

describe('refreshing the workspace list', () => {
  it('lists own workspaces, then active shares with defaults; invitations stay apart', async () => {
    const owned: OwnedShare = { id: 'o1', workspace_id: 'w1', member_email: 'm@example.com', status: 'pending' };
    server.owned = [owned];
    server.joined = [
      joined('s1', 'active', { workspace_name: '', workspace_color: '' }),
      joined('s2', 'pending'),
      joined('s3', 'active', { workspace_name: undefined, workspace_color: undefined }),
    ];
    await store().refresh();

    expect(store().list).toEqual([
      testWorkspace('w1'),
      testWorkspace('w2'),
      { id: 's1', user_id: 'owner', name: '共享日历', color: '#0ea5e9', created_at: 5, updated_at: 6, shared_from: 'owner@example.com' },
      expect.objectContaining({ id: 's3', name: '共享日历', color: '#0ea5e9' }),
    ]);
    expect(store().pendingShares.map((s) => s.id)).toEqual(['share-s2']);
    expect(store().ownedShares).toEqual([owned]);
    // The local table keeps own workspaces only.
    expect((await getRepository().allSubAccounts()).map((w) => w.id).sort()).toEqual(['w1', 'w2']);
  });

  it('an accepted invitation enters the list once the server reports it active', async () => {
    server.joined = [joined('s2', 'pending')];
    await store().refresh();
    expect(store().list.map((w) => w.id)).toEqual(['w1', 'w2']);

    server.joined = [joined('s2', 'active')];
    await store().respondInvite('share-s2', true);
    expect(seen.map((r) => `${r.method} ${r.url}`)).toContain('POST /shares/share-s2/accept');
    expect(store().list.map((w) => w.id)).toEqual(['w1', 'w2', 's2']);
    expect(store().pendingShares).toEqual([]);

    await store().respondInvite('x/../y', false);
    expect(seen.at(-3)).toMatchObject({ method: 'POST', url: '/shares/x%2F..%2Fy/decline' });
  });

  it('falls back to the stored workspaces when the server is unreachable', async () => {
    await store().refresh();
    server.own = 'fail';
    server.joined = 'fail';
    await getRepository().putSubAccount(testWorkspace('w0', { created_at: 2000 }));
    await getRepository().putSubAccount(testWorkspace('w3', { created_at: 0 }));
    await store().refresh();
    expect(store().list.map((w) => w.id)).toEqual(['w3', 'w1', 'w2', 'w0']);
  });

  it.each([
    ['both lists come', [], true],
    ['GET "/sub-accounts" fails', ['own'], false],
    ['GET "/shares" fails', ['joined'], false],
    ['both fail', ['own', 'joined'], false],
  ] as const)('says whether it fetched both lists: %s', async (_case, failing, fetched) => {
    for (const list of failing) server[list] = 'fail';
    expect(await store().refresh()).toBe(fetched);
  });

  // One failed GET "/shares" used to drop the chosen shared workspace for good: the selection
  // became "all" and was stored, and no later refresh came while the lists did not change.
  it.each([
    ['a shared workspace, GET "/shares" failing', 's1', 'joined'],
    ['an own workspace not stored yet, GET "/sub-accounts" failing', 'w2', 'own'],
  ] as const)('the chosen workspace, %s, shows "all" until a refresh lists it again, its choice kept', async (_case, chosen, failing) => {
    server.joined = [joined('s1', 'active')];
    await store().refresh();
    await store().setCurrent(chosen);
    await getRepository().clearSubAccounts();
    const answer = server[failing];
    server[failing] = 'fail';
    expect(await store().refresh()).toBe(false);
    expect(store().currentId).toBe('all');
    expect(await getRepository().getMeta('currentSubAccountId')).toBe(chosen);

    (server as Record<typeof failing, unknown>)[failing] = answer;
    expect(await store().refresh()).toBe(true);
    expect(store().currentId).toBe(chosen);
    // A reload meanwhile starts from the choice too.
    logoutAndReset();
    await store().hydrate();
    expect(store().currentId).toBe(chosen);
  });

  it('with nothing stored and no server the list stays empty and "all" shows, the stored choice kept for the server\'s answer', async () => {
    server.own = 'fail';
    server.joined = 'fail';
    await getRepository().setMeta('currentSubAccountId', 'w9');
    await load();
    expect(store().list).toEqual([]);
    expect(store().currentId).toBe('all');
    expect(await getRepository().getMeta('currentSubAccountId')).toBe('w9');
    // Lists the server gave that lack it end the choice.
    server.own = [testWorkspace('w1')];
    server.joined = [];
    await store().refresh();
    expect(store().currentId).toBe('all');
    expect(await getRepository().getMeta('currentSubAccountId')).toBe('all');
  });

  it('hydrate restores the stored selection and list, then refreshes from the server', async () => {
    await getRepository().setMeta('currentSubAccountId', 'w2');
    await getRepository().putSubAccounts([testWorkspace('w2')]);
    server.joined = [joined('s1', 'active')];
    await load();
    expect(store().currentId).toBe('w2');
    expect(store().list.map((w) => w.id)).toEqual(['w1', 'w2', 's1']);
  });

  it('a refresh still under way when the user logs out changes nothing afterwards', async () => {
    const pending = store().refresh();
    logoutAndReset();
    await pending;
    expect(store().list).toEqual([]);
  });
});

describe('choosing while the stored selection loads', () => {
  it.each([
    ['another workspace', 'w1'],
    ['"all", the selection shown before the stored one came', 'all'],
  ])('the choice stands and is the one stored: %s', async (_case, pick) => {
    await getRepository().setMeta('currentSubAccountId', 'w2');
    await getRepository().putSubAccounts([testWorkspace('w1'), testWorkspace('w2')]);
    const slow = slowAnswer('getMeta');
    const hydrating = store().hydrate();
    await slow.asked;
    await store().setCurrent(pick);
    slow.release();
    await hydrating;
    slow.restore();
    expect(store().currentId).toBe(pick);
    expect(await store().refresh()).toBe(true);
    expect(store().currentId).toBe(pick);
    expect(await getRepository().getMeta('currentSubAccountId')).toBe(pick);
    logoutAndReset();
    await store().hydrate();
    expect(store().currentId).toBe(pick);
  });

  it('a workspace created and chosen while the stored list loads stays listed and chosen', async () => {
    await getRepository().setMeta('currentSubAccountId', 'w1');
    await getRepository().putSubAccounts([testWorkspace('w1')]);
    const slow = slowAnswer('allSubAccounts');
    const hydrating = store().hydrate();
    await slow.asked;
    const created = await store().create({ name: '旅行', color: '#f97316' });
    await store().setCurrent(created.id);
    slow.release();
    await hydrating;
    slow.restore();
    expect(store().list.map((w) => w.id)).toEqual(['w1', created.id]);
    expect(store().currentId).toBe(created.id);
  });
});

describe('selection and filtering', () => {
  it.each<[string | null | undefined, string, boolean]>([
    [null, 'all', true],
    ['w1', 'all', true],
    [undefined, 'all', true],
    ['w1', 'w1', true],
    ['w2', 'w1', false],
    [null, 'w1', false],
    [undefined, 'w1', false],
  ])('a record of %s under the selection %s shows: %s', (sub, current, shows) => {
    const record = sub === undefined ? {} : { sub_account_id: sub };
    expect(inWorkspace(record, current)).toBe(shows);
  });

  it('new records are stamped with the selected workspace', async () => {
    await store().setCurrent('w2');
    expect(await getRepository().getMeta('currentSubAccountId')).toBe('w2');
    const created = await useTaskStore.getState().createTask('2025-03-10', '在工作区里');
    expect(created.sub_account_id).toBe('w2');
    await store().setCurrent('all');
    expect((await useTaskStore.getState().createTask('2025-03-10', '主工作区')).sub_account_id).toBeNull();
  });
});

describe('creating and removing workspaces', () => {
  it('create appends after the shared ones and stores the new workspace', async () => {
    server.joined = [joined('s1', 'active')];
    await store().refresh();
    const created = await store().create({ name: '工作', color: '#6366f1' });
    expect(created).toMatchObject({ id: 'w-new', name: '工作', color: '#6366f1' });
    expect(store().list.map((w) => w.id)).toEqual(['w1', 'w2', 's1', 'w-new']);
    expect(seen.at(-1)).toMatchObject({ method: 'POST', url: '/sub-accounts', body: { name: '工作', color: '#6366f1' } });
    expect((await getRepository().allSubAccounts()).map((w) => w.id)).toContain('w-new');
  });

  it('removing the selected workspace resets the selection and keeps the other own ones stored', async () => {
    server.joined = [joined('s1', 'active')];
    await store().refresh();
    await store().setCurrent('w1');
    await store().remove('w1');
    expect(seen.at(-1)).toMatchObject({ method: 'DELETE', url: '/sub-accounts/w1' });
    expect(store().list.map((w) => w.id)).toEqual(['w2', 's1']);
    expect(store().currentId).toBe('all');
    expect(await getRepository().getMeta('currentSubAccountId')).toBe('all');
    expect((await getRepository().allSubAccounts()).map((w) => w.id)).toEqual(['w2']);
  });

  it.each([
    ['create', () => store().create({ name: 'x', color: '#000000' }), 'POST /sub-accounts'],
    ['remove', () => store().remove('w1'), 'DELETE /sub-accounts/w1'],
    ['invite', () => store().invite('w1', 'a@example.com'), 'POST /shares'],
    ['revoke', () => store().revoke('o1'), 'DELETE /shares/o1'],
    ['accept', () => store().respondInvite('j1', true), 'POST /shares/j1/accept'],
  ])('a failing %s rejects with the server reason and changes nothing', async (_name, act, failing) => {
    await store().setCurrent('w1');
    await store().refresh();
    const before = { ...store() };
    const requests = seen.length;
    server.fail.add(failing);
    await expect(act()).rejects.toMatchObject({ response: { data: { message: '服务器错误' } } });
    expect(seen.length).toBe(requests + 1);
    expect(store().list).toBe(before.list);
    expect(store().currentId).toBe('w1');
  });
});

describe('when a share ends', () => {
  async function seedSharedData() {
    const repo = getRepository();
    const tasks = [testTask('t-shared-a', { date: '2025-03-10', sub_account_id: 's1' }), testTask('t-shared-b', { date: '2025-03-11', sub_account_id: 's1' }), testTask('t-main', { date: '2025-03-11', sub_account_id: null }), testTask('t-own', { date: '2025-03-12', sub_account_id: 'w1' })];
    const anns = [testAnniversary('a-shared', { sub_account_id: 's1' }), testAnniversary('a-main', { sub_account_id: null })];
    await repo.putTasks(tasks);
    await repo.putAnniversaries(anns);
    useTaskStore.getState().applyRecords(tasks);
    useAnniversaryStore.getState().applyRecords(anns);
    await repo.enqueuePending('task', tasks[0]);
  }

  it('the next refresh purges its tasks and countdown days from the database and the stores', async () => {
    server.joined = [joined('s1', 'active')];
    await store().refresh();
    await seedSharedData();
    await store().setCurrent('s1');

    server.joined = [];
    await store().revoke('share-s1');

    const repo = getRepository();
    expect((await repo.allTasks()).map((t) => t.id).sort()).toEqual(['t-main', 't-own']);
    expect((await repo.allAnniversaries()).map((a) => a.id)).toEqual(['a-main']);
    const byDate = useTaskStore.getState().tasksByDate;
    expect(Object.keys(byDate).sort()).toEqual(['2025-03-11', '2025-03-12']);
    expect(byDate['2025-03-11'].map((t) => t.id)).toEqual(['t-main']);
    expect(useAnniversaryStore.getState().anniversaries.map((a) => a.id)).toEqual(['a-main']);
    // Outright delete: no tombstone written, no queue row or history left of them.
    expect(await repo.pendingRows()).toEqual([]);
    expect(await repo.listSnapshots()).toEqual([]);
    expect(store().currentId).toBe('all');
    expect(await repo.getMeta('currentSubAccountId')).toBe('all');
    expect(store().list.map((w) => w.id)).toEqual(['w1', 'w2']);
    // An editor still open on one of its records names why it went.
    expect(store().endedShares).toEqual(['s1']);
  });

  // The editor's save used to store the edit as a new record: the server refused it, and the
  // record stayed on the device for good, since the purge had already forgotten the share.
  it('an edit saved from an editor opened before the purge brings back neither the task nor the countdown day', async () => {
    server.joined = [joined('s1', 'active')];
    await store().refresh();
    await seedSharedData();
    const repo = getRepository();
    const task = (await repo.allTasks()).find((t) => t.id === 't-shared-b')!;
    const day = (await repo.allAnniversaries()).find((a) => a.id === 'a-shared')!;
    server.joined = [];
    await store().refresh();

    await useTaskStore.getState().editFrom(task, { content: '改到周日' });
    await useAnniversaryStore.getState().editFrom(day, { title: '改过的纪念日' });
    expect((await repo.allTasks()).map((t) => t.id).sort()).toEqual(['t-main', 't-own']);
    expect((await repo.allAnniversaries()).map((a) => a.id)).toEqual(['a-main']);
    expect(await repo.pendingRows()).toEqual([]);
    expect(await repo.listSnapshots()).toEqual([]);
    expect(Object.values(useTaskStore.getState().tasksByDate).flat().map((t) => t.id)).not.toContain('t-shared-b');
    expect(useAnniversaryStore.getState().anniversaries.map((a) => a.id)).toEqual(['a-main']);
  });

  // Each road a task takes to the database, from a copy held before the purge (a row still on the
  // screen, a snapshot in the history dialog): refused and said so, nothing stored, queued or shown.
  it.each([
    ['an edit', (task: TaskRecord) => useTaskStore.getState().updateTask(task, { content: '改到周日' })],
    ['a drag to another day', (task: TaskRecord) => useTaskStore.getState().moveTask(task, '2025-03-20')],
    ['a bulk complete (or a swipe)', (task: TaskRecord) => useTaskStore.getState().completeMany([task], true)],
    ['a bulk delete', (task: TaskRecord) => useTaskStore.getState().deleteMany([task])],
    ['a restore from the local history', (task: TaskRecord) => useSyncStore.getState().restoreFromSnapshot('task', task as never)],
    ['a restore from the server history', (task: TaskRecord) => useSyncStore.getState().applyRestoredFromServer('task', task as never)],
  ] as const)('%s of a task held from before the purge is refused, and leaves nothing of it', async (_road, write) => {
    server.joined = [joined('s1', 'active')];
    await store().refresh();
    await seedSharedData();
    const repo = getRepository();
    const task = (await repo.allTasks()).find((t) => t.id === 't-shared-b')!;
    server.joined = [];
    await store().refresh();

    await expect(write(task)).rejects.toBeInstanceOf(EndedWorkspaceError);
    expect((await repo.allTasks()).map((t) => t.id).sort()).toEqual(['t-main', 't-own']);
    expect(await repo.pendingRows()).toEqual([]);
    expect(await repo.listSnapshots()).toEqual([]);
    expect(Object.values(useTaskStore.getState().tasksByDate).flat().map((t) => t.id).sort()).toEqual(['t-main', 't-own']);
  });

  it.each(['fail', 'malformed'] as const)('a %s GET "/shares" purges nothing and a later answer still purges', async (failure) => {
    server.joined = [joined('s1', 'active')];
    await store().refresh();
    await seedSharedData();

    server.joined = failure;
    await store().refresh();
    expect((await getRepository().allTasks()).map((t) => t.id).sort()).toEqual(['t-main', 't-own', 't-shared-a', 't-shared-b']);
    expect(useAnniversaryStore.getState().anniversaries).toHaveLength(2);
    // The shared workspace is out of the list until the server answers again.
    expect(store().list.map((w) => w.id)).toEqual(['w1', 'w2']);

    server.joined = [];
    await store().refresh();
    expect((await getRepository().allTasks()).map((t) => t.id).sort()).toEqual(['t-main', 't-own']);
  });

  it('a share that is still active is never purged', async () => {
    server.joined = [joined('s1', 'active')];
    await store().refresh();
    await seedSharedData();
    await store().refresh();
    expect(await getRepository().allTasks()).toHaveLength(4);
    expect(useAnniversaryStore.getState().anniversaries).toHaveLength(2);
  });

  it('a share that ended while the page was closed is purged at the next start', async () => {
    server.joined = [joined('s1', 'active')];
    await store().refresh();
    await seedSharedData();
    // A restart: everything in memory is gone, the same user comes back.
    logoutAndReset();
    logIn('user-1');
    server.joined = [];
    await load();
    expect((await getRepository().allTasks()).map((t) => t.id).sort()).toEqual(['t-main', 't-own']);
    expect((await getRepository().allAnniversaries()).map((a) => a.id)).toEqual(['a-main']);
  });

  it('a share another page of this device ended first is taken off this one at the next refresh', async () => {
    server.joined = [joined('s1', 'active')];
    await store().refresh();
    await seedSharedData();
    // The other page's refresh wrote the share state: s1 no longer shared, ended.
    await getRepository().setMeta('shareState:user-1', { shared: [], ended: ['s1'], stamp: null });
    server.joined = [];
    await store().refresh();
    expect((await getRepository().allTasks()).map((t) => t.id).sort()).toEqual(['t-main', 't-own']);
    expect(Object.values(useTaskStore.getState().tasksByDate).flat().map((t) => t.id).sort()).toEqual(['t-main', 't-own']);
  });

  it("another account on this device purges nothing of the first one's shares", async () => {
    server.joined = [joined('s1', 'active')];
    await store().refresh();
    await seedSharedData();
    logoutAndReset();
    logIn('user-2');
    server.joined = [];
    await store().refresh();
    expect(await getRepository().allTasks()).toHaveLength(4);
  });
});

describe("following a pull's workspace stamp", () => {
  const fetches = () => seen.filter((r) => r.url === '/sub-accounts' || r.url === '/shares').length;
  const heldStamp = async () => (await getRepository().shareState('user-1')).stamp;

  it('fetches the lists once per stamp, again after a failed fetch or a stamp another tab filed; true once the share state stands at it', async () => {
    await store().hydrate();
    expect(await store().follow('w1')).toBe(true);
    expect([fetches(), await heldStamp()]).toEqual([2, 'w1']);
    expect(await store().follow('w1')).toBe(true);
    expect(fetches()).toBe(2);

    server.joined = 'fail';
    expect(await store().follow('w2')).toBe(false);
    expect([fetches(), await heldStamp()]).toEqual([4, 'w1']);
    server.joined = [];
    expect(await store().follow('w2')).toBe(true);
    expect([fetches(), await heldStamp()]).toEqual([6, 'w2']);

    // Another tab brought the share state up to date for a later stamp: this page's lists are behind it.
    await getRepository().fileShareLook('user-1', { active: [], stamp: 'w3' });
    expect(await store().follow('w3')).toBe(true);
    expect(fetches()).toBe(8);
    expect(await store().follow('w3')).toBe(true);
    expect(fetches()).toBe(8);
  });

  // The look was filed under the stamp its pull named, read before the lists: a share given again
  // and ended again brought that stamp back, and no pull looked again.
  it.each([
    ['both lists name the stamp they were read at: filed under it, and a pull naming it looks no more', { own: 'Y', shares: 'Y' }, 'Y', 'Y', 2],
    ['the lists name two stamps: filed under none, and the next pull looks again', { own: 'Y', shares: 'Z' }, null, 'Z', 4],
    ["a server that names none: filed under the pull's", undefined, 'X', 'X', 2],
  ] as const)('%s', async (_case, stamps, filed, next, fetched) => {
    server.stamps = stamps;
    expect(await store().follow('X')).toBe(true);
    expect(await heldStamp()).toBe(filed);
    expect(await store().follow(next)).toBe(true);
    expect(fetches()).toBe(fetched);
  });

  // The follower was registered by the page shell once the local data had loaded, and taken away
  // with it: a pull before then (a timer, the "online" event) was filed as if followed.
  it('hears every pull from its load on, and restores the stored selection and list before it looks', async () => {
    await getRepository().setMeta('currentSubAccountId', 'w2');
    expect(await followShares('s1')).toBe(true);
    expect(fetches()).toBe(2);
    expect(store().currentId).toBe('w2');
  });

  it('waits for its hydrate under way before it looks', async () => {
    const slow = slowAnswer('getMeta');
    const hydrating = store().hydrate();
    await slow.asked;
    const following = followShares('s1');
    for (let i = 0; i < 50; i++) await new Promise((resolve) => setImmediate(resolve));
    expect(fetches()).toBe(0);
    slow.release();
    await hydrating;
    slow.restore();
    expect(await following).toBe(true);
    expect(fetches()).toBe(2);
  });

  // A look whose lists were read before the workspace existed would take its new tasks away.
  it('a workspace created here while a look is under way keeps the tasks filed under it', async () => {
    let release!: () => void;
    server.sharesHeld = new Promise<void>((resolve) => (release = resolve));
    server.readable = ['w1', 'w2'];
    const looking = store().follow('X');
    await expect.poll(() => seen.some((r) => r.url === '/shares')).toBe(true);
    const created = await store().create({ name: '旅行', color: '#f97316' });
    await getRepository().putTasks([testTask('trip', { sub_account_id: created.id })]);
    release();
    expect(await looking).toBe(true);
    expect((await getRepository().allTasks()).map((t) => t.id)).toEqual(['trip']);
  });

  it('a server that names no stamp has the lists fetched until one fetch works', async () => {
    server.joined = 'fail';
    expect(await store().follow(null)).toBe(false);
    server.joined = [];
    expect(await store().follow(null)).toBe(true);
    expect(await store().follow(null)).toBe(true);
    expect(fetches()).toBe(4);
  });

  // The ended marks lived in this store and in one module's memory: another tab's purge, or a
  // reload, knew nothing of them.
  it('names the ended shares as the share state holds them, after a reload too', async () => {
    server.joined = [joined('s1', 'active')];
    await store().refresh();
    server.joined = [];
    await store().refresh();
    expect(store().endedShares).toEqual(['s1']);
    logoutAndReset();
    expect(store().endedShares).toEqual([]);
    logIn('user-1');
    await store().hydrate();
    expect(store().endedShares).toEqual(['s1']);
  });
});

// The question stayed open after the purge, and its answer could only be refused.
describe('open questions when a share ends', () => {
  const question = (entity: 'task' | 'note', id: string, workspace: string | null): ConflictEntry => {
    const record = { id, content: '原来的', title: '原来的', sub_account_id: workspace, updated_at: 1 };
    return {
      id: `${entity}:${id}`,
      entity,
      recordId: id,
      summary: '原来的',
      ours: { ...record, content: '我的' },
      theirs: record,
      merged: record,
      base: null,
      fields: [{ field: 'content', ours: '我的', theirs: '原来的' }],
    };
  };

  it("close where they ask about its tasks and countdown days; the member's own notes under it, and the rest, stay asked", async () => {
    server.joined = [joined('s1', 'active')];
    await store().refresh();
    const asked = [question('task', 't-shared', 's1'), question('note', 'n-own', 's1'), question('task', 't-main', null)];
    useConflictStore.setState({ list: asked });
    server.joined = [];
    await store().refresh();
    expect(useConflictStore.getState().list.map((e) => e.id)).toEqual(['note:n-own', 'task:t-main']);
  });
});
