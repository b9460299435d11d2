// The agenda's short texts: the weekday characters of its strip, the strip week's range and
// the repeat chip of a task.
import type { TaskRecord } from '../../core/db/types';
import { recurrenceLabel } from '../../core/domain/recurrence';

/** Monday first, as the week strip shows them. */
export const agendaWeekdayChars = ['一', '二', '三', '四', '五', '六', '日'] as const;

/** The weekday character of a day (Monday "一" … Sunday "日"). */
export function weekdayChar(day: Date): string {
  return agendaWeekdayChars[(day.getDay() + 6) % 7];
}

/** "12月7日 – 12月13日": the first and last day of a week, without leading zeros. */
export function weekRangeText(first: Date, last: Date): string {
  const part = (d: Date) => `${d.getMonth() + 1}月${d.getDate()}日`;
  return `${part(first)} – ${part(last)}`;
}

/** The repeat chip: the rule's label (or "重复"), then how far the series runs. */
export function recurrenceShortLabel(task: Pick<TaskRecord, 'recurrence' | 'count' | 'finished'>): string {
  const rule = recurrenceLabel(task.recurrence) || '重复';
  if (task.finished) return `${rule} · 已结束`;
  if (task.count === null || task.count === undefined) return `${rule} · 无限`;
  return `${rule} · 剩 ${Math.max(0, task.count)} 次`;
}
