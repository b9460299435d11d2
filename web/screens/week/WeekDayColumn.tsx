// One day of the week view. Each column subscribes only to its own day's task list, so a
// change of one day redraws one column.
import { memo, useMemo } from 'react';
import type { ReminderRecord, TaskRecord } from '../../core/db/types';
import { getCategory } from '../../core/domain/countdown';
import { formatYmd } from '../../core/domain/dates';
import { sortTasks } from '../../core/domain/taskOrder';
import { useAnniversaryHits } from '../../core/hooks/useAnniversaryHits';
import { useReminderStore } from '../../core/stores/reminderStore';
import { useTaskStore } from '../../core/stores/taskStore';
import { inWorkspace, useWorkspaceStore } from '../../core/stores/workspaceStore';
import { Icon } from '../ui/Icon';
import { priorityDotClass } from '../ui/priority';
import { useBeneathDialogs } from '../ui/beneathDialogs';

const EMPTY_TASKS: TaskRecord[] = [];

export interface WeekDayColumnProps {
  day: Date;
  isToday: boolean;
  showReminder: boolean;
  onOpenTasks: (ymd: string) => void;
}

const twoDigits = (n: number) => String(n).padStart(2, '0');

/** A reminder's trigger time as local HH:MM. */
function clockText(ms: number): string {
  const at = new Date(ms);
  return `${twoDigits(at.getHours())}:${twoDigits(at.getMinutes())}`;
}

/** The open reminders that fire on the day (local time), earliest first; every workspace. */
export function remindersOn(reminders: readonly ReminderRecord[], ymd: string): ReminderRecord[] {
  return reminders
    .filter((r) => !r.finished && formatYmd(new Date(r.trigger_at)) === ymd)
    .sort((a, b) => a.trigger_at - b.trigger_at);
}

const lineClass = 'flex min-w-0 items-center gap-1 rounded px-1.5 leading-6';

function WeekDayColumnImpl({ day, isToday, showReminder, onOpenTasks }: WeekDayColumnProps) {
  const ymd = formatYmd(day);
  const dayTasks = useBeneathDialogs(useTaskStore((s) => s.tasksByDate[ymd] ?? EMPTY_TASKS));
  const currentId = useWorkspaceStore((s) => s.currentId);
  const allReminders = useReminderStore((s) => s.reminders);
  const allHits = useAnniversaryHits(ymd);

  const hits = useMemo(() => allHits.filter((h) => inWorkspace(h.anniversary, currentId)), [allHits, currentId]);
  const tasks = useMemo(() => sortTasks(dayTasks.filter((t) => inWorkspace(t, currentId))), [dayTasks, currentId]);
  const reminders = useMemo(
    () => (showReminder ? remindersOn(allReminders, ymd) : []),
    [showReminder, allReminders, ymd],
  );
  const now = Date.now();
  const empty = hits.length === 0 && tasks.length === 0 && reminders.length === 0;

  return (
    <div
      className={`flex min-h-0 min-w-0 cursor-pointer flex-col gap-1 overflow-y-auto border-l border-slate-100 p-1.5 text-xs transition-colors first:border-l-0 hover:bg-brand-50/40 ${
        isToday ? 'bg-brand-50/30' : ''
      }`}
      data-week-day={ymd}
      onClick={() => onOpenTasks(ymd)}
    >
      {hits.map((h, i) => (
        <div
          key={`hit-${i}`}
          className={`${lineClass} shrink-0 bg-slate-50 font-medium`}
          style={{ color: h.anniversary.color }}
          title={`${h.anniversary.title} · ${h.text}`}
          data-week-hit=""
        >
          <span className="shrink-0">{getCategory(h.anniversary.category).icon}</span>
          <span className="min-w-0 truncate">{h.anniversary.title}</span>
          <span className="min-w-0 truncate opacity-80">{h.text}</span>
        </div>
      ))}
      {tasks.map((t) => {
        const dot = priorityDotClass(t.priority);
        return (
          <div
            key={t.id}
            className={`${lineClass} shrink-0 text-slate-700 ${t.completed ? 'opacity-50' : 'bg-slate-100'}`}
            title={t.time ? `${t.time} ${t.content}` : t.content}
            data-week-task={t.id}
          >
            {t.completed ? <span className="shrink-0">✓</span> : null}
            {dot ? <span className={`size-1.5 shrink-0 rounded-full ${dot}`} /> : null}
            {t.time ? <span className="shrink-0 opacity-80 nums">{t.time}</span> : null}
            <span className={`min-w-0 flex-1 truncate ${t.completed ? 'line-through' : ''}`}>{t.content}</span>
          </div>
        );
      })}
      {reminders.map((r) => {
        const clock = clockText(r.trigger_at);
        const due = r.trigger_at <= now;
        return (
          <div
            key={r.id}
            className={`${lineClass} shrink-0 ${due ? 'text-slate-400' : 'bg-amber-50 text-amber-700'}`}
            title={`${clock} 提醒 · ${r.content}`}
            data-week-reminder={due ? 'due' : 'coming'}
          >
            <Icon name="bell" size={12} className="shrink-0" />
            <span className="shrink-0 opacity-80 nums">{clock}</span>
            <span className="min-w-0 flex-1 truncate">{r.content}</span>
          </div>
        );
      })}
      {empty ? <div className="py-2 text-center text-slate-300">—</div> : null}
    </div>
  );
}

export const WeekDayColumn = memo(WeekDayColumnImpl);
