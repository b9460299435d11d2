import { act, cleanup, render } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { logIn, logOut, recordStartup, restoreStores, scriptServer, type StartupSteps } from './testing';

// The start-up load and the daily postponing run are recorded start-up steps (see recordStartup).
vi.mock('../core/hydrate/hydrate');
vi.mock('../core/stores/autoPostpone');

vi.mock('../core/stores/syncStore', async (importOriginal) => {
  const original = await importOriginal<typeof import('../core/stores/syncStore')>();
  return {
    ...original,
    ensureSnapshotSubscription: vi.fn(),
  };
});

import { useClassConfigStore } from '../core/stores/classConfigStore';
import { ensureSnapshotSubscription, useSyncStore } from '../core/stores/syncStore';
import { SyncLoop } from './SyncLoop';

/** Lets promise chains run without moving the clock. */
async function settle(): Promise<void> {
  await act(async () => {
    await vi.advanceTimersByTimeAsync(0);
  });
}

async function advance(ms: number): Promise<void> {
  await act(async () => {
    await vi.advanceTimersByTimeAsync(ms);
  });
}

function syncCount(steps: StartupSteps): number {
  return steps.sync.mock.calls.length;
}

describe('SyncLoop', () => {
  let steps: StartupSteps;

  beforeEach(() => {
    vi.useFakeTimers();
    vi.mocked(ensureSnapshotSubscription).mockReset();
    steps = recordStartup();
  });

  afterEach(() => {
    cleanup();
    restoreStores();
    vi.useRealTimers();
  });

  it('subscribes, hydrates the user, and only then starts sync, postponing, workspaces and timetable together', async () => {
    scriptServer(() => 'network');
    logIn('user-1');
    let finishHydrate!: () => void;
    steps.hydrate.mockImplementation(
      () =>
        new Promise<void>((resolve) => {
          steps.log.push('hydrate');
          finishHydrate = resolve;
        }),
    );
    // The subscription goes into the same log, so its place in the order shows.
    vi.mocked(ensureSnapshotSubscription).mockImplementation(() => {
      steps.log.push('subscribe');
    });

    render(<SyncLoop />);
    await settle();
    expect(steps.log).toEqual(['subscribe', 'hydrate']);
    expect(steps.hydrate).toHaveBeenCalledWith('user-1');

    finishHydrate();
    await settle();
    expect(steps.log.slice(0, 2)).toEqual(['subscribe', 'hydrate']);
    expect(new Set(steps.log.slice(2))).toEqual(new Set(['sync', 'autoPostpone', 'workspaces', 'classConfig']));
    expect(steps.log).toHaveLength(6);
    expect(steps.autoPostpone.mock.calls[0][0]).toBeInstanceOf(Date);
    expect(steps.classConfig).toHaveBeenCalledWith('user-1');
  });

  it('starts the four steps after a failed hydrate too, and a failing step stops none of the others', async () => {
    scriptServer(() => 'network');
    logIn('user-1');
    steps.hydrate.mockRejectedValue(new Error('disk gone'));
    steps.sync.mockRejectedValue(new Error('offline'));
    steps.autoPostpone.mockImplementation(() => {
      throw new Error('thrown before any promise');
    });

    render(<SyncLoop />);
    await settle();
    expect(steps.sync).toHaveBeenCalledTimes(1);
    expect(steps.autoPostpone).toHaveBeenCalledTimes(1);
    expect(steps.workspaces).toHaveBeenCalledTimes(1);
    expect(steps.classConfig).toHaveBeenCalledTimes(1);
  });

  it('logged out it only subscribes: no hydrate, no sync, no timer', async () => {
    scriptServer(() => 'network');
    logOut();
    render(<SyncLoop />);
    await advance(60_000);
    expect(ensureSnapshotSubscription).toHaveBeenCalledTimes(1);
    expect(steps.hydrate).not.toHaveBeenCalled();
    expect(steps.sync).not.toHaveBeenCalled();
  });

  it('polls every 10 s while the public settings are unreachable', async () => {
    const seen = scriptServer(() => 'network');
    logIn();
    render(<SyncLoop />);
    await settle();
    expect(seen.map((r) => r.url)).toEqual(['/settings/public']);
    const afterStart = syncCount(steps);

    await advance(9_999);
    expect(syncCount(steps)).toBe(afterStart);
    await advance(1);
    expect(syncCount(steps)).toBe(afterStart + 1);
    await advance(20_000);
    expect(syncCount(steps)).toBe(afterStart + 3);
    // The settings are asked for once per page, not again on every tick.
    expect(seen).toHaveLength(1);
  });

  it.each([
    ['a published 30 s', 30_000, { sync_interval_seconds: 30 }],
    ['no interval in the reply', 10_000, { other: 5 }],
    ['a zero interval', 10_000, { sync_interval_seconds: 0 }],
    ['a text interval', 10_000, { sync_interval_seconds: '30' }],
  ])('with %s the poll runs every %i ms', async (_label, expectedMs, data) => {
    scriptServer((request) => (request.url === '/settings/public' ? { status: 200, data: { data } } : 'network'));
    logIn();
    render(<SyncLoop />);
    await settle();
    const afterStart = syncCount(steps);
    await advance(expectedMs - 1);
    expect(syncCount(steps)).toBe(afterStart);
    await advance(1);
    expect(syncCount(steps)).toBe(afterStart + 1);
  });

  it('times the first poll one full interval after the settings arrive', async () => {
    let answer!: (value: { status: number; data: unknown }) => void;
    scriptServer(() => new Promise((resolve) => (answer = resolve)));
    logIn();
    render(<SyncLoop />);
    await settle();
    const afterStart = syncCount(steps);
    await advance(6_000);
    answer({ status: 200, data: { data: { sync_interval_seconds: 30 } } });
    await settle();
    // The 10 s timer was replaced, so nothing at the 10 s mark.
    await advance(4_000);
    expect(syncCount(steps)).toBe(afterStart);
    await advance(26_000 - 1);
    expect(syncCount(steps)).toBe(afterStart);
    await advance(1);
    expect(syncCount(steps)).toBe(afterStart + 1);
  });

  it('stops polling at log out and starts over for the next login', async () => {
    scriptServer(() => 'network');
    logIn('user-1');
    render(<SyncLoop />);
    await settle();
    await advance(10_000);
    const beforeLogout = syncCount(steps);

    act(() => logOut());
    await advance(60_000);
    expect(syncCount(steps)).toBe(beforeLogout);

    act(() => logIn('user-2'));
    await settle();
    expect(steps.hydrate).toHaveBeenLastCalledWith('user-2');
    expect(steps.classConfig).toHaveBeenLastCalledWith('user-2');
    const afterLogin = syncCount(steps);
    expect(afterLogin).toBe(beforeLogout + 1);
    await advance(10_000);
    expect(syncCount(steps)).toBe(afterLogin + 1);
  });

  it('a log out while hydrating starts none of the follow-up steps', async () => {
    scriptServer(() => 'network');
    logIn('user-1');
    let finishHydrate!: () => void;
    steps.hydrate.mockImplementation(() => new Promise<void>((resolve) => (finishHydrate = resolve)));
    render(<SyncLoop />);
    await settle();
    act(() => logOut());
    finishHydrate();
    await advance(30_000);
    expect(steps.sync).not.toHaveBeenCalled();
    expect(steps.autoPostpone).not.toHaveBeenCalled();
    expect(steps.workspaces).not.toHaveBeenCalled();
    expect(steps.classConfig).not.toHaveBeenCalled();
  });

  it('stops its timer when unmounted', async () => {
    scriptServer(() => 'network');
    logIn();
    const view = render(<SyncLoop />);
    await settle();
    const afterStart = syncCount(steps);
    view.unmount();
    await advance(60_000);
    expect(syncCount(steps)).toBe(afterStart);
  });

  // The lists used to be fetched twice at load (by the start-up and again by the first pull), and a
  // failed fetch counted its stamp as seen, so the list stayed stale while the stamp stood. A pull
  // filed in part (its cursor held for a share state left behind) named no stamps to the lists:
  // another device's timetable settings stopped arriving, and kept ones were not sent.
  it('fetches the timetable settings only as the pulls name unseen stamps, once at load, again after a failure, after a pull filed in part too; until log out', async () => {
    scriptServer(() => 'network');
    logIn('user-1');
    let configWorks = true;
    const config = vi.fn(async () => configWorks);
    const sendKept = vi.fn(async () => {});
    useClassConfigStore.setState({ refresh: config, sendKept });
    render(<SyncLoop />);
    await settle();
    const pulled = async (at: number | null, lists: string | null, classConfig: number | null) => {
      const stamps = { listStamps: { workspaces: lists, class_config: classConfig } };
      act(() => useSyncStore.setState(at === null ? stamps : { lastSyncAt: at, ...stamps }));
      await settle();
    };
    const asked = () => config.mock.calls.length;
    // Nothing before the first pull: the stored copies show meanwhile.
    expect(asked()).toBe(0);
    await pulled(5000, 'w1', 10);
    expect(asked()).toBe(1);
    for (const at of [6000, 7000, 8000]) await pulled(at, 'w1', 10);
    await pulled(9000, 'w2', 10);
    expect(asked()).toBe(1);
    configWorks = false;
    await pulled(10000, 'w2', 11);
    await pulled(10500, 'w2', 11);
    configWorks = true;
    await pulled(10800, 'w2', 11);
    await pulled(10900, 'w2', 11);
    expect(asked()).toBe(4);
    // Filed in part: the cursor stays, the stamps are handed on all the same.
    await pulled(null, 'w2', 12);
    expect(asked()).toBe(5);
    expect(sendKept).toHaveBeenCalledTimes(10);
    // A server that names no stamps: the configuration at every pull, as before.
    await pulled(11000, null, null);
    await pulled(12000, null, null);
    expect(asked()).toBe(7);
    act(() => logOut());
    await settle();
    await pulled(13000, 'w3', 13);
    expect(asked()).toBe(7);
  });

  it('asks for the public settings again after a pull when they were unreachable, and no more once they came', async () => {
    let reachable = false;
    const seen = scriptServer((request) =>
      request.url === '/settings/public' && reachable ? { status: 200, data: { data: { sync_interval_seconds: 30 } } } : 'network',
    );
    logIn();
    render(<SyncLoop />);
    await settle();
    const pulled = async (at: number) => {
      act(() => useSyncStore.setState({ lastSyncAt: at, listStamps: { workspaces: 'w1', class_config: 1 } }));
      await settle();
    };
    await pulled(5000);
    reachable = true;
    await pulled(6000);
    await pulled(7000);
    expect(seen.filter((r) => r.url === '/settings/public')).toHaveLength(3);
    const afterSettings = syncCount(steps);
    await advance(30_000);
    expect(syncCount(steps)).toBe(afterSettings + 1);
  });
});
