// Seeds eleven users on the real sync server, then times GET "/search" for one of them:
// 200 requests for a word in a third of the tasks and 200 for a word in one task. Prints the
// median and the 95th percentile of each.
import { apiCall, createVerifiedAccount, type TestAccount } from '../../web/e2e/support/account';
import { startServer, type RunningServer } from '../../web/e2e/support/server';
import { printAim } from '../support/aim';

const TASKS = 20_000;
const REMINDERS = 2_000;
const COUNTDOWNS = 500;
const USERS = 11;
const REQUESTS = 200;
const CHUNK = 500;
const COMMON = '会议';
const RARE = '稀有词';

const empty = { tasks: [], anniversaries: [], reminders: [], notes: [], class_schedules: [], habits: [], focus_sessions: [] };
const pad = (n: number, w = 2) => String(n).padStart(w, '0');

function task(userId: string, i: number) {
  const word = i === 7_777 ? `${RARE}整理` : i % 3 === 0 ? `${COMMON}纪要 ${i}` : `任务 ${i}`;
  return {
    id: `${userId}-task-${pad(i, 6)}`, user_id: userId, date: `2026-${pad((i % 12) + 1)}-${pad((i % 28) + 1)}`,
    content: word, completed: i % 4 === 0, sort_order: i % 7, postpone_count: 0, recurrence: '', count: null,
    finished: false, priority: ['', 'low', 'medium', 'high'][i % 4], time: i % 2 ? '09:30' : '',
    subtasks: [], tags: i % 5 === 0 ? ['工作'] : [], sub_account_id: null,
    created_at: 1_700_000_000_000 + i, updated_at: 1_700_000_000_000 + i,
  };
}

function reminder(userId: string, i: number) {
  return {
    id: `${userId}-rem-${pad(i, 5)}`, user_id: userId, content: i % 3 === 0 ? `${COMMON}提醒 ${i}` : `提醒 ${i}`,
    trigger_at: 1_800_000_000_000 + i * 60_000, recurrence: '', count: null, fired_count: 0, finished: false,
    advance_days: [], sub_account_id: null, created_at: 1_700_000_000_000 + i, updated_at: 1_700_000_000_000 + i,
  };
}

function countdown(userId: string, i: number) {
  return {
    id: `${userId}-ann-${pad(i, 4)}`, user_id: userId, title: i % 3 === 0 ? `${COMMON}纪念 ${i}` : `纪念日 ${i}`,
    target_date: `20${pad(10 + (i % 20))}-${pad((i % 12) + 1)}-${pad((i % 28) + 1)}`, rules: ['yearly'],
    color: '#f43f5e', category: 'default', calendar: 'solar', sub_account_id: null,
    created_at: 1_700_000_000_000 + i, updated_at: 1_700_000_000_000 + i,
  };
}

async function push(server: RunningServer, acct: TestAccount, batch: Partial<typeof empty>): Promise<void> {
  const res = await apiCall(server, 'POST', '/sync/push', { ...empty, ...batch }, acct.accessToken);
  if (res.status !== 200) throw new Error(`seed push failed: ${res.status} ${JSON.stringify(res.body).slice(0, 300)}`);
}

async function seed(server: RunningServer, acct: TestAccount): Promise<void> {
  const range = (n: number) => Array.from({ length: n }, (_, i) => i);
  for (let from = 0; from < TASKS; from += CHUNK) {
    await push(server, acct, { tasks: range(Math.min(CHUNK, TASKS - from)).map((i) => task(acct.userId, from + i)) as never });
  }
  for (let from = 0; from < REMINDERS; from += CHUNK) {
    await push(server, acct, { reminders: range(Math.min(CHUNK, REMINDERS - from)).map((i) => reminder(acct.userId, from + i)) as never });
  }
  await push(server, acct, { anniversaries: range(COUNTDOWNS).map((i) => countdown(acct.userId, i)) as never });
}

function percentile(sorted: number[], p: number): number {
  return sorted[Math.min(sorted.length - 1, Math.ceil((p / 100) * sorted.length) - 1)];
}

async function timeSearches(server: RunningServer, acct: TestAccount, word: string) {
  const times: number[] = [];
  let found = 0;
  for (let i = 0; i < REQUESTS; i++) {
    const start = performance.now();
    const res = await apiCall(server, 'GET', `/search?q=${encodeURIComponent(word)}&limit=50`, undefined, acct.accessToken);
    times.push(performance.now() - start);
    if (res.status !== 200) throw new Error(`search failed: ${res.status}`);
    const data = (res.body as { data: Record<string, unknown[]> }).data;
    found = data.tasks.length + data.reminders.length + data.anniversaries.length;
  }
  times.sort((a, b) => a - b);
  return { p50: percentile(times, 50), p95: percentile(times, 95), found };
}

const server = await startServer();
try {
  const seedStart = performance.now();
  const users: TestAccount[] = [];
  for (let u = 0; u < USERS; u++) {
    const acct = await createVerifiedAccount(server);
    await seed(server, acct);
    users.push(acct);
  }
  const seedMs = performance.now() - seedStart;
  const measured = users[0];

  const ms = (n: number) => `${n.toFixed(1).padStart(7)} ms`;
  console.log(`seed ${USERS} users × (${TASKS} tasks, ${REMINDERS} reminders, ${COUNTDOWNS} countdowns)  ${(seedMs / 1000).toFixed(1)} s`);
  for (const [label, word] of [['common word (a third of the tasks)', COMMON], ['rare word (one task)', RARE]] as const) {
    const r = await timeSearches(server, measured, word);
    console.log(`${REQUESTS} × GET /search, ${label}: p50 ${ms(r.p50)} (${r.found} rows)`);
    printAim({ label: `GET /search p95 of ${REQUESTS}, ${label}`, value: r.p95, aim: 50, unit: 'ms' });
  }
} finally {
  await server.stop();
}
