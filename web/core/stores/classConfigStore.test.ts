import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { apiClient } from '../api/client';
import { fakeTransport, type Route, type SeenRequest } from '../api/testTransport';
import { getRepository } from '../db/repository';
import { resetLocalDatabase, slowAnswer } from '../db/testing';
import { logoutAndReset } from '../session/logout';
import { normalizeClassConfig } from '../db/normalize';
import { emptyClassConfig, useClassConfigStore } from './classConfigStore';
import { testClassConfig } from '../testing/records';

const originalAdapter = apiClient.defaults.adapter;
let seen: SeenRequest[];
function serve(route: Route) {
  const t = fakeTransport(route);
  seen = t.seen;
  apiClient.defaults.adapter = t.adapter;
}

const store = () => useClassConfigStore.getState();
/** The start of a session: the stored copy, then the server's as the first pull brings it. */
async function load(): Promise<boolean> {
  await store().hydrate('u1');
  return store().refresh();
}

beforeEach(async () => {
  await resetLocalDatabase();
  logoutAndReset();
  vi.useFakeTimers({ toFake: ['Date'] });
  vi.setSystemTime(5000);
});
afterEach(() => {
  apiClient.defaults.adapter = originalAdapter;
  vi.useRealTimers();
});

describe('loading the timetable configuration', () => {
  it('with nothing stored and no server copy gives the empty default', async () => {
    serve(() => ({ status: 200, data: { data: { class_config: null } } }));
    await load();
    expect(store().config).toEqual({ id: '', user_id: 'u1', term_start: '', term_weeks: 16, periods: [], updated_at: 0 });
    expect(seen).toMatchObject([{ method: 'GET', url: '/class-config' }]);
  });

  it('the server copy replaces the stored one whatever their stamps say', async () => {
    await getRepository().putClassConfig(testClassConfig({ updated_at: 9000 }));
    const theirs = testClassConfig({ term_weeks: 20, updated_at: 2000 });
    serve(() => ({ status: 200, data: { data: { class_config: theirs } } }));
    await load();
    expect(store().config).toEqual(theirs);
    expect(await getRepository().getClassConfig()).toEqual(theirs);
  });

  it('offline keeps the stored copy, with a usable period list, and says it fetched nothing', async () => {
    await getRepository().putClassConfig({ ...testClassConfig(), periods: 'broken' } as never);
    serve(() => 'network');
    expect(await load()).toBe(false);
    expect(store().config).toEqual(testClassConfig({ periods: [] }));
    serve(() => ({ status: 200, data: { data: { class_config: null } } }));
    expect(await store().refresh()).toBe(true);
  });

  it('reset forgets the configuration, also one still arriving', async () => {
    let answer!: () => void;
    serve(() => new Promise((resolve) => (answer = () => resolve({ status: 200, data: { data: { class_config: testClassConfig() } } }))));
    const hydrating = load();
    await vi.waitFor(() => expect(seen).toHaveLength(1));
    logoutAndReset();
    answer();
    await hydrating;
    expect(store().config).toBeNull();
  });
});

/** Hydrates the store with `held` as the server's copy. */
async function holding(held: ReturnType<typeof testClassConfig>) {
  serve(() => ({ status: 200, data: { data: { class_config: held } } }));
  await load();
}

const ok = (config: unknown) => ({ status: 200, data: { data: { class_config: config } } });
const refused = (config: unknown) => ({ status: 409, data: { message: '已被修改', data: { class_config: config } } });
const puts = () => seen.filter((r) => r.method === 'PUT').map((r) => r.body);

describe('following the stored configuration', () => {
  it('asks with the stamp of the copy it took: nothing back keeps it, a newer copy replaces it', async () => {
    const held = testClassConfig({ updated_at: 2000 });
    await holding(held);
    serve(() => ok(null));
    await store().refresh();
    expect(seen).toMatchObject([{ method: 'GET', url: '/class-config', params: { known: 2000 } }]);
    expect(store().config).toEqual(held);
    const newer = testClassConfig({ term_weeks: 22, updated_at: 3000 });
    serve(() => ok(newer));
    await store().refresh();
    expect(store().config).toEqual(newer);
    expect(await getRepository().getClassConfig()).toEqual(newer);
  });

  it('a reply older than a copy taken meanwhile is left', async () => {
    await holding(testClassConfig({ updated_at: 2000 }));
    let answer!: () => void;
    serve(() => new Promise((resolve) => (answer = () => resolve(ok(testClassConfig({ updated_at: 3000 }))))));
    const refreshing = store().refresh();
    await vi.waitFor(() => expect(seen).toHaveLength(1));
    serve(() => ok(testClassConfig({ term_weeks: 30, updated_at: 4000 })));
    await store().save(testClassConfig({ term_weeks: 30, updated_at: 2000 }));
    answer();
    await refreshing;
    expect(store().config).toMatchObject({ term_weeks: 30, updated_at: 4000 });
  });

  it('settings saved while the stored copy is read stay shown, also after the next look at the server', async () => {
    await getRepository().putClassConfig(testClassConfig({ updated_at: 1000 }));
    const slow = slowAnswer('getClassConfig');
    const hydrating = store().hydrate('u1');
    await slow.asked;
    const saved = testClassConfig({ term_weeks: 20, updated_at: 3000 });
    serve((req) => ok(req.method === 'PUT' ? saved : null));
    await store().save(testClassConfig({ term_weeks: 20 }));
    slow.release();
    await hydrating;
    slow.restore();
    expect(store().config).toEqual(saved);
    expect(await store().refresh()).toBe(true);
    expect(store().config).toEqual(saved);
  });

  it('asks nothing before it is hydrated', async () => {
    serve(() => ok(testClassConfig()));
    await store().refresh();
    expect(seen).toEqual([]);
    expect(store().config).toBeNull();
  });
});

describe('saving the timetable configuration', () => {
  it('sends the base stamp and keeps the server reply', async () => {
    const reply = testClassConfig({ term_weeks: 19, updated_at: 7000 });
    serve(() => ok(reply));
    const result = await store().save(testClassConfig({ term_weeks: 19 }));
    expect(result).toEqual({ conflict: false });
    expect(seen).toMatchObject([
      { method: 'PUT', url: '/class-config', body: { term_start: '2025-02-17', term_weeks: 19, periods: testClassConfig().periods, updated_at: 1000 } },
    ]);
    expect(Object.keys(seen[0].body as object)).toEqual(['term_start', 'term_weeks', 'periods', 'updated_at']);
    expect(store().config).toEqual(reply);
    expect(await getRepository().getClassConfig()).toEqual(reply);
  });

  it('without the version it opened, a stale base gives a conflict and the server copy', async () => {
    const theirs = testClassConfig({ term_weeks: 12, updated_at: 4000 });
    serve(() => refused(theirs));
    expect(await store().save(testClassConfig({ term_weeks: 19 }))).toEqual({ conflict: true, clashes: [] });
    expect(store().config).toEqual(theirs);
    expect(await getRepository().getClassConfig()).toEqual(theirs);
  });

  it('a 409 without a record reports the conflict and keeps the stored copy', async () => {
    const held = testClassConfig({ updated_at: 2000 });
    await holding(held);
    serve(() => ({ status: 409, data: { message: '已被修改' } }));
    expect(await store().save(testClassConfig({ term_weeks: 19, updated_at: 2000 }))).toEqual({ conflict: true, clashes: [] });
    expect(store().config).toEqual(held);
  });

  it.each<[string, Route]>([
    ['offline', () => 'network'],
    ['a server error', () => ({ status: 500, data: { message: '服务器错误' } })],
  ])('%s rejects and leaves the copy the server stored', async (_name, route) => {
    const held = testClassConfig({ updated_at: 2000 });
    await holding(held);
    serve(route);
    const opened = store().config!;
    await expect(store().save({ ...opened, term_weeks: 19 }, opened)).rejects.toThrow();
    expect(store().config).toEqual(held);
    expect(await getRepository().getClassConfig()).toEqual(held);
  });

  it("offline, an import's settings are kept and shown, stay kept across a start, and are sent once the connection is back", async () => {
    const held = testClassConfig({ updated_at: 2000 });
    await holding(held);
    serve(() => 'network');
    expect(await store().saveOrKeep({ ...held, term_weeks: 19, updated_at: 2000 })).toEqual({ conflict: false, kept: true });
    expect(store().config).toMatchObject({ term_weeks: 19 });
    // Still offline at the next start: kept, and shown.
    store().reset();
    await store().hydrate('u1');
    expect(store().config).toMatchObject({ term_weeks: 19 });
    const stored = testClassConfig({ term_weeks: 19, updated_at: 3000 });
    serve(() => ok(stored));
    await store().sendKept();
    expect(puts()).toMatchObject([{ term_weeks: 19, updated_at: 2000 }]);
    expect(store().config).toEqual(stored);
    // Sent once only.
    await store().sendKept();
    expect(puts()).toHaveLength(1);
  });

  it.each<[string, Route, string, string]>([
    ['holds newer settings', () => refused(testClassConfig({ term_start: '2027-02-22', updated_at: 4000 })), '云端已有更新的课表配置', '2027-02-22'],
    ['refuses them', () => ({ status: 400, data: { message: '学期周数需为 1 到 60 之间的整数' } }), '学期周数需为 1 到 60 之间的整数', '2025-02-17'],
  ])('settings kept offline that the server, once reached, %s are dropped and named, never silently', async (_name, route, reason, shown) => {
    const held = testClassConfig({ updated_at: 2000 });
    await holding(held);
    serve(() => 'network');
    await store().saveOrKeep({ ...held, term_start: '2026-09-07', updated_at: 2000 });
    expect(store().keptRefused).toBeNull();
    serve(route);
    await store().sendKept();
    expect(store().keptRefused).toBe(`离线保存的课表配置（学期起始 2026-09-07）未被云端接受：${reason}。未保存，已显示云端的设置`);
    expect(store().config?.term_start).toBe(shown);
    expect(await getRepository().getMeta('classConfigKept')).toBeNull();
    store().dismissKeptRefused();
    expect(store().keptRefused).toBeNull();
  });

  it.each<[string, (req: SeenRequest) => ReturnType<Route>]>([
    ['stores it', () => ok(testClassConfig({ term_weeks: 19, updated_at: 3000 }))],
    ['refuses it', () => ({ status: 400, data: { message: '学期周数需为 1 到 60 之间的整数' } })],
  ])('settings kept while an earlier kept save is sent stay kept and shown when the server %s', async (_name, answer) => {
    const held = testClassConfig({ updated_at: 2000 });
    await holding(held);
    serve(() => 'network');
    await store().saveOrKeep({ ...held, term_weeks: 19 });
    let release!: () => void;
    const released = new Promise<void>((resolve) => (release = resolve));
    // The earlier save's answer waits; the later one finds no connection.
    serve(async (req) => ((req.body as { term_weeks: number }).term_weeks === 19 ? (await released, answer(req)) : 'network'));
    const sending = store().sendKept();
    await vi.waitFor(() => expect(seen).toHaveLength(1));
    expect(await store().saveOrKeep({ ...held, term_weeks: 21 })).toEqual({ conflict: false, kept: true });
    release();
    await sending;
    expect(await getRepository().getMeta('classConfigKept')).toMatchObject({ edited: { term_weeks: 21 } });
    expect(store().config).toMatchObject({ term_weeks: 21 });
    expect(store().keptRefused).toBeNull();
  });

  it('a kept save refused shows the copy taken while the stored one was read, not the stored one', async () => {
    const held = testClassConfig({ updated_at: 2000 });
    await holding(held);
    serve(() => 'network');
    await store().saveOrKeep({ ...held, term_start: '2026-09-07' });
    serve(() => ({ status: 400, data: { message: '学期周数需为 1 到 60 之间的整数' } }));
    const slow = slowAnswer('getClassConfig');
    const sending = store().sendKept();
    await slow.asked;
    const newer = testClassConfig({ term_weeks: 22, updated_at: 3000 });
    serve(() => ok(newer));
    await store().refresh();
    slow.release();
    await sending;
    slow.restore();
    expect(store().config).toEqual(newer);
    expect(store().keptRefused).toContain('学期起始 2026-09-07');
  });

  it('saveOrKeep gives up like save where a server answered', async () => {
    const theirs = testClassConfig({ term_weeks: 12, updated_at: 4000 });
    serve(() => refused(theirs));
    expect(await store().saveOrKeep(testClassConfig({ term_weeks: 19 }))).toEqual({ conflict: true, clashes: [] });
    serve(() => ({ status: 500, data: { message: '服务器错误' } }));
    await expect(store().saveOrKeep(testClassConfig({ term_weeks: 19 }))).rejects.toThrow();
  });

  it('puts the settings changed since the version opened on the newest copy known', async () => {
    const opened = testClassConfig({ term_start: '', updated_at: 1000 });
    await holding(testClassConfig({ term_start: '2030-01-07', updated_at: 2000 }));
    serve(() => ok(testClassConfig({ term_start: '2030-01-07', term_weeks: 20, updated_at: 3000 })));
    expect(await store().save({ ...opened, term_weeks: 20 }, opened)).toEqual({ conflict: false });
    expect(puts()).toEqual([{ term_start: '2030-01-07', term_weeks: 20, periods: opened.periods, updated_at: 2000 }]);
    expect(store().config).toMatchObject({ term_start: '2030-01-07', term_weeks: 20, updated_at: 3000 });
  });

  it('after a refusal puts them on the copy it brought and saves again', async () => {
    const opened = testClassConfig({ updated_at: 1000 });
    await holding(opened);
    const newer = testClassConfig({ term_start: '2030-01-07', updated_at: 2000 });
    serve((request) => (request.body as { updated_at: number }).updated_at === 1000 ? refused(newer) : ok({ ...newer, term_weeks: 20, updated_at: 3000 }));
    expect(await store().save({ ...opened, term_weeks: 20 }, opened)).toEqual({ conflict: false });
    expect(puts()).toMatchObject([{ term_start: '2025-02-17', updated_at: 1000 }, { term_start: '2030-01-07', term_weeks: 20, updated_at: 2000 }]);
    expect(store().config).toMatchObject({ term_start: '2030-01-07', term_weeks: 20, updated_at: 3000 });
  });

  it.each([
    ['the newest copy known', true],
    ['the copy a refusal brought', false],
  ])('a setting both changed, found on %s, is a clash with both values and nothing is sent over it', async (_name, knownBefore) => {
    const opened = testClassConfig({ updated_at: 1000 });
    const theirs = testClassConfig({ term_weeks: 22, updated_at: 2000 });
    await holding(knownBefore ? theirs : opened);
    serve(() => refused(theirs));
    const result = await store().save({ ...opened, term_weeks: 20 }, opened);
    expect(result).toEqual({ conflict: true, clashes: [{ field: 'term_weeks', ours: 20, theirs: 22 }] });
    expect(puts()).toHaveLength(knownBefore ? 0 : 1);
    expect(store().config).toEqual(theirs);
  });

  it('a setting changed and set back to the value opened still clashes with another change of it', async () => {
    const opened = testClassConfig({ updated_at: 1000 });
    await holding(testClassConfig({ term_weeks: 22, updated_at: 2000 }));
    const result = await store().save(opened, opened, new Set(['term_weeks']));
    expect(result).toEqual({ conflict: true, clashes: [{ field: 'term_weeks', ours: 18, theirs: 22 }] });
  });

  it('nothing changed that the server does not hold already: nothing is sent', async () => {
    const opened = testClassConfig({ updated_at: 1000 });
    await holding(testClassConfig({ term_weeks: 22, updated_at: 2000 }));
    expect(await store().save(opened, opened)).toEqual({ conflict: false });
    expect(puts()).toEqual([]);
  });
});

describe('helpers', () => {
  it('builds the empty default and normalises records', () => {
    expect(emptyClassConfig()).toMatchObject({ user_id: '', term_weeks: 16, updated_at: 0 });
    expect(normalizeClassConfig(null)).toBeNull();
    expect(normalizeClassConfig(undefined)).toBeNull();
    expect(normalizeClassConfig({ ...testClassConfig(), periods: null })).toEqual(testClassConfig({ periods: [] }));
  });

  it('hands out a configuration of the wrong shapes with text periods in their places, a text term start and a number of weeks', () => {
    const sound = testClassConfig();
    expect(normalizeClassConfig(sound)).toEqual(sound);
    const stored = { ...sound, term_start: { y: 2025 }, term_weeks: 'x', periods: [null, { name: 5, start: [], end: '08:45' }, sound.periods[0]] };
    expect(normalizeClassConfig(stored)).toEqual({
      ...sound,
      term_start: '',
      term_weeks: 0,
      periods: [{ name: '', start: '', end: '' }, { name: '5', start: '', end: '08:45' }, sound.periods[0]],
    });
  });
});
