import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { apiClient } from '../api/client';
import { fakeTransport, type Route, type SeenRequest } from '../api/testTransport';
import { getRepository } from '../db/repository';
import { resetLocalDatabase } from '../db/testing';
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
    await store().hydrate('u1');
    expect(store().config).toEqual({ id: '', user_id: 'u1', term_start: '', term_weeks: 16, periods: [], updated_at: 0 });
    expect(seen).toMatchObject([{ method: 'GET', url: '/class-config' }]);
  });

  it('the server copy replaces the stored one whatever their stamps say', async () => {
    await getRepository().putClassConfig(testClassConfig({ updated_at: 9000 }));
    const theirs = testClassConfig({ term_weeks: 20, updated_at: 2000 });
    serve(() => ({ status: 200, data: { data: { class_config: theirs } } }));
    await store().hydrate('u1');
    expect(store().config).toEqual(theirs);
    expect(await getRepository().getClassConfig()).toEqual(theirs);
  });

  it('offline keeps the stored copy, with a usable period list', async () => {
    await getRepository().putClassConfig({ ...testClassConfig(), periods: 'broken' } as never);
    serve(() => 'network');
    await store().hydrate('u1');
    expect(store().config).toEqual(testClassConfig({ periods: [] }));
  });

  it('reset forgets the configuration, also one still arriving', async () => {
    let answer!: () => void;
    serve(() => new Promise((resolve) => (answer = () => resolve({ status: 200, data: { data: { class_config: testClassConfig() } } }))));
    const hydrating = store().hydrate('u1');
    await vi.waitFor(() => expect(seen).toHaveLength(1));
    logoutAndReset();
    answer();
    await hydrating;
    expect(store().config).toBeNull();
  });
});

describe('saving the timetable configuration', () => {
  it('sends the base stamp and keeps the server reply', async () => {
    const reply = testClassConfig({ term_weeks: 19, updated_at: 7000 });
    serve(() => ({ status: 200, data: { data: { class_config: reply } } }));
    const result = await store().save(testClassConfig({ term_weeks: 19 }));
    expect(result).toEqual({ conflict: false });
    expect(seen).toMatchObject([
      { method: 'PUT', url: '/class-config', body: { term_start: '2025-02-17', term_weeks: 19, periods: testClassConfig().periods, updated_at: 1000 } },
    ]);
    expect(Object.keys(seen[0].body as object)).toEqual(['term_start', 'term_weeks', 'periods', 'updated_at']);
    expect(store().config).toEqual(reply);
    expect(await getRepository().getClassConfig()).toEqual(reply);
  });

  it('a stale base gives a conflict and the server copy', async () => {
    const theirs = testClassConfig({ term_weeks: 12, updated_at: 4000 });
    serve(() => ({ status: 409, data: { message: '已被修改', data: { class_config: theirs } } }));
    expect(await store().save(testClassConfig({ term_weeks: 19 }))).toEqual({ conflict: true });
    expect(store().config).toEqual(theirs);
    expect(await getRepository().getClassConfig()).toEqual(theirs);
  });

  it('a 409 without a record keeps the local edit and still reports the conflict', async () => {
    serve(() => ({ status: 409, data: { message: '已被修改' } }));
    expect(await store().save(testClassConfig({ term_weeks: 19 }))).toEqual({ conflict: true });
    expect(store().config).toEqual(testClassConfig({ term_weeks: 19, updated_at: 5000 }));
  });

  it.each<[string, Route]>([
    ['offline', () => 'network'],
    ['a server error', () => ({ status: 500, data: { message: '服务器错误' } })],
  ])('%s rejects and keeps the edit locally', async (_name, route) => {
    serve(route);
    await expect(store().save(testClassConfig({ term_weeks: 19 }))).rejects.toThrow();
    const local = testClassConfig({ term_weeks: 19, updated_at: 5000 });
    expect(store().config).toEqual(local);
    expect(await getRepository().getClassConfig()).toEqual(local);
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
