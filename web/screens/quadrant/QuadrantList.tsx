// One quadrant of the importance-urgency matrix: header with count and hint, then its tasks.
import type { HTMLAttributes } from 'react';
import type { TaskRecord } from '../../core/db/types';
import { priorityDotClass } from '../ui/priority';
import { useDrawnCount } from '../ui/useDrawnCount';

export interface QuadrantListProps extends HTMLAttributes<HTMLDivElement> {
  title: string;
  hint: string;
  /** Border and background classes of the frame. */
  tone: string;
  /** Background class of the header dot. */
  chip: string;
  tasks: readonly TaskRecord[];
  /** Today as YYYY-MM-DD; earlier dates show red. */
  todayStr: string;
  onOpenTasks: (ymd: string) => void;
}

/** Rows drawn with the view; a longer list fills in over the following frames. */
const FIRST_ROWS = 60;
const MORE_ROWS = 300;

export function QuadrantList({ title, hint, tone, chip, tasks, todayStr, onOpenTasks, className = '', ...rest }: QuadrantListProps) {
  // Thousands of open tasks would hold up the view's first frame; the rows past the first
  // screenful follow right after it.
  const shown = useDrawnCount(tasks.length, FIRST_ROWS, MORE_ROWS);
  return (
    // The tints are see-through; the white under them keeps them readable over any window backdrop.
    <div className={`min-h-0 overflow-hidden rounded-2xl bg-white shadow-card ${className}`} {...rest}>
      <div className={`flex h-full min-h-0 flex-col rounded-2xl border ${tone}`}>
        <div className="flex shrink-0 items-center gap-2 px-3 pt-3 pb-2">
          <span className={`size-2 shrink-0 rounded-full ${chip}`} />
          <span className="text-sm font-semibold text-slate-700">{title}</span>
          <span className="rounded-full bg-white/70 px-1.5 text-xs text-slate-500 nums" data-quadrant-count="">
            {tasks.length}
          </span>
          <span className="ml-auto truncate text-[11px] text-slate-400">{hint}</span>
        </div>
        <div className="flex min-h-0 flex-1 flex-col gap-1 overflow-y-auto px-3 pb-3">
          {tasks.length === 0 ? (
            <div className="py-4 text-center text-xs text-slate-300">— 空 —</div>
          ) : (
            tasks.slice(0, shown).map((t) => {
              const dot = priorityDotClass(t.priority);
              const overdue = t.date < todayStr;
              return (
                <button
                  key={t.id}
                  type="button"
                  className="flex min-w-0 shrink-0 items-center gap-1.5 rounded-lg bg-white/80 px-2 py-1.5 text-left text-xs transition-colors hover:bg-slate-50"
                  title={t.time ? `${t.date} ${t.time} ${t.content}` : `${t.date} ${t.content}`}
                  data-quadrant-task={t.id}
                  onClick={() => onOpenTasks(t.date)}
                >
                  {dot ? <span className={`size-1.5 shrink-0 rounded-full ${dot}`} /> : null}
                  <span className={`shrink-0 nums ${overdue ? 'font-medium text-red-500' : 'text-slate-400'}`}>{t.date.slice(-5)}</span>
                  {t.time ? <span className="shrink-0 text-slate-400 nums">{t.time}</span> : null}
                  <span className="min-w-0 flex-1 truncate text-slate-700">{t.content}</span>
                </button>
              );
            })
          )}
        </div>
      </div>
    </div>
  );
}
