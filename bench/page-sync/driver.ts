// Starts the real sync server serving the bundled bench page, seeds an account with 5,000
// records, and drives the page in headless Chromium; prints the figures.
import { writeFileSync } from 'node:fs';
import path from 'node:path';
import { apiCall, createVerifiedAccount, login } from '../../web/e2e/support/account';
import { launchBrowser } from '../../web/e2e/support/browser';
import { startServer } from '../../web/e2e/support/server';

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
  const pageSession = await login(server, seeder.email, seeder.password, { deviceId: 'bench-page-device' });

  browser.page.on('pageerror', (e) => console.error('page error:', e.message));
  await browser.page.goto(server.origin + '/');
  await browser.page.waitForFunction(() => typeof window.benchFirstSync === 'function');
  const first = await browser.page.evaluate((s) => window.benchFirstSync(s), {
    user_id: pageSession.userId, username: pageSession.username, role: pageSession.role,
    device_id: pageSession.deviceId, access_token: pageSession.accessToken, refresh_token: pageSession.refreshToken,
  });
  const push = await browser.page.evaluate(() => window.benchPush(1000));

  const ms = (n: number) => `${n.toFixed(0).padStart(6)} ms`;
  console.log(`seed 5,000 records on the server (10 pushes)      ${ms(seedMs)}`);
  console.log(`first sync, 5,000 records into an empty database  ${ms(first.ms)}   aim < 3000 ms  (${first.tasks} tasks, ${first.notes} notes shown)`);
  console.log(`queue 1,000 edits through enqueueTask             ${ms(push.enqueueMs)}`);
  console.log(`push of 1,000 queued edits (2 chunks)             ${ms(push.pushMs)}   aim < 3000 ms  (${push.left} rows left)`);
} finally {
  await browser.close();
  await server.stop();
}
