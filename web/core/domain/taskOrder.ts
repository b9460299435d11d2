// The one order of a day's tasks, used by every list in the page.
import type { TaskRecord } from '../db/types';

type OrderFields = Pick<TaskRecord, 'priority' | 'sort_order' | 'created_at'> & {
  time?: string | null;
};

/** 0 high, 1 medium, 2 low, 3 anything else (no priority included). */
export function priorityRank(priority: unknown): number {
  switch (priority) {
    case 'high':
      return 0;
    case 'medium':
      return 1;
    case 'low':
      return 2;
    default:
      return 3;
  }
}

function num(value: unknown): number {
  return typeof value === 'number' && Number.isFinite(value) ? value : 0;
}

/**
 * All-day tasks first, then by time, then by priority (high, medium, low, none),
 * then `sort_order`, then creation time.
 */
export function compareTasks(a: OrderFields, b: OrderFields): number {
  const ta = a.time || '';
  const tb = b.time || '';
  if (ta === '' && tb !== '') return -1;
  if (ta !== '' && tb === '') return 1;
  if (ta !== tb) return ta < tb ? -1 : 1;
  const pr = priorityRank(a.priority) - priorityRank(b.priority);
  if (pr !== 0) return pr;
  const so = num(a.sort_order) - num(b.sort_order);
  if (so !== 0) return so;
  return num(a.created_at) - num(b.created_at);
}

/** A new, sorted list; ties keep their order and the given list is untouched. */
export function sortTasks<T extends OrderFields>(tasks: readonly T[]): T[] {
  return [...tasks].sort(compareTasks);
}
