// Everything of the selected day in one list: countdown hits, tasks (swipe to complete or
// delete), classes and today's habits; an empty state when the day holds none of them.
import { useShallow } from 'zustand/react/shallow';
import type { HabitRecord, TaskRecord } from '../../core/db/types';
import { getCategory } from '../../core/domain/countdown';
import { parseYmd } from '../../core/domain/dates';
import { activeHabits, isCheckedIn } from '../../core/domain/habits';
import { compareTasks } from '../../core/domain/taskOrder';
import { useAnniversaryHits } from '../../core/hooks/useAnniversaryHits';
import { useClassConfigStore } from '../../core/stores/classConfigStore';
import { useClassStore } from '../../core/stores/classStore';
import { useDisplaySettingsStore } from '../../core/stores/displaySettingsStore';
import { useHabitStore } from '../../core/stores/habitStore';
import { useTaskStore } from '../../core/stores/taskStore';
import { inWorkspace, useWorkspaceStore } from '../../core/stores/workspaceStore';
import { WeatherBadge } from '../../location/WeatherBadge';
import { classesOn } from '../month/MonthCell';
import { AgendaSection, agendaDayLabel, tintColor } from '../ui/agenda';
import { EmptyState } from '../ui/EmptyState';
import { useBeneathDialogs } from '../ui/beneathDialogs';
import { Icon } from '../ui/Icon';
import { priorityDotClass } from '../ui/priority';
import { SwipeRow } from '../ui/SwipeRow';
import { recurrenceShortLabel, weekdayChar } from './agendaText';

const EMPTY: TaskRecord[] = [];
const DEFAULT_TERM_WEEKS = 16;
const ignore = () => {};

/** Open tasks first, then the completed ones, each in the one task order. */
export function agendaTaskOrder(tasks: readonly TaskRecord[]): TaskRecord[] {
  return [...tasks.filter((t) => !t.completed).sort(compareTasks), ...tasks.filter((t) => t.completed).sort(compareTasks)];
}

function TaskRow({ task, onOpen }: { task: TaskRecord; onOpen: () => void }) {
  const { completeMany, deleteMany } = useTaskStore.getState();
  return (
    <SwipeRow onComplete={() => completeMany([task], !task.completed).catch(ignore)} onDelete={() => deleteMany([task]).catch(ignore)}>
      <div
        role="button"
        tabIndex={0}
        data-task-id={task.id}
        onClick={onOpen}
        onKeyDown={(e) => (e.key === 'Enter' ? onOpen() : undefined)}
        className="flex min-h-11 items-center gap-2.5 px-2 py-2"
      >
        <span
          className={`flex size-5 shrink-0 items-center justify-center rounded-md border ${
            task.completed ? 'border-brand-600 bg-brand-600 text-white' : 'border-slate-300'
          }`}
          aria-hidden="true"
        >
          {task.completed ? <Icon name="check" size={13} strokeWidth={2.4} /> : null}
        </span>
        <span className={`size-2 shrink-0 rounded-full ${priorityDotClass(task.priority) || 'bg-slate-300'}`} aria-hidden="true" />
        {task.time ? <span className="shrink-0 text-xs text-slate-500 nums">{task.time}</span> : null}
        <span className={`min-w-0 flex-1 truncate text-sm ${task.completed ? 'text-slate-400 line-through' : 'text-slate-800'}`}>
          {task.content}
        </span>
        {task.recurrence ? (
          <span className="shrink-0 rounded-full bg-slate-100 px-2 py-0.5 text-[11px] text-slate-500">{recurrenceShortLabel(task)}</span>
        ) : null}
      </div>
    </SwipeRow>
  );
}

function HabitChip({ habit, ymd }: { habit: HabitRecord; ymd: string }) {
  const done = isCheckedIn(habit, ymd);
  return (
    <button
      type="button"
      aria-label={`${done ? '撤销打卡' : '打卡'} ${habit.name}`}
      aria-pressed={done}
      onClick={() => {
        try {
          navigator.vibrate?.(10);
        } catch {
          // A device without vibration simply checks in.
        }
        useHabitStore.getState().toggle(habit.id, ymd).catch(ignore);
      }}
      className={`inline-flex min-h-9 items-center gap-1 rounded-full border px-3 text-sm ${done ? 'text-white' : 'border-slate-200 text-slate-600'}`}
      style={done ? { backgroundColor: habit.color, borderColor: habit.color } : undefined}
    >
      {done ? <Icon name="check" size={14} strokeWidth={2.2} /> : null}
      {habit.name}
    </button>
  );
}

export interface DayListProps {
  ymd: string;
  today: string;
  showLunar: boolean;
  onOpenTasks: (ymd: string) => void;
  onOpenWeather: () => void;
}

export function DayList({ ymd, today, showLunar, onOpenTasks, onOpenWeather }: DayListProps) {
  const day = parseYmd(ymd);
  const currentId = useWorkspaceStore((s) => s.currentId);
  const { showTimetable, showHabits } = useDisplaySettingsStore(useShallow((s) => ({ showTimetable: s.showTimetable, showHabits: s.showHabits })));
  const dayTasks = useBeneathDialogs(useTaskStore((s) => s.tasksByDate[ymd] ?? EMPTY));
  const allClasses = useClassStore((s) => s.classes);
  const config = useClassConfigStore((s) => s.config);
  const habits = useHabitStore((s) => s.habits);
  const hits = useAnniversaryHits(ymd).filter((h) => inWorkspace(h.anniversary, currentId));

  const tasks = agendaTaskOrder(dayTasks.filter((t) => inWorkspace(t, currentId)));
  const classes = showTimetable
    ? classesOn(allClasses, day, currentId, config?.term_start ?? '', config?.term_weeks || DEFAULT_TERM_WEEKS)
    : [];
  const dayHabits = showHabits ? activeHabits(habits).filter((h) => inWorkspace(h, currentId)) : [];
  const label = agendaDayLabel(day, showLunar);
  const empty = hits.length === 0 && tasks.length === 0 && classes.length === 0 && dayHabits.length === 0;

  return (
    <>
      <div className="mb-3 flex items-start justify-between gap-2" data-day-header="">
        <div className="flex min-w-0 items-center gap-2.5">
          <span className="text-4xl leading-none font-semibold text-slate-800 nums">{day.getDate()}</span>
          <span className="flex min-w-0 flex-col">
            <span className="text-sm font-medium text-slate-700">
              {ymd === today ? '今天' : ''}周{weekdayChar(day)}
            </span>
            {label ? <span className="truncate text-xs text-slate-400">{label}</span> : null}
          </span>
        </div>
        <WeatherBadge onOpenSettings={onOpenWeather} />
      </div>
      {hits.length > 0 ? (
        <AgendaSection title="提醒" count={hits.length}>
          <ul className="space-y-1">
            {hits.map((h, i) => (
              <li key={`${h.anniversary.id}-${i}`} className="flex min-h-9 items-center gap-2 rounded-xl px-2 text-sm">
                <span className="size-2 shrink-0 rounded-full" style={{ backgroundColor: h.anniversary.color }} aria-hidden="true" />
                <span className="min-w-0 flex-1 truncate text-slate-700">
                  {getCategory(h.anniversary.category).icon} {h.anniversary.title}
                </span>
                <span className="shrink-0 text-xs font-medium" style={{ color: h.anniversary.color }}>
                  {h.text}
                </span>
              </li>
            ))}
          </ul>
        </AgendaSection>
      ) : null}
      {tasks.length > 0 ? (
        <AgendaSection title="任务" count={tasks.length}>
          <div className="space-y-1">
            {tasks.map((t) => (
              <TaskRow key={t.id} task={t} onOpen={() => onOpenTasks(ymd)} />
            ))}
          </div>
        </AgendaSection>
      ) : null}
      {classes.length > 0 ? (
        <AgendaSection title="课表" count={classes.length}>
          <ul className="space-y-1">
            {classes.map((c) => (
              <li
                key={c.id}
                className="flex min-h-9 items-center gap-2.5 rounded-r-xl border-l-[3px] px-2.5 py-1.5 text-sm"
                style={{ borderLeftColor: c.color, backgroundColor: tintColor(c.color, 0.08) }}
              >
                <span className="shrink-0 text-xs text-slate-500 nums">{c.start_time}</span>
                <span className="min-w-0 flex-1 truncate font-medium" style={{ color: c.color }}>
                  {c.name}
                </span>
                {c.location ? <span className="shrink-0 truncate text-xs text-slate-400">{c.location}</span> : null}
              </li>
            ))}
          </ul>
        </AgendaSection>
      ) : null}
      {dayHabits.length > 0 ? (
        <AgendaSection title="今日习惯" count={dayHabits.filter((h) => isCheckedIn(h, ymd)).length}>
          <div className="flex flex-wrap gap-2">
            {dayHabits.map((h) => (
              <HabitChip key={h.id} habit={h} ymd={ymd} />
            ))}
          </div>
        </AgendaSection>
      ) : null}
      {empty ? <EmptyState icon="calendar" title="这一天还没有安排" hint="下拉刷新同步，或点右下角 + 添加任务" /> : null}
    </>
  );
}
