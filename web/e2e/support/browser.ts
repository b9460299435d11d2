/**
 * Debian's Chromium headless shell driven by playwright-core, with a fresh profile directory.
 *
 *   import { launchBrowser } from './support/browser';
 *   const b = await launchBrowser();
 *   await b.page.goto(server.origin + '/');
 *   ...
 *   await b.close();   // closes Chromium and deletes the profile
 *
 * `b.context` opens more pages (`await b.context.newPage()`); call launchBrowser twice for two
 * independent "devices" (separate profiles, so separate IndexedDB and localStorage).
 * The executable is /usr/bin/chromium-headless-shell (override with MERIVANE_CHROMIUM): the same
 * Chromium without the desktop browser around it. The browser files running side by side are
 * bound by CPU, and the shell takes about half of what `chromium --headless` does. It denies
 * notifications whatever is granted, so a test of the page's own notifications asks for
 * `notifications: true` and gets /usr/bin/chromium.
 */
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { chromium, type BrowserContext, type Page } from 'playwright-core';

/** The flags every browser test uses; --headless is added by playwright's `headless: true`. */
export const CHROMIUM_ARGS = [
  '--no-sandbox',
  '--disable-gpu',
  '--no-first-run',
  '--disable-background-networking',
  '--disable-component-update',
  '--disable-sync',
  '--disable-quic',
];

export interface LaunchedBrowser {
  context: BrowserContext;
  page: Page;
  profileDir: string;
  close(): Promise<void>;
}

export interface LaunchOptions {
  viewport?: { width: number; height: number };
  /** e.g. 'zh-CN' (default). */
  locale?: string;
  /** The page's time zone, e.g. 'Asia/Shanghai'; default the machine's. */
  timezoneId?: string;
  /** A touch screen, as a phone has (touch events, `page.touchscreen`). */
  hasTouch?: boolean;
  /** The page shows notifications of its own: the full Chromium, which grants them when asked. */
  notifications?: boolean;
}

function executable(options: LaunchOptions): string {
  if (process.env.MERIVANE_CHROMIUM) return process.env.MERIVANE_CHROMIUM;
  return options.notifications ? '/usr/bin/chromium' : '/usr/bin/chromium-headless-shell';
}

export async function launchBrowser(options: LaunchOptions = {}): Promise<LaunchedBrowser> {
  const profileDir = mkdtempSync(path.join(tmpdir(), 'merivane-chromium-'));
  let context: BrowserContext;
  try {
    context = await chromium.launchPersistentContext(profileDir, {
      executablePath: executable(options),
      headless: true,
      args: CHROMIUM_ARGS,
      viewport: options.viewport ?? { width: 1280, height: 800 },
      locale: options.locale ?? 'zh-CN',
      timezoneId: options.timezoneId,
      hasTouch: options.hasTouch,
    });
  } catch (err) {
    rmSync(profileDir, { recursive: true, force: true });
    throw err;
  }
  // Navigations and actions wait for a state (a load, an element shown); on a loaded machine the
  // page's first bundle alone can take longer than playwright's 30 s, so each may take a minute.
  context.setDefaultTimeout(60_000);
  const page = context.pages()[0] ?? (await context.newPage());
  return {
    context,
    page,
    profileDir,
    close: async () => {
      await context.close().catch(() => undefined);
      rmSync(profileDir, { recursive: true, force: true });
    },
  };
}
