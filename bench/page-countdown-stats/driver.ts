// Seeds one account with 300 countdowns (half of them lunar), 10,000 tasks over the past year
// and a year of focus records, opens the real page build in headless Chromium against the real
// sync server, and times in-page navigation to "/anniversaries" and to "/stats": from the
// history change to the frame after the page's content is drawn. Median of 10 each.
import { testAnniversary, testFocus, testTask } from '../../web/core/testing/records';
import { apiCall, createVerifiedAccount } from '../../web/e2e/support/account';
import { launchBrowser } from '../../web/e2e/support/browser';
import { startServer } from '../../web/e2e/support/server';
import { loadSignedIn } from '../../web/e2e/support/signedIn';

const COUNTDOWNS = 300;
const TASKS = 10_000;
const ROUNDS = 10;
const pad = (n: number) => String(n).padStart(2, '0');
const ymd = (d: Date) => `${d.getFullYear()}-${pad(d.getMonth() + 1)}-${pad(d.getDate())}`;
const today = new Date();
const dayBack = (n: number) => new Date(today.getFullYear(), today.getMonth(), today.getDate() - n);
const empty = { tasks: [], anniversaries: [], reminders: [], notes: [], class_schedules: [], habits: [], focus_sessions: [] };

declare global {
  interface Window {
    benchGo(path: string, done: string): Promise<number>;
  }
}

const server = await startServer({ webRoot: process.env.MERIVANE_E2E_WEB_ROOT || undefined });
const browser = await launchBrowser({ viewport: { width: 1440, height: 900 } });
try {
  const acct = await createVerifiedAccount(server);
  const own = { user_id: acct.userId, created_at: 1_700_000_000_000, updated_at: 1_700_000_000_000 };
  const push = async (batch: Record<string, unknown[]>) => {
    const res = await apiCall(server, 'POST', '/sync/push', { ...empty, ...batch }, acct.accessToken);
    if (res.status !== 200) throw new Error(`seed push failed: ${res.status} ${JSON.stringify(res.body)}`);
  };
  const anniversaries = Array.from({ length: COUNTDOWNS }, (_, i) => ({
    ...testAnniversary(`bench-ann-${i}`, {
      ...own,
      title: `纪念日 ${i}`,
      target_date: ymd(dayBack(i * 37)),
      calendar: i % 2 ? 'lunar' : 'solar',
      rules: i % 5 === 0 ? ['countup'] : ['yearly', 'hundred_day'],
    }),
    deleted_at: null,
  }));
  for (let from = 0; from < COUNTDOWNS; from += 150) await push({ anniversaries: anniversaries.slice(from, from + 150) });
  for (let from = 0; from < TASKS; from += 500) {
    const tasks = Array.from({ length: 500 }, (_, k) => {
      const i = from + k;
      return {
        ...testTask(`bench-task-${i}`, { ...own, date: ymd(dayBack(i % 365)), completed: i % 3 !== 0, created_at: dayBack(i % 365).getTime() }),
        deleted_at: null,
      };
    });
    await push({ tasks });
  }
  const focus = Array.from({ length: 365 }, (_, i) => ({
    ...testFocus(`bench-focus-${i}`, { ...own, date: ymd(dayBack(i)), sessions: [{ s: i, m: 25, t: null }, { s: i + 1, m: 25, t: null }] }),
    deleted_at: null,
  }));
  await push({ focus_sessions: focus });

  const page = browser.page;
  page.on('pageerror', (e) => console.error('page error:', e.message));
  await loadSignedIn(page, server, acct, '/anniversaries');
  await page.locator('[data-countdown-row]').nth(COUNTDOWNS - 1).waitFor({ timeout: 120_000 });
  await page.goto(`${server.origin}/stats`);
  await page.locator('[data-heat-cell]').first().waitFor({ timeout: 120_000 });

  await page.evaluate(() => {
    // The router follows history changes announced by a popstate event.
    window.benchGo = (path, done) =>
      new Promise<number>((resolve) => {
        const t0 = performance.now();
        history.pushState({}, '', path);
        dispatchEvent(new PopStateEvent('popstate'));
        const check = () => {
          if (document.querySelector(done)) requestAnimationFrame(() => setTimeout(() => resolve(performance.now() - t0), 0));
          else requestAnimationFrame(check);
        };
        check();
      });
  });

  const toCountdowns: number[] = [];
  const toStats: number[] = [];
  for (let r = 0; r < ROUNDS; r++) {
    await page.evaluate(() => window.benchGo('/', '[data-calendar-grid]'));
    toCountdowns.push(await page.evaluate(() => window.benchGo('/anniversaries', '[data-countdown-rows] [data-countdown-row]')));
    await page.evaluate(() => window.benchGo('/', '[data-calendar-grid]'));
    toStats.push(await page.evaluate(() => window.benchGo('/stats', '[data-heat-cell]')));
  }
  const median = (xs: number[]) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)].toFixed(1).padStart(7);
  console.log(`${COUNTDOWNS} countdowns (half lunar), ${TASKS} tasks, 365 focus days; median of ${ROUNDS}; aim < 200 ms each`);
  console.log(`navigate to /anniversaries, drawn   ${median(toCountdowns)} ms`);
  console.log(`navigate to /stats, drawn           ${median(toStats)} ms`);
} finally {
  await browser.close();
  await server.stop();
}
