import { describe, expect, it } from 'vitest';
import { followLists, type ListName } from './listStamps';
import type { ListStamps } from './protocol';

const stamps = (workspaces: string | null, config: number | null): ListStamps => ({ workspaces, class_config: config });

/** A follower over fetches the test answers one by one: each call waits for `answer`. */
function rig() {
  const calls: ListName[] = [];
  const open = new Map<ListName, (worked: boolean | Error) => void>();
  const fetchOf = (name: ListName) => () => {
    calls.push(name);
    return new Promise<boolean>((resolve, reject) => {
      open.set(name, (worked) => (worked instanceof Error ? reject(worked) : resolve(worked)));
    });
  };
  const follower = followLists({ workspaces: fetchOf('workspaces'), classConfig: fetchOf('classConfig') });
  const answer = async (name: ListName, worked: boolean | Error) => {
    const settle = open.get(name);
    expect(settle, `a fetch of ${name} is running`).toBeDefined();
    open.delete(name);
    settle!(worked);
    // Lets the follower see the answer and start what waits.
    for (let i = 0; i < 5; i++) await Promise.resolve();
  };
  const answerAll = async (worked: boolean | Error) => {
    for (const name of [...open.keys()]) await answer(name, worked);
  };
  return { calls, follower, answer, answerAll, running: () => [...open.keys()] };
}

describe('the lists a pull has the page fetch', () => {
  it.each([
    ['nothing changed', stamps('a1', 5), []],
    ['a workspace made or a share changed', stamps('b2', 5), ['workspaces']],
    ['the timetable settings saved', stamps('a1', 9), ['classConfig']],
  ] as const)('after the first pull of the session fetched both: %s', async (_case, next, fetched) => {
    const { calls, follower, answerAll } = rig();
    follower.pulled(stamps('a1', 5));
    expect(calls).toEqual(['workspaces', 'classConfig']);
    await answerAll(true);
    calls.length = 0;
    follower.pulled(next);
    expect(calls).toEqual(fetched);
  });

  it('a server that names no stamps: the configuration at every pull, the workspace lists until one fetch works', async () => {
    const { calls, follower, answer } = rig();
    const none = stamps(null, null);
    follower.pulled(none);
    await answer('workspaces', false);
    await answer('classConfig', true);
    follower.pulled(none);
    await answer('workspaces', true);
    await answer('classConfig', true);
    follower.pulled(none);
    expect(calls).toEqual(['workspaces', 'classConfig', 'workspaces', 'classConfig', 'classConfig']);
  });

  // A failed fetch used to count its stamp as seen: the list stayed stale until the stamp changed
  // again, which an idle account may never do.
  it.each([
    ['says it did not fetch', false],
    ['rejects', new Error('offline')],
  ] as const)('a fetch that %s is tried again at each next pull, and only until one works', async (_case, failure) => {
    const { calls, follower, answer } = rig();
    follower.pulled(stamps('a1', 5));
    await answer('workspaces', failure);
    await answer('classConfig', true);
    for (let pull = 0; pull < 2; pull++) {
      follower.pulled(stamps('a1', 5));
      await answer('workspaces', failure);
    }
    follower.pulled(stamps('a1', 5));
    await answer('workspaces', true);
    follower.pulled(stamps('a1', 5));
    follower.pulled(stamps('a1', 5));
    expect(calls).toEqual(['workspaces', 'classConfig', 'workspaces', 'workspaces', 'workspaces']);
  });

  it('a stamp named while its list is being fetched is fetched once more after it, an unchanged one is not', async () => {
    const { calls, follower, answer, running } = rig();
    follower.pulled(stamps('a1', 5));
    follower.pulled(stamps('a1', 5));
    follower.pulled(stamps('b2', 5));
    // One fetch at a time per list.
    expect(calls).toEqual(['workspaces', 'classConfig']);
    await answer('classConfig', true);
    await answer('workspaces', true);
    expect(calls).toEqual(['workspaces', 'classConfig', 'workspaces']);
    await answer('workspaces', true);
    follower.pulled(stamps('b2', 5));
    expect(running()).toEqual([]);
  });

  // At the default interval an idle page pulls twice a minute while another device writes: it
  // used to ask for the configuration at each pull (4 requests a minute); now only the pulls go.
  it('ten pulls over unchanged lists fetch each list once, at the first', async () => {
    const { calls, follower, answerAll } = rig();
    for (let pull = 0; pull < 10; pull++) {
      follower.pulled(stamps('a1', 5));
      await answerAll(true);
    }
    expect(calls).toEqual(['workspaces', 'classConfig']);
  });
});
