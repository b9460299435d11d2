// Logs one account in on 20 devices, opens the real page build in headless Chromium against the
// real sync server and opens the account centre 20 times from the account menu. Each figure runs
// from the click on "账户设置" to the start of the frame after the first one that shows all 20
// device rows with the centre's card at least half visible (support/frames/visible.ts): the
// card fades in (dialog-in), so the first frame holding the rows draws it at opacity 0. The
// figure to that first frame is printed beside it.
//
// The menu and close buttons are found by accessible name, which reads `labels` of the buttons
// looked at, and Chromium keeps those lists up to date on every later change to the page until
// the next full garbage collection. Here that costs nothing measurable: with the lookups made by
// attribute instead, three back-to-back pairs pinned to two cores (load 4.6-6.6) gave medians of
// 28.9 -> 28.8, 30.8 -> 27.9 and 28.7 -> 29.1 ms (the centre has a few dozen buttons, not thousands).
import { createVerifiedAccount, login } from '../../web/e2e/support/account';
import { launchBrowser } from '../../web/e2e/support/browser';
import { startServer } from '../../web/e2e/support/server';
import { loadSignedIn } from '../../web/e2e/support/signedIn';
import { printAim } from '../support/aim';
import { halfOpacityMs } from '../support/frames/fades';
import { halfVisible } from '../support/frames/visible';

const DEVICES = 20;
const OPENINGS = 20;

declare global {
  interface Window {
    benchOpen(devices: number): Promise<{ rowsMs: number; ms: number }>;
    benchHalfVisible: typeof halfVisible;
  }
}

const server = await startServer({ webRoot: process.env.MERIVANE_E2E_WEB_ROOT || undefined });
const browser = await launchBrowser({ viewport: { width: 1400, height: 900 } });
try {
  const acct = await createVerifiedAccount(server);
  for (let i = 1; i < DEVICES; i++) {
    await login(server, acct.email, acct.password, { deviceId: `bench-device-${i}`, deviceName: `设备 ${i}` });
  }
  const page = browser.page;
  page.on('pageerror', (e) => console.error('page error:', e.message));
  await loadSignedIn(page, server, acct, '/');
  await page.locator('[data-calendar-grid]:not([data-skeleton])').waitFor({ timeout: 60_000 });
  await page.evaluate(`window.benchHalfVisible = ${halfVisible}`);
  await page.evaluate(() => {
    window.benchOpen = (devices) =>
      new Promise((resolve) => {
        const item = Array.from(document.querySelectorAll<HTMLElement>('[role="menuitem"]')).find((e) => e.textContent?.includes('账户设置'))!;
        const t0 = performance.now();
        let rowsMs: number | null = null;
        item.click();
        const look = () => {
          const card = document.querySelector('[role="dialog"][aria-label="账户设置"]');
          const rows = card?.querySelectorAll('[data-device-id]').length ?? 0;
          const visible = rows >= devices && window.benchHalfVisible(window, card);
          if (rows >= devices && rowsMs === null) requestAnimationFrame(() => (rowsMs = performance.now() - t0));
          if (visible) requestAnimationFrame(() => resolve({ rowsMs: rowsMs ?? performance.now() - t0, ms: performance.now() - t0 }));
          else requestAnimationFrame(look);
        };
        look();
      });
  });

  const times: number[] = [];
  const rowTimes: number[] = [];
  const centre = page.getByRole('dialog', { name: '账户设置' });
  for (let i = 0; i < OPENINGS; i++) {
    await page.getByRole('button', { name: '账户菜单' }).click();
    await page.getByRole('menuitem', { name: '账户设置' }).waitFor();
    const opened = await page.evaluate((n) => window.benchOpen(n), DEVICES);
    times.push(opened.ms);
    rowTimes.push(opened.rowsMs);
    await centre.getByRole('button', { name: '关闭' }).click();
    await centre.waitFor({ state: 'detached' });
  }
  const median = (xs: number[]) => {
    const s = [...xs].sort((a, b) => a - b);
    return (s[OPENINGS / 2 - 1] + s[OPENINGS / 2]) / 2;
  };
  times.sort((a, b) => a - b);
  console.log(`account centre with ${DEVICES} devices, ${OPENINGS} openings: min ${times[0].toFixed(1)} ms, max ${times[times.length - 1].toFixed(1)} ms`);
  console.log(`earlier: click → the first frame holding the ${DEVICES} rows, card not yet half visible, median ${median(rowTimes).toFixed(1)} ms`);
  // The aim of the rows' first frame, and the card's fade to half opacity on top of it.
  const fade = halfOpacityMs(['dialog-in']);
  printAim({
    label: `click → ${DEVICES} device rows drawn in the account centre, card half visible, median of ${OPENINGS}, Chromium, 150 ms to its first frame + ${fade.toFixed(1)} ms of its fade (dialog-in) to half opacity`,
    value: median(times),
    aim: 150 + fade,
    unit: 'ms',
  });
} finally {
  await browser.close();
  await server.stop();
}
