// Runs in Chromium and in WebKitGTK: writes 10,000 tasks through the repository, then times the reads
// the calendar does (one month, all tasks). Results land on window.__bench.
import { getDatabase } from '../../web/core/db/database';
import { getRepository } from '../../web/core/db/repository';
import type { TaskRecord } from '../../web/core/db/types';
import { newId } from '../../web/core/platform/ids';
import { reportToDriver } from '../support/report';

const TASKS = 10_000;
const READ_RUNS = 15;

type Figures = Record<string, number>;

function makeTask(i: number): TaskRecord {
  // Spread over the 365 days of 2025, about 27 a day (some 830 in a month).
  const day = new Date(2025, 0, 1 + (i % 365));
  const ymd = `${day.getFullYear()}-${String(day.getMonth() + 1).padStart(2, '0')}-${String(day.getDate()).padStart(2, '0')}`;
  const now = Date.now();
  return {
    id: newId(),
    user_id: 'bench-user',
    date: ymd,
    content: `任务 ${i}：整理本周的会议纪要并发给大家`,
    completed: i % 3 === 0,
    sort_order: i % 7,
    postpone_count: 0,
    recurrence: i % 10 === 0 ? 'weekly' : '',
    count: null,
    finished: false,
    priority: (['', 'low', 'medium', 'high'] as const)[i % 4],
    time: i % 2 ? '09:30' : '',
    subtasks: i % 5 === 0 ? [{ text: '子任务', done: false }] : [],
    tags: i % 4 === 0 ? ['工作'] : [],
    sub_account_id: null,
    created_at: now,
    updated_at: now,
    ...(i % 50 === 0 ? { deleted_at: now } : {}),
  };
}

async function timeIt<T>(fn: () => Promise<T>): Promise<[number, T]> {
  const t0 = performance.now();
  const result = await fn();
  return [performance.now() - t0, result];
}

function stats(samples: number[]): { median: number; max: number } {
  const sorted = [...samples].sort((a, b) => a - b);
  return { median: sorted[Math.floor(sorted.length / 2)], max: sorted[sorted.length - 1] };
}

async function run(): Promise<Figures> {
  const repo = getRepository();
  const figures: Figures = {};
  const tasks = Array.from({ length: TASKS }, (_, i) => makeTask(i));

  const [bulkMs] = await timeIt(() => repo.putTasks(tasks));
  figures['write 10000 tasks (one putTasks, first write) ms'] = bulkMs;

  const singles = tasks.slice(0, 200).map((t) => ({ ...t, content: `${t.content}（改）`, updated_at: t.updated_at + 1 }));
  const [singleMs] = await timeIt(async () => {
    for (const t of singles) await repo.putTask(t);
  });
  figures['edit 200 tasks one putTask at a time (with history) ms per task'] = singleMs / singles.length;

  const [queueMs] = await timeIt(async () => {
    for (const t of singles) await repo.enqueuePending('task', t, tasks[0]);
  });
  figures['enqueue 200 edits ms per edit'] = queueMs / singles.length;

  // What the engine does for one queued edit (record, history step, queue row in one
  // transaction), and for a bulk action (a batch of 500 per transaction).
  const edits = tasks.slice(200, 400).map((t) => ({ ...t, content: `${t.content}（再改）`, updated_at: t.updated_at + 1 }));
  const [editMs] = await timeIt(async () => {
    for (const t of edits) await repo.saveEdit('task', t);
  });
  figures['queue 200 edits one saveEdit at a time ms per edit'] = editMs / edits.length;
  const bulk = tasks.slice(400, 2400).map((t) => ({ record: { ...t, completed: true, updated_at: t.updated_at + 1 } }));
  const [bulkEditMs] = await timeIt(async () => {
    for (let i = 0; i < bulk.length; i += 500) await repo.saveEdits('task', bulk.slice(i, i + 500));
  });
  figures['queue 2000 edits in batches of 500 ms per edit'] = bulkEditMs / bulk.length;

  const changed = tasks.map((t) => ({ ...t, updated_at: t.updated_at + 2 }));
  const [rewriteMs] = await timeIt(() => repo.putTasks(changed));
  figures['rewrite 10000 changed tasks (10000 history snapshots) ms'] = rewriteMs;

  const monthSamples: number[] = [];
  let monthCount = 0;
  for (let r = 0; r < READ_RUNS; r++) {
    const m = r % 12;
    const last = new Date(2025, m + 1, 0).getDate();
    const mm = String(m + 1).padStart(2, '0');
    const [ms, rows] = await timeIt(() => repo.tasksByDateRange(`2025-${mm}-01`, `2025-${mm}-${last}`));
    monthSamples.push(ms);
    monthCount = rows.length;
  }
  const month = stats(monthSamples);
  // The floor: the same months' rows from the date index alone, nothing dropped or normalised.
  const rawMonth: number[] = [];
  for (let r = 0; r < READ_RUNS; r++) {
    const mm = String((r % 12) + 1).padStart(2, '0');
    const [ms] = await timeIt(() => getDatabase().tasks.where('date').between(`2025-${mm}-01`, `2025-${mm}-31`, true, true).toArray());
    rawMonth.push(ms);
  }
  figures['read one month (tasks returned)'] = monthCount;
  figures['read one month ms median'] = month.median;
  figures['read one month ms max'] = month.max;
  figures['  floor: the month read from the date index alone ms median'] = stats(rawMonth).median;

  const allSamples: number[] = [];
  let allCount = 0;
  for (let r = 0; r < READ_RUNS; r++) {
    const [ms, rows] = await timeIt(() => repo.allTasks());
    allSamples.push(ms);
    allCount = rows.length;
  }
  const all = stats(allSamples);
  const rawAll: number[] = [];
  for (let r = 0; r < READ_RUNS; r++) rawAll.push((await timeIt(() => getDatabase().tasks.toArray()))[0]);
  figures['read all tasks (live tasks returned)'] = allCount;
  figures['read all tasks ms median'] = all.median;
  figures['read all tasks ms max'] = all.max;
  figures['  floor: the table read alone ms median'] = stats(rawAll).median;
  return figures;
}

const w = window as unknown as { __bench?: { ok: boolean; figures?: Figures; error?: string } };
const done = run();
// Opened with "#report" (in WebKitGTK, which has no remote control here): the figures go out by console.
if (location.hash === '#report') reportToDriver(() => done);
done.then(
  (figures) => {
    w.__bench = { ok: true, figures };
  },
  (e: unknown) => {
    w.__bench = { ok: false, error: e instanceof Error ? `${e.name}: ${e.message}` : String(e) };
  },
);
