// The texts of the history list: each kind's mark and label, a record's one-line summary and
// the age of a version.
import { normalizeKind, text } from '../../core/db/normalize';
import type { EntityKind } from '../../core/db/types';
import type { HistoryItem } from '../../core/api/history';
import { entryOf } from '../../core/domain/lookup';

export const entityBadges: Record<EntityKind, { mark: string; label: string }> = {
  task: { mark: '✅', label: '任务' },
  anniversary: { mark: '🎂', label: '倒数日' },
  reminder: { mark: '🔔', label: '提醒' },
  note: { mark: '📝', label: '笔记' },
  class: { mark: '📚', label: '课程' },
  habit: { mark: '✅', label: '习惯' },
  focus: { mark: '⏱️', label: '专注' },
};

/** A kind the page does not know is shown like a reminder, as its summary is. */
export function badgeOf(entity: string): { mark: string; label: string } {
  return entryOf(entityBadges, entity) ?? entityBadges.reminder;
}

export function recordSummary(entity: string, record: Record<string, unknown>): string {
  switch (entity) {
    case 'task':
      return `${text(record.content)} · ${text(record.date)}`;
    case 'anniversary':
      return text(record.title);
    case 'note':
      return text(record.title) || '(未命名笔记)';
    case 'class':
      return text(record.name) || '(未命名课程)';
    case 'habit':
      return text(record.name);
    case 'focus':
      return `专注记录 · ${text(record.date)}`;
    default:
      return text(record.content);
  }
}

export function historyItemSummary(item: Pick<HistoryItem, 'entity' | 'snapshot'>): string {
  try {
    const record: unknown = JSON.parse(item.snapshot);
    if (typeof record !== 'object' || record === null) throw new Error('not a record');
    return recordSummary(item.entity, normalizeKind(item.entity, record));
  } catch {
    return '(无法解析的历史快照)';
  }
}

const minute = 60_000;
const hour = 3_600_000;
const day = 86_400_000;

export function relativeTime(time: number, now = Date.now()): string {
  const age = now - time;
  if (age < minute) return '刚刚';
  if (age < hour) return `${Math.floor(age / minute)} 分钟前`;
  if (age < day) return `${Math.floor(age / hour)} 小时前`;
  if (age < 7 * day) return `${Math.floor(age / day)} 天前`;
  return new Date(time).toLocaleDateString('zh-CN');
}
