import type { ReminderRecord } from '../../core/db/types';
import { recurrenceLabel } from '../../core/domain/recurrence';

const two = (n: number) => String(n).padStart(2, '0');

/** "YYYY-MM-DD HH:MM" of an instant, in local time. */
export function formatDateTime(ms: number): string {
  const d = new Date(ms);
  return `${d.getFullYear()}-${two(d.getMonth() + 1)}-${two(d.getDate())} ${two(d.getHours())}:${two(d.getMinutes())}`;
}

export function reminderRepeatLabel(r: Pick<ReminderRecord, 'recurrence' | 'count' | 'fired_count' | 'finished'>): string {
  if (!r.recurrence) return '';
  const name = recurrenceLabel(r.recurrence) || '重复';
  if (r.finished) return `${name} · 已结束`;
  if (r.count === null || r.count === undefined) return `${name} · 无限`;
  return `${name} · 剩 ${Math.max(0, r.count - (r.fired_count ?? 0))} 次`;
}

export function advanceDaysLabel(r: Pick<ReminderRecord, 'advance_days'>): string {
  const days = [...(r.advance_days ?? [])].sort((a, b) => a - b);
  return days.length === 0 ? '' : `提前 ${days.join('/')} 天`;
}
