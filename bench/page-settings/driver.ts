// Seeds one account with 2,000 tasks in the current month, opens the real page build in headless
// Chromium against the real sync server, opens "日历显示" from the account menu and moves the
// "单元格字号" slider one step at a time. Each figure runs from the slider's input event to the
// frame after the grid's task lines show the new size.
import { apiCall, createVerifiedAccount } from '../../web/e2e/support/account';
import { launchBrowser } from '../../web/e2e/support/browser';
import { startServer } from '../../web/e2e/support/server';
import { loadSignedIn } from '../../web/e2e/support/signedIn';

const TASKS = 2000;
const STEPS = 50;
const pad = (n: number) => String(n).padStart(2, '0');

const now = new Date();
const year = now.getFullYear();
const month = now.getMonth() + 1;
const daysInMonth = new Date(year, month, 0).getDate();

function seed(userId: string, from: number, to: number) {
  const tasks: unknown[] = [];
  for (let i = from; i < to; i++) {
    tasks.push({
      id: `bench-settings-${String(i).padStart(6, '0')}`,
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
      subtasks: [],
      tags: [],
      sub_account_id: null,
      created_at: 1_700_000_000_000 + i,
      updated_at: 1_700_000_000_000 + i,
    });
  }
  return { tasks, anniversaries: [], reminders: [], notes: [], class_schedules: [], habits: [], focus_sessions: [] };
}

declare global {
  interface Window {
    benchStep(value: number): Promise<number>;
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
  await loadSignedIn(page, server, acct, '/');
  const first = `${year}-${pad(month)}-01`;
  await page.locator(`[data-calendar-grid]:not([data-skeleton]) [data-date="${first}"] [data-task-more]`).waitFor({ timeout: 60_000 });

  await page.getByRole('button', { name: '账户菜单' }).click();
  await page.getByRole('menu', { name: '账户' }).getByRole('button', { name: '设置' }).click();
  await page.getByRole('group', { name: '设置' }).getByRole('button', { name: '日历显示' }).click();
  await page.getByRole('slider', { name: '单元格字号' }).waitFor();

  await page.evaluate(() => {
    const slider = document.querySelector<HTMLInputElement>('input[aria-label="单元格字号"]')!;
    const setValue = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value')!.set!;
    window.benchStep = (value) =>
      new Promise<number>((resolve) => {
        const t0 = performance.now();
        setValue.call(slider, String(value));
        slider.dispatchEvent(new Event('input', { bubbles: true }));
        const check = () => {
          const line = document.querySelector<HTMLElement>('[data-calendar-grid] [data-task-summary]');
          if (line && getComputedStyle(line).fontSize === `${value}px`) {
            requestAnimationFrame(() => setTimeout(() => resolve(performance.now() - t0), 0));
          } else {
            requestAnimationFrame(check);
          }
        };
        check();
      });
  });

  const lines = await page.locator('[data-calendar-grid] [data-task-summary]').count();
  const times: number[] = [];
  let value = 11;
  let dir = 1;
  for (let i = 0; i < STEPS; i++) {
    if (value + dir > 18 || value + dir < 9) dir = -dir;
    value += dir;
    times.push(await page.evaluate((v) => window.benchStep(v), value));
  }
  const s = [...times].sort((a, b) => a - b);
  console.log(`${TASKS} tasks in ${year}-${pad(month)} (${lines} task lines drawn), ${STEPS} steps, Chromium ${browser.context.browser()?.version() ?? ''}`);
  console.log(`"单元格字号" one step until the grid re-rendered   median ${s[Math.floor(s.length / 2)].toFixed(1).padStart(6)} ms   max ${s[s.length - 1].toFixed(1).padStart(6)} ms   aim < 16 ms`);
} finally {
  await browser.close();
  await server.stop();
}
