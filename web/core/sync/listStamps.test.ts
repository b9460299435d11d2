import { describe, expect, it } from 'vitest';
import { listsToAsk } from './listStamps';
import type { ListStamps } from './protocol';

const stamps = (workspaces: string | null, config: number | null): ListStamps => ({ workspaces, class_config: config });

describe('the lists a pull has the page ask for', () => {
  it.each([
    ['the first pull of a session', stamps('a1', 5), null, { workspaces: true, classConfig: true }],
    ['nothing changed', stamps('a1', 5), stamps('a1', 5), { workspaces: false, classConfig: false }],
    ['a workspace made or a share changed', stamps('b2', 5), stamps('a1', 5), { workspaces: true, classConfig: false }],
    ['the timetable settings saved', stamps('a1', 9), stamps('a1', 5), { workspaces: false, classConfig: true }],
    ['a server that names no stamps', stamps(null, null), stamps(null, null), { workspaces: false, classConfig: true }],
  ] as const)('%s', (_case, now, before, asked) => {
    expect(listsToAsk(now, before)).toEqual(asked);
  });

  // At the default interval an idle page pulls twice a minute while another device writes: it
  // used to ask for the configuration at each pull (4 requests a minute); now only the pulls go.
  it('ten pulls over unchanged lists ask for nothing after the first', () => {
    let before: ListStamps | null = null;
    let asked = 0;
    for (let pull = 0; pull < 10; pull++) {
      const now = stamps('a1', 5);
      const ask = listsToAsk(now, before);
      asked += Number(ask.workspaces) + Number(ask.classConfig);
      before = now;
    }
    expect(asked).toBe(2);
  });
});
