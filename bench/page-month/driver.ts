// Seeds one account with 2,000 tasks in the current month, serves the real page build with the
// bench harness (harness.ts) from the real sync server, and runs the harness in headless
// Chromium and in WebKitGTK, the desktop host's engine: switching months and opening a day's
// task panel, printed side by side.
import { cpSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { apiCall, createVerifiedAccount, storedSessionText } from '../../web/e2e/support/account';
import { launchBrowser } from '../../web/e2e/support/browser';
import { startServer } from '../../web/e2e/support/server';
import { runInWebKit, webkitSkipReason } from '../support/webkit.mjs';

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

interface Figures {
  toHeavy: { median: number; max: number };
  toEmpty: { median: number; max: number };
  panel: { median: number; max: number };
  rows: number;
  agent: string;
}

// The page build plus the harness, served together so the harness shares the page's origin.
const webRoot = mkdtempSync(path.join(tmpdir(), 'merivane-month-bench-'));
cpSync(process.argv[3], webRoot, { recursive: true });
cpSync(process.argv[2], path.join(webRoot, 'bench-month.js'));
writeFileSync(
  path.join(webRoot, 'bench-month.html'),
  '<!doctype html><meta charset="utf-8"><title>month bench</title><body><script type="module" src="/bench-month.js"></script>',
);
const server = await startServer({ webRoot });
const browser = await launchBrowser({ viewport: { width: 1440, height: 900 } });
try {
  const acct = await createVerifiedAccount(server);
  for (let from = 0; from < TASKS; from += 500) {
    const res = await apiCall(server, 'POST', '/sync/push', seed(acct.userId, from, from + 500), acct.accessToken);
    if (res.status !== 200) throw new Error(`seed push failed: ${res.status} ${JSON.stringify(res.body)}`);
  }
  const next = new Date(year, month, 1);
  const params = {
    session: storedSessionText(acct),
    first: `${year}-${pad(month)}-01`,
    nextFirst: `${next.getFullYear()}-${pad(next.getMonth() + 1)}-01`,
    day: `${year}-${pad(month)}-15`,
    rounds: ROUNDS,
  };
  const url = `${server.origin}/bench-month.html#${encodeURIComponent(JSON.stringify(params))}`;

  const page = browser.page;
  page.on('pageerror', (e) => console.error('page error:', e.message));
  const reported = page.waitForEvent('console', { predicate: (m) => m.text().startsWith('MERIVANE-BENCH '), timeout: 600_000 });
  await page.goto(url);
  const chromium = JSON.parse((await reported).text().slice('MERIVANE-BENCH '.length)) as Figures & { error?: string };
  if (chromium.error) throw new Error(`bench page in Chromium: ${chromium.error}`);
  const version = browser.context.browser()?.version() ?? '';
  await browser.close();
  const skip = webkitSkipReason();
  const webkit: Figures | null = skip ? null : await runInWebKit(url);

  const cell = (f: Figures | null, pick: (f: Figures) => { median: number; max: number }) =>
    (f ? `${pick(f).median.toFixed(1)} / ${pick(f).max.toFixed(1)}` : '-').padStart(16);
  const row = (label: string, pick: (f: Figures) => { median: number; max: number }, aim = '') =>
    console.log(`${label.padEnd(40)}${cell(chromium, pick)}${cell(webkit, pick)}   ${aim}`);
  console.log(`${TASKS} tasks in ${year}-${pad(month)}, ${ROUNDS} rounds; median / max in ms`);
  console.log(`${''.padEnd(40)}${'Chromium'.padStart(16)}${'WebKitGTK'.padStart(16)}`);
  row('month switch into the 2,000-task month', (f) => f.toHeavy, 'aim < 50 ms');
  row('month switch into an empty month', (f) => f.toEmpty);
  row(`open the day panel (${chromium.rows} tasks)`, (f) => f.panel, 'aim < 30 ms');
  console.log(`Chromium ${version}; WebKitGTK: ${skip ? `not run (${skip})` : webkit!.agent}`);
} finally {
  await browser.close();
  await server.stop();
  rmSync(webRoot, { recursive: true, force: true });
}
