// The timetable on a phone: one weekday at a time, picked from a row of day tabs.
import type { ClassRecord } from '../../core/db/types';
import { inWorkspace } from '../../core/stores/workspaceStore';
import { Icon } from '../../screens/ui/Icon';
import { classWeekdayLabels } from './classForm';
import { PatternBadge } from './PatternBadge';
import { periodAt, periodLabel, type PeriodTemplate } from './periods';

export interface TimetableDayListProps {
  className?: string;
  periods: readonly PeriodTemplate[];
  classes: readonly ClassRecord[];
  currentSubId: string;
  selectedDay: number;
  onSelectDay: (weekday: number) => void;
  onEdit: (c: ClassRecord) => void;
}

export function TimetableDayList({ className = '', periods, classes, currentSubId, selectedDay, onSelectDay, onEdit }: TimetableDayListProps) {
  const shown = classes.filter((c) => inWorkspace(c, currentSubId));
  const ofDay = shown
    .filter((c) => c.weekday === selectedDay)
    .sort((a, b) => a.period - b.period || (a.start_time < b.start_time ? -1 : a.start_time > b.start_time ? 1 : 0));

  return (
    <div className={className} data-day-list="">
      <div className="flex gap-1 overflow-x-auto pb-1" role="tablist">
        {classWeekdayLabels.map((label, i) => {
          const weekday = i + 1;
          const count = shown.filter((c) => c.weekday === weekday).length;
          const active = weekday === selectedDay;
          return (
            <button
              key={label}
              type="button"
              role="tab"
              aria-selected={active}
              className={`flex min-w-11 shrink-0 flex-1 flex-col items-center rounded-xl px-2 py-1.5 text-sm ${
                active ? 'bg-brand-600 text-white' : 'bg-white text-slate-600'
              }`}
              onClick={() => onSelectDay(weekday)}
            >
              {label}
              {count > 0 ? <span className={`text-xs ${active ? 'text-white/80' : 'text-slate-400'}`}>{count}</span> : null}
            </button>
          );
        })}
      </div>
      {ofDay.length === 0 ? (
        <div className="card mt-3 flex flex-col items-center gap-2 py-12 text-slate-400">
          <Icon name="grid" size={28} />
          <p className="text-sm">这天没有课程</p>
        </div>
      ) : (
        <ul className="mt-3 space-y-2">
          {ofDay.map((c) => (
            <li key={c.id}>
              <button type="button" className="flex w-full items-stretch gap-3 text-left" data-class-entry={c.id} onClick={() => onEdit(c)}>
                <span className="flex w-14 shrink-0 flex-col justify-center text-xs text-slate-500">
                  <span className="truncate font-medium text-slate-700">{periodLabel(periodAt(periods, c.period)?.name, c.period)}</span>
                  <span>{c.start_time}</span>
                </span>
                <span className="min-w-0 flex-1 rounded-xl px-3 py-2 text-white" style={{ backgroundColor: c.color }}>
                  <span className="flex min-w-0 items-center gap-1.5">
                    <span className="truncate text-sm font-medium">{c.name}</span>
                    <PatternBadge pattern={c.week_pattern} />
                  </span>
                  <span className="block truncate text-xs text-white/85">
                    {c.start_time}–{c.end_time}
                    {c.location ? ` · ${c.location}` : ''}
                  </span>
                </span>
              </button>
            </li>
          ))}
        </ul>
      )}
    </div>
  );
}
