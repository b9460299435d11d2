// Where a task lies in the importance-urgency matrix.
import type { TaskRecord } from '../../core/db/types';
import { dayDiff, isValidYmd, parseYmd } from '../../core/domain/dates';

export function isImportantTask(task: Pick<TaskRecord, 'priority'>): boolean {
  return task.priority === 'high';
}

/** Dated today or earlier; a date that is not a real day is never urgent. */
export function isUrgentTask(task: Pick<TaskRecord, 'date'>, today: Date): boolean {
  if (!isValidYmd(task.date)) return false;
  return dayDiff(parseYmd(task.date), today) <= 0;
}
