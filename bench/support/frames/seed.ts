// The task load every input-to-paint bench runs on: 10,000 tasks in the store, 2,000 of them in
// the current month (some 65 a day: every cell overflows, the day panel lists dozens), the rest
// over the eleven months before it. Mixed like a real list: a third completed, all priorities,
// half of them timed, some with subtasks and tags.
import type { TaskRecord } from '../../../web/core/db/types';
import { testTask } from '../../../web/core/testing/records';

export const TASKS = 10_000;
export const TASKS_IN_MONTH = 2_000;
const BATCH = 500;

const pad = (n: number) => String(n).padStart(2, '0');
export const ymd = (d: Date) => `${d.getFullYear()}-${pad(d.getMonth() + 1)}-${pad(d.getDate())}`;

/** The shown month's first day and the 15th (the day whose panel the benches open), and the next month's first. */
export function benchDays(now = new Date()): { first: string; day: string; nextFirst: string } {
  return {
    first: ymd(new Date(now.getFullYear(), now.getMonth(), 1)),
    day: ymd(new Date(now.getFullYear(), now.getMonth(), 15)),
    nextFirst: ymd(new Date(now.getFullYear(), now.getMonth() + 1, 1)),
  };
}

function taskAt(i: number, userId: string, now: Date): TaskRecord & { deleted_at: null } {
  const year = now.getFullYear();
  const month = now.getMonth();
  let date: Date;
  if (i < TASKS_IN_MONTH) {
    date = new Date(year, month, (i % new Date(year, month + 1, 0).getDate()) + 1);
  } else {
    const k = i - TASKS_IN_MONTH;
    date = new Date(year, month - 1 - (k % 11), (Math.floor(k / 11) % 28) + 1);
  }
  return {
    ...testTask(`bench-task-${String(i).padStart(6, '0')}`, {
      user_id: userId,
      date: ymd(date),
      content: `任务 ${i}`,
      completed: i % 3 === 0,
      sort_order: i % 7,
      priority: (['', 'low', 'medium', 'high'] as const)[i % 4],
      time: i % 2 ? `${pad(8 + (i % 10))}:30` : '',
      subtasks: i % 10 === 0 ? [{ text: '子任务', done: false }] : [],
      tags: i % 6 === 0 ? ['工作'] : [],
      created_at: 1_700_000_000_000 + i,
      updated_at: 1_700_000_000_000 + i,
    }),
    deleted_at: null,
  };
}

/** The tasks as push batches. */
export function* taskBatches(userId: string, now = new Date()): Iterable<Record<string, unknown[]>> {
  for (let from = 0; from < TASKS; from += BATCH) {
    yield { tasks: Array.from({ length: BATCH }, (_, k) => taskAt(from + k, userId, now)) };
  }
}
