// One day of the month grid. Each cell subscribes only to its own day's task list and
// to the slices it shows, so a change of one day redraws one cell.
import { memo, useMemo, useState, type DragEvent } from 'react';
import type { AnniversaryRecord, ClassConfigRecord, ClassRecord, HabitRecord, TaskRecord } from '../../core/db/types';
import { getDayLabel, getLunarDayInfo, lunarDayText } from '../../core/domain/almanac';
import { anniversaryHitsOn, getCategory } from '../../core/domain/countdown';
import { isoWeekday } from '../../core/domain/dates';
import { activeHabits, habitFirstDay, isCheckedIn } from '../../core/domain/habits';
import { getHolidayMark } from '../../core/domain/holidays';
import { entryOf } from '../../core/domain/lookup';
import { teachingWeek, weekPatternMatches } from '../../core/domain/teachingWeek';
import { matchesTaskFilter, type TaskFilter } from '../../core/stores/taskFilterStore';
import { useTaskStore } from '../../core/stores/taskStore';
import { inWorkspace } from '../../core/stores/workspaceStore';
import { useBeneathDialogs } from '../ui/beneathDialogs';
import { priorityDotClass } from '../ui/priority';
import {
  calendarFontSizeVar,
  cellClassLines,
  cellFontSizeVar,
  cellSmallFontSizeVar,
  cellTaskLines,
  colorWithAlpha,
  dayLabelClasses,
} from './cellStyle';
import { sortedDayTasks } from './dayTaskOrder';
import { HolidayBadge } from './HolidayBadge';

/** The drag data type that carries a task id between cells. */
export const TASK_DRAG_TYPE = 'text/task-id';

const EMPTY_TASKS: TaskRecord[] = [];
const DEFAULT_TERM_WEEKS = 16;

/**
 * What every cell of one grid shows alike: the grid reads these once and hands the same object
 * to all its cells, so a cell's own work on a render is its day alone.
 */
export interface MonthCellShared {
  currentId: string;
  filter: TaskFilter;
  filtering: boolean;
  showTimetable: boolean;
  showHabits: boolean;
  showHolidays: boolean;
  classes: readonly ClassRecord[];
  classConfig: ClassConfigRecord | null;
  habits: readonly HabitRecord[];
  anniversaries: readonly AnniversaryRecord[];
  fontFamily: string;
  dayColor: { className: string; color?: string };
  lineColor: { className: string; color?: string };
  onOpenTasks: (ymd: string) => void;
  /** Off in the mobile layout: there cells take no drops and lines do not drag. */
  dragEnabled: boolean;
}

export interface MonthCellProps {
  day: Date;
  /** `day` as YYYY-MM-DD. */
  ymd: string;
  inMonth: boolean;
  isToday: boolean;
  showLunar: boolean;
  shared: MonthCellShared;
}

/** Only open, unfinished, one-off tasks move by dragging. */
export function isDraggableTask(task: TaskRecord): boolean {
  return !task.completed && !task.finished && !task.recurrence;
}

function taskTooltip(task: TaskRecord): string {
  const timed = task.time ? `${task.time} ` : '';
  if (task.recurrence && !task.completed) return `重复任务请用编辑修改日期 · ${timed}${task.content}`;
  return `${timed}${task.content}`;
}

/** The classes of a day: its weekday, its workspace, its teaching week; by period, then start. */
export function classesOn(
  classes: readonly ClassRecord[],
  day: Date,
  currentId: string,
  termStart: string,
  termWeeks: number,
): ClassRecord[] {
  const weekday = isoWeekday(day);
  const week = teachingWeek(termStart, termWeeks, day);
  return classes
    .filter(
      (c) =>
        c.weekday === weekday &&
        inWorkspace(c, currentId) &&
        weekPatternMatches(c.week_pattern ?? 'all', week, termWeeks),
    )
    .sort((a, b) => a.period - b.period || (a.start_time < b.start_time ? -1 : a.start_time > b.start_time ? 1 : 0));
}

/**
 * The habit tally of a day over the workspace's active habits that already existed then; null
 * when there are none (a day before every habit offers nothing to check in).
 */
export function habitTally(habits: readonly HabitRecord[], ymd: string, currentId: string): { done: number; total: number } | null {
  const shown = activeHabits(habits).filter((h) => inWorkspace(h, currentId) && habitFirstDay(h) <= ymd);
  if (shown.length === 0) return null;
  return { done: shown.filter((h) => isCheckedIn(h, ymd)).length, total: shown.length };
}

function MonthCellImpl({ day, ymd, inMonth, isToday, showLunar, shared }: MonthCellProps) {
  const { currentId, filter, filtering, showTimetable, showHabits, showHolidays, fontFamily, dayColor, lineColor, onOpenTasks, dragEnabled } =
    shared;
  // The ring belongs to the day it was raised on: a cell shows another day once the grid
  // moves to another month, and that day has no drag over it.
  const [dragOverDay, setDragOverDay] = useState<string | null>(null);
  if (dragOverDay !== null && dragOverDay !== ymd) setDragOverDay(null);
  const dragOver = dragOverDay === ymd;
  const dayTasks = useBeneathDialogs(useTaskStore((s) => s.tasksByDate[ymd] ?? EMPTY_TASKS));
  const allHits = useMemo(() => anniversaryHitsOn(shared.anniversaries, ymd), [shared.anniversaries, ymd]);
  const hits = allHits.filter((h) => inWorkspace(h.anniversary, currentId));

  const info = getLunarDayInfo(day);
  const label = getDayLabel(info, { fuOnlyFirst: true, date: day });
  const labelText = label.text || (showLunar ? lunarDayText(info) : '');
  const labelClass = label.text ? `${entryOf(dayLabelClasses, label.kind) ?? ''} font-medium` : 'text-slate-400';
  const holiday = showHolidays ? getHolidayMark(ymd) : null;
  const holidayTip = holiday ? (holiday.kind === 'rest' ? holiday.name : '调休补班') : undefined;

  const tasks = sortedDayTasks(dayTasks, currentId);
  const config = shared.classConfig;
  const classes = showTimetable
    ? classesOn(shared.classes, day, currentId, config?.term_start ?? '', config?.term_weeks || DEFAULT_TERM_WEEKS)
    : [];
  // The greyed days belong to the neighbouring months' own grids, check-ins included.
  const tally = showHabits && inMonth ? habitTally(shared.habits, ymd, currentId) : null;

  const onDrop = (e: DragEvent) => {
    e.preventDefault();
    setDragOverDay(null);
    const id = e.dataTransfer.getData(TASK_DRAG_TYPE);
    if (!id) return;
    const { tasksByDate, moveTask } = useTaskStore.getState();
    let found: TaskRecord | undefined;
    for (const list of Object.values(tasksByDate)) {
      found = list.find((t) => t.id === id);
      if (found) break;
    }
    if (!found || found.date === ymd || found.recurrence) return;
    moveTask(found, ymd).catch(() => {
      // The move already shows; a failed write is retried with the next change.
    });
  };

  const dropHandlers = dragEnabled
    ? {
        onDragOver: (e: DragEvent) => {
          e.preventDefault();
          e.dataTransfer.dropEffect = 'move';
          if (!dragOver) setDragOverDay(ymd);
        },
        onDragLeave: (e: DragEvent) => {
          const next = e.relatedTarget as Node | null;
          if (next && e.currentTarget.contains(next)) return;
          setDragOverDay(null);
        },
        onDrop,
      }
    : {};

  // Drawn on the CPU the hover shows at once: its two transitions painted the cell again in every
  // frame and put the day number on a layer of its own, a few ms on whatever the pointer's cell
  // was drawn with (closing a dialog over it, say).
  return (
    <div
      role="gridcell"
      data-date={ymd}
      data-in-month={inMonth ? 'true' : 'false'}
      onClick={() => onOpenTasks(ymd)}
      className={`group relative flex min-h-0 min-w-0 cursor-pointer flex-col gap-0.5 overflow-hidden border-r border-b border-slate-100 p-1 transition-colors hover:bg-brand-50/50 software:transition-none ${
        inMonth ? 'bg-white' : 'bg-slate-50/60 text-slate-400'
      } ${dragOver ? 'ring-2 ring-brand-500 ring-inset' : ''}`}
      {...dropHandlers}
    >
      <div className="flex min-w-0 items-center gap-1">
        <span
          className={`flex size-6 shrink-0 items-center justify-center rounded-full leading-none transition-transform group-hover:scale-105 software:transition-none ${
            isToday ? 'bg-brand-600 font-bold text-white' : `font-semibold ${dayColor.className}`
          }`}
          style={{ fontFamily, fontSize: calendarFontSizeVar, color: isToday ? undefined : dayColor.color }}
          data-today={isToday ? 'true' : undefined}
        >
          {day.getDate()}
        </span>
        {holiday ? <HolidayBadge holiday={holiday} title={holidayTip} className="max-sm:hidden" /> : null}
        {hits.length > 0 ? (
          <span className="flex gap-0.5 sm:hidden" aria-hidden="true">
            {hits.slice(0, 3).map((h, i) => (
              <span key={i} className="size-1.5 rounded-full" style={{ backgroundColor: h.anniversary.color }} />
            ))}
          </span>
        ) : null}
        {hits.length > 0 ? (
          <span
            className="min-w-0 flex-1 truncate text-xs font-medium"
            style={{ color: hits[0].anniversary.color }}
            title={hits.map((h) => `${h.anniversary.title} · ${h.text}`).join('\n')}
            data-mobile-anniversary=""
          >
            {getCategory(hits[0].anniversary.category).icon} {hits[0].anniversary.title} · {hits[0].text}
            {hits.length > 1 ? ` +${hits.length - 1}` : ''}
          </span>
        ) : null}
      </div>
      {labelText || holiday ? (
        <div
          className={`flex min-w-0 items-center gap-1 text-[10px] leading-4 sm:text-[11px] ${labelText ? '' : 'sm:hidden'}`}
          data-day-label=""
        >
          {holiday ? <HolidayBadge holiday={holiday} className="sm:hidden" /> : null}
          {labelText ? <span className={`truncate ${labelClass}`}>{labelText}</span> : null}
        </div>
      ) : null}
      {classes.length > 0 ? (
        <div className="flex min-w-0 flex-col gap-0.5" style={{ fontSize: cellFontSizeVar }}>
          {classes.map((c, i) => (
            <div
              key={c.id}
              data-class-summary=""
              className={`flex min-w-0 items-center gap-1 truncate rounded-sm border-l-2 px-1 ${
                i === 0 ? '' : i < cellClassLines ? 'max-sm:hidden' : 'hidden'
              }`}
              style={{ borderColor: c.color, backgroundColor: colorWithAlpha(c.color, 0.1) }}
              title={`${c.name} · ${c.start_time}–${c.end_time}${c.location ? ` · ${c.location}` : ''}`}
            >
              <span className="truncate font-medium" style={{ color: c.color }}>
                {c.name}
              </span>
              <span className="shrink-0 opacity-70" style={{ fontSize: cellSmallFontSizeVar }}>
                {c.start_time}
              </span>
            </div>
          ))}
          {classes.length > cellClassLines ? (
            <div className="opacity-70 max-sm:hidden" style={{ fontSize: cellSmallFontSizeVar }}>
              +{classes.length - cellClassLines} 更多
            </div>
          ) : null}
          {classes.length > 1 ? (
            <div className="opacity-70 sm:hidden" style={{ fontSize: cellSmallFontSizeVar }}>
              +{classes.length - 1} 节课
            </div>
          ) : null}
        </div>
      ) : null}
      {tasks.length > 0 ? (
        <div
          className={`flex min-w-0 flex-col gap-0.5 ${lineColor.className}`}
          style={{ fontSize: cellFontSizeVar, color: lineColor.color }}
        >
          {tasks.slice(0, cellTaskLines).map((t, line) => {
            const draggable = dragEnabled && isDraggableTask(t);
            const dimmed = !t.completed && filtering && !matchesTaskFilter(t, filter);
            const subtasks = t.subtasks ?? [];
            const dot = priorityDotClass(t.priority);
            return (
              // Keyed by the line's place: another day's lines reuse these elements.
              <div
                key={line}
                data-task-summary=""
                data-task-id={t.id}
                draggable={draggable}
                onDragStart={
                  draggable
                    ? (e) => {
                        e.dataTransfer.setData(TASK_DRAG_TYPE, t.id);
                        e.dataTransfer.effectAllowed = 'move';
                      }
                    : undefined
                }
                title={taskTooltip(t)}
                className={`flex min-w-0 items-center gap-0.5 rounded px-1 leading-5 sm:gap-1 ${
                  t.completed ? 'opacity-50' : `bg-slate-100 ${dimmed ? 'opacity-40' : ''}`
                } ${draggable ? 'cursor-grab' : ''}`}
              >
                {t.completed ? <span className="shrink-0">✓</span> : null}
                {dot ? <span className={`size-1.5 shrink-0 rounded-full ${dot}`} /> : null}
                {t.time ? <span className="shrink-0 opacity-80 nums">{t.time}</span> : null}
                <span className={`min-w-0 flex-1 truncate ${t.completed ? 'line-through' : ''}`}>{t.content}</span>
                {subtasks.length > 0 ? (
                  <span
                    className="shrink-0 rounded bg-white/70 px-0.5 text-[10px] nums"
                    title={`子任务 ${subtasks.filter((s) => s.done).length}/${subtasks.length}`}
                  >
                    {subtasks.filter((s) => s.done).length}/{subtasks.length}
                  </span>
                ) : null}
              </div>
            );
          })}
          {tasks.length > cellTaskLines ? (
            <div data-task-more="" className="px-1 opacity-70">
              +{tasks.length - cellTaskLines} 更多
            </div>
          ) : null}
        </div>
      ) : null}
      {tally ? (
        <div className="mt-auto flex">
          <span
            className={`rounded px-1 text-[10px] leading-4 nums ${
              tally.done === tally.total ? 'bg-brand-600 text-white' : 'bg-brand-50 text-brand-700'
            }`}
            title={`习惯打卡：今日 ${tally.done}/${tally.total}`}
            data-habit-tally=""
          >
            ✓{tally.done}/{tally.total}
          </span>
        </div>
      ) : null}
    </div>
  );
}

export const MonthCell = memo(MonthCellImpl);
