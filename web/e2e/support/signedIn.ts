/**
 * A browser already signed in as an account, its first-run guide done, at a page of the app.
 *
 *   const page = await openSignedIn(server, acct, { width: 1400, height: 900 }, '/anniversaries');
 *   ... ; await closeAll();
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
  await b.page.goto(`${server.origin}/login`);
  await b.page.evaluate((text) => {
    localStorage.setItem('calendar.auth', text);
    localStorage.setItem('calendar.onboarding.done.v1', '1');
  }, storedSessionText(acct));
  await options.prepare?.(b.page);
  await b.page.goto(`${server.origin}${path}`);
  return b.page;
}

/** Closes every browser opened here. */
export async function closeAll(): Promise<void> {
  for (const b of opened.splice(0)) await b.close();
}
