/**
 * A browser already signed in as an account, its first-run guide done, at a page of the app.
 *
 *   const page = await openSignedIn(server, acct, { width: 1400, height: 900 }, '/anniversaries');
 *   ... ; await closeAll();
 *
 * A browser launched elsewhere (a bench's own) signs in with `loadSignedIn(page, server, acct, path)`.
 */
import type { Page } from 'playwright-core';
import { storedSessionText, type TestAccount } from './account';
import { launchBrowser, type LaunchedBrowser } from './browser';
import type { RunningServer } from './server';

const opened: LaunchedBrowser[] = [];

export interface SignedInOptions {
  /** Runs in the page before any of its scripts, on every load (a stand-in platform API). */
  initScript?: string;
  /** Runs once the session is stored, before the page itself loads (to route requests, say). */
  prepare?: (page: Page) => Promise<void>;
  /** A touch screen, as a phone has. */
  hasTouch?: boolean;
}

export async function openSignedIn(
  server: Pick<RunningServer, 'origin'>,
  acct: TestAccount,
  viewport: { width: number; height: number },
  path = '/',
  options: SignedInOptions = {},
): Promise<Page> {
  const b = await launchBrowser({ viewport, hasTouch: options.hasTouch });
  opened.push(b);
  if (options.initScript) await b.context.addInitScript(options.initScript);
  await loadSignedIn(b.page, server, acct, path, { prepare: options.prepare });
  return b.page;
}

export interface SignInOptions {
  /** More local storage items to set beside the session (display settings, say). */
  storage?: Record<string, string>;
  /** Runs once the session is stored, before the page itself loads. */
  prepare?: (page: Page) => Promise<void>;
}

/** Stores the account's session in a browser's page, its first-run guide done, and loads `path`. */
export async function loadSignedIn(
  page: Page,
  server: Pick<RunningServer, 'origin'>,
  acct: TestAccount,
  path = '/',
  { storage = {}, prepare }: SignInOptions = {},
): Promise<void> {
  await page.goto(`${server.origin}/login`);
  await page.evaluate(
    ([text, items]) => {
      localStorage.setItem('calendar.auth', text);
      localStorage.setItem('calendar.onboarding.done.v1', '1');
      for (const [key, value] of Object.entries(items)) localStorage.setItem(key, value);
    },
    [storedSessionText(acct), storage] as const,
  );
  await prepare?.(page);
  await page.goto(`${server.origin}${path}`);
}

/** Closes every browser opened here. */
export async function closeAll(): Promise<void> {
  for (const b of opened.splice(0)) await b.close();
}
