// Texts the day panel shows for a task.
import type { TaskRecord } from '../../core/db/types';
import { recurrenceLabel } from '../../core/domain/recurrence';

/** The repeat label of a task: its rule, then how many repetitions are left. */
export function taskRepeatLabel(task: Pick<TaskRecord, 'recurrence' | 'finished' | 'count'>): string {
  const rule = recurrenceLabel(task.recurrence) || '重复';
  if (task.finished) return `${rule} · 已结束`;
  if (task.count === null || task.count === undefined) return `${rule} · 无限`;
  return `${rule} · 剩 ${Math.max(0, task.count)} 次`;
}

/** The instant of a local day (YYYY-MM-DD) at HH:MM, seconds 0, in milliseconds. */
export function localInstant(ymd: string, hhmm: string): number {
  const [y, m, d] = ymd.split('-').map(Number);
  const [hh, mm] = hhmm.split(':').map(Number);
  return new Date(y, m - 1, d, hh, mm, 0, 0).getTime();
}
