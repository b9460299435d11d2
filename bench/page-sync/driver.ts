// Starts the real sync server serving the bundled bench page, seeds an account with 5,000
// records, and drives the page in headless Chromium and in WebKitGTK; prints the figures.
//
// Where a push's time goes (Chromium's CPU profile and timings of the engine's steps, 1,000
// completed tasks pushed in 2 chunks, load average ~25 on 8 cores): most of it the page waits,
// on IndexedDB and on the server. Before, every row taken for a push was written back with its
// record copied into `sent` (1,000 of the largest rows rewritten per push), and filing a reply
// took half the push. The rows are no longer rewritten (one meta row marks what went out), and
// the queue's keys and the first chunk are read in one transaction: the push fell from ~4x the
// row floor below to ~2.5x on a quiet machine (load ~3: 684 -> 433 ms Chromium, 810 -> 521 ms
// WebKitGTK), from ~5-7x to ~3.5x at load ~30. What is left: the two requests (the server's work
// included, printed as "on the wire": 150-180 ms quiet, a third of the push), and the filing
// transactions, almost all reads (each answered row, its stored copy, the next chunk's rows), the
// writes being one range delete per chunk. Filing with the rows the push had taken instead of
// reading them again saved nothing measurable: the reads left are the stored copies and the next
// chunk, which the filing needs. Reading rows as one key range is cheaper where a request per row
// is what costs (1,000 queue rows, median of 7, load ~8: 500 rows by key 24 ms, as a range 10-13
// ms in Chromium; 500 stored tasks by key ~20 ms whatever is done with them), so the next chunk is
// now read as a range too. In WebKitGTK the deletes cost most (each row and its entry in the
// queue's index of kinds, one by one: 500 rows 30 ms), so the queue lost that index (21 ms) and a
// last chunk whose range is the whole queue empties it (3 ms). Back to back against the build
// before (this bench alternating, 9 pairs, cores 2-7, load 5-9; the median over the pairs of each
// run's median of 5): WebKitGTK 304 -> 214 ms (its own share 230 -> 140), Chromium unchanged
// within the noise (200 -> 204, own share 125 -> 127); a scratch copy of this page timing 11
// pushes a run (medians, 3 pairs, load 5-9): Chromium 167/176/223 -> 148/166/204 ms, WebKitGTK
// 267/289/329 -> 218/209/231. Chunks go one after another (a failed request or a failed filing
// stops the later ones), so the wire cannot overlap the filing. At load 3-9 the push meets the
// aim of 300 ms in both engines; the push's line prints the wire beside it, and what reading and
// writing back every queue row would cost, measured in the same page: the push's filing did
// that before and no longer rewrites rows, so that line is a yardstick now, not its floor.
// Inside "on the wire" (Resource Timing beside the client's own marks, Chromium, load 4-10): the
// request itself, the server's work included, takes 20-35 ms per chunk of 500 (a plain C++ client
// on loopback had 500 edits of stored tasks filed in 19-27 ms); the page's side is ~9 ms a
// chunk: axios encoding the body as JSON (2-3 ms for some 210,000 characters), the XHR's send
// (3-4 ms), reading and parsing the reply (~3 ms).
import { writeFileSync } from 'node:fs';
import path from 'node:path';
import { apiCall, createVerifiedAccount, login } from '../../web/e2e/support/account';
import { launchBrowser } from '../../web/e2e/support/browser';
import { startServer } from '../../web/e2e/support/server';
import { pageSession } from '../support/session';
import { printAim } from '../support/aim';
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
    burst: await browser.page.evaluate(() => window.benchTickBurst(1000)),
    bulk: await browser.page.evaluate(() => window.benchBulkPush(1000)),
    rowFloor: await browser.page.evaluate(() => window.benchRowFloor(1000)),
  };
  await browser.close();

  // The desktop host's engine: another device of the same account, so it pulls the same 5,000.
  const skip = webkitSkipReason();
  const webkitSession = await login(server, seeder.email, seeder.password, { deviceId: 'bench-webkit-device' });
  const webkit: typeof chromium | null = skip
    ? null
    : await runInWebKit(`${server.origin}/#report=${encodeURIComponent(JSON.stringify(pageSession(webkitSession)))}`);

  type Figures = typeof chromium;
  const engines: Array<[string, Figures | null]> = [['Chromium', chromium], ['WebKitGTK', webkit]];
  const cell = (f: Figures | null, pick: (f: Figures) => number) => (f ? `${pick(f).toFixed(1)} ms` : '-').padStart(11);
  const row = (label: string, pick: (f: Figures) => number) =>
    console.log(`${label.padEnd(66)}${cell(chromium, pick)}${cell(webkit, pick)}`);
  console.log(`${''.padEnd(66)}${'Chromium'.padStart(11)}${'WebKitGTK'.padStart(11)}`);
  console.log(`${'seed 5,000 records on the server (10 pushes)'.padEnd(66)}${`${seedMs.toFixed(0)} ms`.padStart(11)}`);
  row('first sync of 5,000 records into an empty database, whole', (f) => f.first.ms);
  row('  of which the pull request alone (wire and parse)', (f) => f.first.wireMs);
  row('1,000 edits one by one: enqueueTask until it returns, median', (f) => f.push.callerMs);
  row('1,000 edits one by one: enqueueTask until committed, median', (f) => f.push.committedMs);
  row('  floor: a bare IndexedDB put in its own transaction, median', (f) => f.push.barePutMs);
  row('  push after them (the change timer pushed part meanwhile)', (f) => f.push.pushMs);
  row('1,000 edits handed over in one tick, until all committed, per edit', (f) => f.burst.perEditMs);
  row('  push of those 1,000 edits (2 chunks)', (f) => f.burst.pushMs);
  row('complete 1,000 tasks at once (completeMany), median of 5', (f) => f.bulk.enqueueMs);
  row('push of those 1,000 edits (2 chunks), median of 5', (f) => f.bulk.pushMs);
  row('  of which on the wire (both requests, sent to reply parsed), median', (f) => f.bulk.wireMs);
  row("  the page's own share (push less the wire), median", (f) => f.bulk.ownMs);
  row('  beside it: 1,000 queue-sized rows read and written back, median of 5', (f) => f.rowFloor);
  const shown = (f: Figures | null) =>
    f ? `${f.first.tasks} tasks, ${f.first.notes} notes shown; rows left ${f.push.left}, ${f.burst.left}, ${f.bulk.left}` : 'not run';
  console.log(`Chromium: ${shown(chromium)}; WebKitGTK: ${skip ? `not run (${skip})` : shown(webkit)}`);
  for (const [engine, f] of engines) {
    if (!f) continue;
    // The caller's time: the store shows the edit when enqueueTask returns; the write commits
    // afterwards, with the edits handed over meanwhile (group commit). The commit's aim is one
    // frame at 60 Hz: what waits on it (an editor closing after its save, a busy flag clearing)
    // is then drawn with the next frame or the one after, and the edit is on disk before the
    // user can do much else. One read-write transaction (the stored version, its history, the
    // record and its queue row) took 8-12 ms; a bare put in a transaction of its own is printed
    // beside it as the engine's floor.
    printAim({ label: `queue one edit: caller's time in enqueueTask until it returns, median of 1,000, ${engine}`, value: f.push.callerMs, aim: 1, unit: 'ms' });
    printAim({
      label: `queue one edit: its commit, enqueueTask until its promise settles, median of 1,000, ${engine}`,
      value: f.push.committedMs,
      aim: 16,
      unit: 'ms',
      note: `floor: a bare IndexedDB put in its own transaction ${f.push.barePutMs.toFixed(1)} ms`,
    });
    printAim({
      label: `push of 1,000 queued edits (2 chunks of 500, filing the replies included), median of 5, ${engine}`,
      value: f.bulk.pushMs,
      aim: 300,
      unit: 'ms',
      note: `wire ${f.bulk.wireMs.toFixed(0)} ms of it; page's own share ${f.bulk.ownMs.toFixed(0)} ms, where a filing that read and wrote back each of the 1,000 queue rows would take ${f.rowFloor.toFixed(0)} ms for that alone`,
    });
  }
} finally {
  await browser.close();
  await server.stop();
}
