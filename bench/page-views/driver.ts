// Seeds one account with 20,000 tasks over three years (2,000 of them open), opens the real page
// build in headless Chromium against the real sync server, and times switching from the month
// to the year view, to the quadrant view, and one "下一周" step in the week view. Each figure runs
// from the click to the next frame after the view's marker appeared.
import { apiCall, createVerifiedAccount } from '../../web/e2e/support/account';
import { launchBrowser } from '../../web/e2e/support/browser';
import { startServer } from '../../web/e2e/support/server';
import { loadSignedIn } from '../../web/e2e/support/signedIn';

const TASKS = 20_000;
const ROUNDS = 15;
const BATCH = 500;
const pad = (n: number) => String(n).padStart(2, '0');
const ymd = (d: Date) => `${d.getFullYear()}-${pad(d.getMonth() + 1)}-${pad(d.getDate())}`;

const now = new Date();
const firstDay = new Date(now.getFullYear() - 2, 0, 1);
const spanDays = Math.round((new Date(now.getFullYear() + 1, 0, 1).getTime() - firstDay.getTime()) / 86_400_000);

function seed(userId: string, from: number, to: number) {
  const tasks: unknown[] = [];
  for (let i = from; i < to; i++) {
    const day = new Date(firstDay.getFullYear(), 0, 1 + (i % spanDays));
    tasks.push({
      id: `bench-views-${String(i).padStart(6, '0')}`,
      user_id: userId,
      date: ymd(day),
      content: `任务 ${i}`,
      completed: i % 10 !== 0,
      sort_order: i % 7,
      postpone_count: 0,
      recurrence: '',
      count: null,
      finished: false,
      priority: ['', 'low', 'medium', 'high'][i % 4],
      time: i % 2 ? `${pad(8 + (i % 10))}:30` : '',
      subtasks: [],
      tags: i % 6 === 0 ? ['工作'] : [],
      sub_account_id: null,
      created_at: 1_700_000_000_000 + i,
      updated_at: 1_700_000_000_000 + i,
    });
  }
  return { tasks, anniversaries: [], reminders: [], notes: [], class_schedules: [], habits: [], focus_sessions: [] };
}

declare global {
  interface Window {
    benchClick(text: string, done: string): Promise<number>;
  }
}

const server = await startServer({ webRoot: process.env.MERIVANE_E2E_WEB_ROOT || undefined });
const browser = await launchBrowser({ viewport: { width: 1400, height: 900 } });
try {
  const acct = await createVerifiedAccount(server);
  for (let from = 0; from < TASKS; from += BATCH) {
    const res = await apiCall(server, 'POST', '/sync/push', seed(acct.userId, from, from + BATCH), acct.accessToken);
    if (res.status !== 200) throw new Error(`seed push failed: ${res.status} ${JSON.stringify(res.body)}`);
  }
  const page = browser.page;
  page.on('pageerror', (e) => console.error('page error:', e.message));
  await loadSignedIn(page, server, acct, '/');
  // The first sync has stored every task; a reload then hydrates them all into the task store.
  await page.waitForFunction(
    async (want) => {
      const db = await new Promise<IDBDatabase>((resolve, reject) => {
        const req = indexedDB.open('calendar-local');
        req.onsuccess = () => resolve(req.result);
        req.onerror = () => reject(req.error);
      });
      try {
        if (!db.objectStoreNames.contains('tasks')) return false;
        const n = await new Promise<number>((resolve) => {
          const req = db.transaction('tasks').objectStore('tasks').count();
          req.onsuccess = () => resolve(req.result);
          req.onerror = () => resolve(0);
        });
        return n >= want;
      } finally {
        db.close();
      }
    },
    TASKS,
    { timeout: 180_000, polling: 500 },
  );
  await page.reload();
  await page.locator('[data-calendar-grid]:not([data-skeleton])').waitFor({ timeout: 60_000 });

  await page.evaluate(() => {
    // Click the button with this text, then wait for the marker to appear and for the frame after it.
    window.benchClick = (text, done) =>
      new Promise<number>((resolve, reject) => {
        const target = Array.from(document.querySelectorAll<HTMLElement>('button')).find(
          (b) => b.textContent?.trim() === text || b.getAttribute('aria-label') === text,
        );
        if (!target) return reject(new Error(`no button ${text}`));
        const t0 = performance.now();
        target.click();
        const check = () => {
          if (document.querySelector(done)) {
            requestAnimationFrame(() => setTimeout(() => resolve(performance.now() - t0), 0));
          } else {
            requestAnimationFrame(check);
          }
        };
        check();
      });
  });

  const toYear: number[] = [];
  const toQuadrant: number[] = [];
  const nextWeek: number[] = [];
  const click = (text: string, done: string) => page.evaluate(([t, d]) => window.benchClick(t, d), [text, done]);
  for (let r = 0; r < ROUNDS; r++) {
    toYear.push(await click('年', '[data-year-grid]'));
    await click('月', '[data-calendar-grid]');
    toQuadrant.push(await click('象限', '[data-quadrant-grid]'));
    await click('月', '[data-calendar-grid]');
  }
  await click('周', '[data-week-grid]');
  const monday = await page.locator('[data-week-head]').first().getAttribute('data-week-head');
  let shown = new Date(`${monday}T00:00:00`);
  for (let r = 0; r < ROUNDS; r++) {
    shown = new Date(shown.getFullYear(), shown.getMonth(), shown.getDate() + 7);
    nextWeek.push(await click('下一周', `[data-week-head="${ymd(shown)}"]`));
  }

  const stats = (xs: number[]) => {
    const s = [...xs].sort((a, b) => a - b);
    const median = s[Math.floor(s.length / 2)];
    return `median ${median.toFixed(1).padStart(6)} ms   max ${s[s.length - 1].toFixed(1).padStart(6)} ms`;
  };
  console.log(`${TASKS} tasks over ${firstDay.getFullYear()}-${now.getFullYear()} (${TASKS / 10} open), ${ROUNDS} rounds, Chromium ${browser.context.browser()?.version() ?? ''}`);
  console.log(`month → "年"      ${stats(toYear)}   aim < 100 ms`);
  console.log(`month → "象限"    ${stats(toQuadrant)}   aim < 100 ms`);
  console.log(`"下一周" step     ${stats(nextWeek)}   aim < 100 ms`);
} finally {
  await browser.close();
  await server.stop();
}
