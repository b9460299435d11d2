/**
 * The page's requests to the sync server's API, as a test counts and breaks them: every path the
 * page asks for, in order, and chosen requests failing as a dropped connection does.
 *
 *   const traffic = await watchApi(page, server);   // before the page loads, to count from its start
 *   const failed = await traffic.failNext('/shares'); // the next GET "/shares" fails
 *   ...; await failed();                             // ... once it has
 *   const release = await traffic.failEvery('/sub-accounts');
 *   ...; await release();
 *   traffic.count('/class-config');
 */
import type { Page, Route } from 'playwright-core';
import type { RunningServer } from './server';

export interface ApiTraffic {
  /** The API paths asked for, in order, failed ones included. */
  asked: string[];
  count(path: string): number;
  /** The next request of `path` fails; the function returned waits until it has. */
  failNext(path: string): Promise<() => Promise<void>>;
  /** Every request of `path` fails until the returned release; `failures` counts them. */
  failEvery(path: string): Promise<() => Promise<void>>;
  failures(path: string): number;
}

export async function watchApi(page: Page, server: Pick<RunningServer, 'apiBase'>): Promise<ApiTraffic> {
  const api = new URL(server.apiBase).pathname.replace(/\/$/, '');
  const pathOf = (url: string): string | null => {
    const { pathname } = new URL(url);
    return pathname.startsWith(`${api}/`) ? pathname.slice(api.length) : null;
  };
  const asked: string[] = [];
  const failed: string[] = [];
  page.on('request', (request) => {
    const path = pathOf(request.url());
    if (path) asked.push(path);
  });
  const matchers = new Map<string, (url: URL) => boolean>();
  const matches = (path: string) => {
    if (!matchers.has(path)) matchers.set(path, (url: URL) => pathOf(url.href) === path);
    return matchers.get(path)!;
  };
  const fail = (path: string) => (route: Route) => {
    failed.push(path);
    return route.abort('internetdisconnected');
  };
  const failures = (path: string) => failed.filter((p) => p === path).length;
  return {
    asked,
    count: (path) => asked.filter((p) => p === path).length,
    failures,
    async failNext(path) {
      const before = failures(path);
      await page.route(matches(path), fail(path), { times: 1 });
      return async () => {
        while (failures(path) === before) await page.waitForEvent('requestfailed');
      };
    },
    async failEvery(path) {
      const handler = fail(path);
      await page.route(matches(path), handler);
      return () => page.unroute(matches(path), handler);
    },
  };
}
