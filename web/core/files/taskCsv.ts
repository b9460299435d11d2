// The tasks as a CSV file that spreadsheets open (UTF-8 with a byte-order mark, CR LF).
import { getRepository } from '../db/repository';
import type { TaskRecord } from '../db/types';
import { exportFileName } from './fileName';
import { saveTextFile, type SaveResult } from './saveFile';

export const TASK_CSV_HEADER = 'date,time,content,completed,priority,recurrence,subtasks,tags,sub_account_id';

const BYTE_ORDER_MARK = '\uFEFF';
const NEEDS_QUOTES = /[",\r\n]/;

/** One CSV field: empty for an absent value, quoted only when it must be. */
export function csvField(value: unknown): string {
  if (value === undefined || value === null) return '';
  const text = String(value);
  return NEEDS_QUOTES.test(text) ? `"${text.replace(/"/g, '""')}"` : text;
}

function taskRow(task: TaskRecord): string {
  // A ";" inside a subtask would split it on the way back in; tags are written as they are.
  const subtasks = (task.subtasks ?? []).map((s) => String(s.text).replace(/;/g, '；')).join(';');
  const tags = (task.tags ?? []).join(';');
  return [
    task.date,
    task.time || '',
    task.content,
    task.completed ? 'true' : 'false',
    task.priority || '',
    task.recurrence || '',
    subtasks,
    tags,
    task.sub_account_id ?? '',
  ]
    .map(csvField)
    .join(',');
}

/** The whole CSV text of the tasks, in the order given; no line end after the last row. */
export function tasksToCsv(tasks: readonly TaskRecord[]): string {
  const rows = [TASK_CSV_HEADER];
  for (const task of tasks) rows.push(taskRow(task));
  return BYTE_ORDER_MARK + rows.join('\r\n');
}

export async function exportTasksCsv(): Promise<SaveResult> {
  const text = tasksToCsv(await getRepository().allTasks());
  return saveTextFile(exportFileName('csv'), text, 'text/csv');
}
