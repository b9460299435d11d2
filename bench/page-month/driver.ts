// Seeds one account with 2,000 tasks in the current month, opens the real page build in
// headless Chromium against the real sync server, and times switching months and opening a
// day's task panel. Each figure runs from the click to the next frame after the DOM changed.
import { apiCall, createVerifiedAccount, storedSessionText } from '../../web/e2e/support/account';
import { launchBrowser } from '../../web/e2e/support/browser';
import { startServer } from '../../web/e2e/support/server';

const TASKS = 2000;
const ROUNDS = 15;
const pad = (n: number) => String(n).padStart(2, '0');

const now = new Date();
const year = now.getFullYear();
const month = now.getMonth() + 1;
const daysInMonth = new Date(year, month, 0).getDate();

function seed(userId: string, from: number, to: number) {
  const tasks: unknown[] = [];
  for (let i = from; i < to; i++) {
    tasks.push({
      id: `bench-month-${String(i).padStart(6, '0')}`,
      user_id: userId,
      date: `${year}-${pad(month)}-${pad((i % daysInMonth) + 1)}`,
      content: `任务 ${i}`,
      completed: i % 3 === 0,
      sort_order: i % 7,
      postpone_count: 0,
      recurrence: '',
      count: null,
      finished: false,
      priority: ['', 'low', 'medium', 'high'][i % 4],
      time: i % 2 ? `${pad(8 + (i % 10))}:30` : '',
      subtasks: i % 10 === 0 ? [{ text: '子任务', done: false }] : [],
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
    benchClick(selector: string, done: string): Promise<number>;
  }
}

const server = await startServer({ webRoot: process.env.MERIVANE_E2E_WEB_ROOT || undefined });
const browser = await launchBrowser({ viewport: { width: 1440, height: 900 } });
try {
  const acct = await createVerifiedAccount(server);
  for (let from = 0; from < TASKS; from += 500) {
    const res = await apiCall(server, 'POST', '/sync/push', seed(acct.userId, from, from + 500), acct.accessToken);
    if (res.status !== 200) throw new Error(`seed push failed: ${res.status} ${JSON.stringify(res.body)}`);
  }
  const page = browser.page;
  page.on('pageerror', (e) => console.error('page error:', e.message));
  await page.goto(`${server.origin}/login`);
  await page.evaluate((text) => {
    localStorage.setItem('calendar.auth', text);
    localStorage.setItem('calendar.onboarding.done.v1', '1');
  }, storedSessionText(acct));
  await page.goto(`${server.origin}/`);
  // The first sync has filled the grid: the 1st of the month shows its overflow line.
  const first = `${year}-${pad(month)}-01`;
  await page.locator(`[data-calendar-grid]:not([data-skeleton]) [data-date="${first}"] [data-task-more]`).waitFor({ timeout: 60_000 });

  await page.evaluate(() => {
    // Click, then wait for the marker to appear and for the frame after it.
    window.benchClick = (selector, done) =>
      new Promise<number>((resolve, reject) => {
        const target = document.querySelector<HTMLElement>(selector);
        if (!target) return reject(new Error(`no ${selector}`));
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

  const next = new Date(year, month, 1);
  const nextFirst = `${next.getFullYear()}-${pad(next.getMonth() + 1)}-01`;
  const toHeavy: number[] = [];
  const toEmpty: number[] = [];
  const panel: number[] = [];
  for (let r = 0; r < ROUNDS; r++) {
    toEmpty.push(await page.evaluate(([d]) => window.benchClick('button[aria-label="下月"]', `[data-date="${d}"][data-in-month="true"]`), [nextFirst]));
    toHeavy.push(await page.evaluate(([d]) => window.benchClick('button[aria-label="上月"]', `[data-date="${d}"][data-in-month="true"] [data-task-more]`), [first]));
  }
  const day = `${year}-${pad(month)}-15`;
  for (let r = 0; r < ROUNDS; r++) {
    panel.push(await page.evaluate(([d]) => window.benchClick(`[data-date="${d}"]`, `[data-day-panel="${d}"] [data-task-row]`), [day]));
    await page.keyboard.press('Escape');
    await page.locator('[data-day-panel]').waitFor({ state: 'detached' });
  }
  const rows = await page.evaluate(([d]) => {
    document.querySelector<HTMLElement>(`[data-date="${d}"]`)!.click();
    return new Promise<number>((r) => setTimeout(() => r(document.querySelectorAll('[data-task-row]').length), 100));
  }, [day]);

  const stats = (xs: number[]) => {
    const s = [...xs].sort((a, b) => a - b);
    const median = s[Math.floor(s.length / 2)];
    return `median ${median.toFixed(1).padStart(6)} ms   max ${s[s.length - 1].toFixed(1).padStart(6)} ms`;
  };
  console.log(`${TASKS} tasks in ${year}-${pad(month)}, ${ROUNDS} rounds, Chromium ${browser.context.browser()?.version() ?? ''}`);
  console.log(`month switch into the 2,000-task month   ${stats(toHeavy)}   aim < 50 ms`);
  console.log(`month switch into an empty month         ${stats(toEmpty)}`);
  console.log(`open the day panel (${rows} tasks)           ${stats(panel)}`);
} finally {
  await browser.close();
  await server.stop();
}
