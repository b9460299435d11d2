// The calendar's quadrant view: every open task in one cell of the importance-urgency matrix.
import { memo, useMemo, useState } from 'react';
import type { TaskRecord } from '../../core/db/types';
import { formatYmd } from '../../core/domain/dates';
import { priorityRank } from '../../core/domain/taskOrder';
import { useTaskSnapshot } from '../../core/hooks/useTaskSnapshot';
import { inWorkspace, useWorkspaceStore } from '../../core/stores/workspaceStore';
import { QuadrantList } from './QuadrantList';
import { isImportantTask, isUrgentTask } from './urgency';

export interface QuadrantViewProps {
  onOpenTasks: (ymd: string) => void;
}

type QuadrantKey = 'importantUrgent' | 'importantNotUrgent' | 'urgentNotImportant' | 'neither';

// The dark tints are dark already: at 40 % over the dark card they all came out the same grey,
// so there they are laid on whole. The neutral frame's dark border (slate-200) would vanish
// against the card; it takes the next visible grey.
const QUADRANTS: readonly { key: QuadrantKey; title: string; hint: string; tone: string; chip: string; marker: string }[] = [
  { key: 'importantUrgent', title: '重要且紧急', hint: '今天就做', tone: 'border-red-200 bg-red-50/40 dark:bg-red-50', chip: 'bg-red-500', marker: 'important-urgent' },
  { key: 'importantNotUrgent', title: '重要不紧急', hint: '安排时间做', tone: 'border-amber-200 bg-amber-50/40 dark:bg-amber-50', chip: 'bg-amber-500', marker: 'important' },
  { key: 'urgentNotImportant', title: '紧急不重要', hint: '尽快处理或委托', tone: 'border-sky-200 bg-sky-50/40 dark:bg-sky-50', chip: 'bg-sky-500', marker: 'urgent' },
  { key: 'neither', title: '不重要不紧急', hint: '碎片时间或放弃', tone: 'border-slate-200 bg-slate-50/60 dark:border-slate-400', chip: 'bg-slate-400', marker: 'neither' },
];

function isOpen(t: TaskRecord): boolean {
  return (t.deleted_at === undefined || t.deleted_at === null) && !t.completed && !t.finished;
}

/** By date as text, then by priority; equal tasks keep their order (the sort is stable). */
function byDateThenPriority(a: TaskRecord, b: TaskRecord): number {
  if (a.date !== b.date) return a.date < b.date ? -1 : 1;
  return priorityRank(a.priority) - priorityRank(b.priority);
}

export function sortIntoQuadrants(tasks: readonly TaskRecord[], today: Date, currentId: string): Record<QuadrantKey, TaskRecord[]> {
  const lists: Record<QuadrantKey, TaskRecord[]> = { importantUrgent: [], importantNotUrgent: [], urgentNotImportant: [], neither: [] };
  for (const t of tasks) {
    if (!isOpen(t) || !inWorkspace(t, currentId)) continue;
    const important = isImportantTask(t);
    const urgent = isUrgentTask(t, today);
    const key = important ? (urgent ? 'importantUrgent' : 'importantNotUrgent') : urgent ? 'urgentNotImportant' : 'neither';
    lists[key].push(t);
  }
  for (const list of Object.values(lists)) list.sort(byDateThenPriority);
  return lists;
}

function QuadrantViewImpl({ onOpenTasks }: QuadrantViewProps) {
  const tasks = useTaskSnapshot();
  // Taken once: left open past midnight, the view keeps the day it was opened on.
  const [today] = useState(() => new Date());
  const currentId = useWorkspaceStore((s) => s.currentId);
  const lists = useMemo(() => sortIntoQuadrants(tasks, today, currentId), [tasks, today, currentId]);
  const todayStr = formatYmd(today);

  return (
    <div className="fade-up grid h-full min-h-0 grid-cols-2 grid-rows-2 gap-3" data-quadrant-grid="">
      {QUADRANTS.map((q) => (
        <QuadrantList
          key={q.key}
          title={q.title}
          hint={q.hint}
          tone={q.tone}
          chip={q.chip}
          tasks={lists[q.key]}
          todayStr={todayStr}
          onOpenTasks={onOpenTasks}
          data-quadrant={q.marker}
        />
      ))}
    </div>
  );
}

export const QuadrantView = memo(QuadrantViewImpl);
