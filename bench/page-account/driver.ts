// Logs one account in on 20 devices, opens the real page build in headless Chromium against the
// real sync server and opens the account centre 20 times from the account menu. Each figure runs
// from the click on "账户设置" to the frame after the centre shows all 20 device rows.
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

const DEVICES = 20;
const OPENINGS = 20;

declare global {
  interface Window {
    benchOpen(devices: number): Promise<number>;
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
  await page.evaluate(() => {
    window.benchOpen = (devices) =>
      new Promise<number>((resolve) => {
        const item = Array.from(document.querySelectorAll<HTMLElement>('[role="menuitem"]')).find((e) => e.textContent?.includes('账户设置'))!;
        const t0 = performance.now();
        item.click();
        const look = () => {
          const rows = document.querySelectorAll('[role="dialog"][aria-label="账户设置"] [data-device-id]').length;
          if (rows >= devices) requestAnimationFrame(() => resolve(performance.now() - t0));
          else requestAnimationFrame(look);
        };
        look();
      });
  });

  const times: number[] = [];
  const centre = page.getByRole('dialog', { name: '账户设置' });
  for (let i = 0; i < OPENINGS; i++) {
    await page.getByRole('button', { name: '账户菜单' }).click();
    await page.getByRole('menuitem', { name: '账户设置' }).waitFor();
    times.push(await page.evaluate((n) => window.benchOpen(n), DEVICES));
    await centre.getByRole('button', { name: '关闭' }).click();
    await centre.waitFor({ state: 'detached' });
  }
  times.sort((a, b) => a - b);
  const median = (times[9] + times[10]) / 2;
  console.log(`account centre with ${DEVICES} devices, ${OPENINGS} openings: min ${times[0].toFixed(1)} ms, max ${times[times.length - 1].toFixed(1)} ms`);
  printAim({ label: `click → ${DEVICES} device rows drawn in the account centre, median of ${OPENINGS}, Chromium`, value: median, aim: 150, unit: 'ms' });
} finally {
  await browser.close();
  await server.stop();
}
