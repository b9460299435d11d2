// Starts the real sync server serving the bundled bench page, seeds an account with 5,000
// records, and drives the page in headless Chromium; prints the figures.
import { writeFileSync } from 'node:fs';
import path from 'node:path';
import { apiCall, createVerifiedAccount, login } from '../../web/e2e/support/account';
import { launchBrowser } from '../../web/e2e/support/browser';
import { startServer } from '../../web/e2e/support/server';
import { pageSession } from '../support/session';
import { runInWebKit, webkitSkipReason } from '../support/webkit.mjs';

const bundleDir = process.argv[2];
const pad = (n: number, w = 2) => String(n).padStart(w, '0');

function seedLists(userId: string, from: number, to: number) {
  const lists = { tasks: [] as unknown[], anniversaries: [], reminders: [], notes: [] as unknown[], class_schedules: [], habits: [], focus_sessions: [] };
  for (let i = from; i < to; i++) {
    const common = { user_id: userId, sub_account_id: null, created_at: 1_700_000_000_000 + i, updated_at: 1_700_000_000_000 + i };
    if (i % 5 === 4) {
      lists.notes.push({ id: `bench-note-${pad(i, 6)}`, user_id: userId, title: `笔记 ${i}`, content: '内容'.repeat(20), pinned: false, sub_account_id: null, created_at: common.created_at, updated_at: common.updated_at });
    } else {
      lists.tasks.push({
        id: `bench-task-${pad(i, 6)}`, user_id: userId, date: `2025-${pad((i % 12) + 1)}-${pad((i % 28) + 1)}`,
        content: `任务 ${i}`, completed: i % 3 === 0, sort_order: i % 7, postpone_count: 0, recurrence: '', count: null,
        finished: false, priority: ['', 'low', 'medium', 'high'][i % 4], time: i % 2 ? '09:30' : '',
        subtasks: i % 10 === 0 ? [{ text: '子任务', done: false }] : [], tags: i % 6 === 0 ? ['工作'] : [],
        sub_account_id: null, created_at: common.created_at, updated_at: common.updated_at,
      });
    }
  }
  return lists;
}

writeFileSync(
  path.join(bundleDir, 'index.html'),
  '<!doctype html><meta charset="utf-8"><title>sync bench</title><script type="module" src="/page.js"></script>',
);
const server = await startServer({ webRoot: bundleDir });
const browser = await launchBrowser();
try {
  const seeder = await createVerifiedAccount(server);
  const seedStart = performance.now();
  for (let from = 0; from < 5000; from += 500) {
    const res = await apiCall(server, 'POST', '/sync/push', seedLists(seeder.userId, from, from + 500), seeder.accessToken);
    if (res.status !== 200) throw new Error(`seed push failed: ${res.status} ${JSON.stringify(res.body)}`);
  }
  const seedMs = performance.now() - seedStart;
  const chromiumSession = await login(server, seeder.email, seeder.password, { deviceId: 'bench-page-device' });

  browser.page.on('pageerror', (e) => console.error('page error:', e.message));
  await browser.page.goto(server.origin + '/');
  await browser.page.waitForFunction(() => typeof window.benchFirstSync === 'function');
  const chromium = {
    first: await browser.page.evaluate((s) => window.benchFirstSync(s), pageSession(chromiumSession)),
    push: await browser.page.evaluate(() => window.benchPush(1000)),
    bulk: await browser.page.evaluate(() => window.benchBulkPush(1000)),
  };
  await browser.close();

  // The desktop host's engine: another device of the same account, so it pulls the same 5,000.
  const skip = webkitSkipReason();
  const webkitSession = await login(server, seeder.email, seeder.password, { deviceId: 'bench-webkit-device' });
  const webkit: typeof chromium | null = skip
    ? null
    : await runInWebKit(`${server.origin}/#report=${encodeURIComponent(JSON.stringify(pageSession(webkitSession)))}`);

  const cell = (f: typeof chromium | null, pick: (f: typeof chromium) => number) =>
    (f ? `${pick(f).toFixed(0)} ms` : '-').padStart(11);
  const row = (label: string, pick: (f: typeof chromium) => number, aim = '') =>
    console.log(`${label.padEnd(52)}${cell(chromium, pick)}${cell(webkit, pick)}   ${aim}`);
  console.log(`${''.padEnd(52)}${'Chromium'.padStart(11)}${'WebKitGTK'.padStart(11)}`);
  console.log(`seed 5,000 records on the server (10 pushes)        ${seedMs.toFixed(0).padStart(8)} ms`);
  row('first sync, 5,000 records into an empty database', (f) => f.first.ms, 'aim < 300 ms for applying them');
  row('queue 1,000 edits through enqueueTask, one by one', (f) => f.push.enqueueMs, 'aim < 1 ms each');
  // The change timer fires during the slow one-by-one loop, so its sync has pushed part of the
  // rows before the explicit push (which waits for it) sends the rest.
  row('explicit push after them (rest of the rows)', (f) => f.push.pushMs);
  row('complete 1,000 tasks at once, median of 5', (f) => f.bulk.enqueueMs);
  row('push of those 1,000 edits (2 chunks), median of 5', (f) => f.bulk.pushMs, 'aim < 300 ms end to end');
  const shown = (f: typeof chromium | null) =>
    f ? `${f.first.tasks} tasks, ${f.first.notes} notes shown; rows left ${f.push.left}, ${f.bulk.left}` : 'not run';
  console.log(`Chromium: ${shown(chromium)}; WebKitGTK: ${skip ? `not run (${skip})` : shown(webkit)}`);
} finally {
  await browser.close();
  await server.stop();
}
