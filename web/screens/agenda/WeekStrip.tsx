// The agenda's week: the range with its previous/next buttons, then one button per day
// with its weekday, date, holiday mark or day label, and a dot for what the day holds.
import type { TaskRecord } from '../../core/db/types';
import { anniversaryHitsOn } from '../../core/domain/countdown';
import { formatYmd } from '../../core/domain/dates';
import { getHolidayMark } from '../../core/domain/holidays';
import { useAnniversaryStore } from '../../core/stores/anniversaryStore';
import { useDisplaySettingsStore } from '../../core/stores/displaySettingsStore';
import { useTaskStore } from '../../core/stores/taskStore';
import { inWorkspace, useWorkspaceStore } from '../../core/stores/workspaceStore';
import { HolidayBadge } from '../month/HolidayBadge';
import { agendaDayLabel } from '../ui/agenda';
import { useBeneathDialogs } from '../ui/beneathDialogs';
import { Icon } from '../ui/Icon';
import { agendaWeekdayChars, weekRangeText } from './agendaText';

const EMPTY: TaskRecord[] = [];

/** The dot of a day: its first countdown hit's colour, else the brand's when a task is open. */
export function stripDot(
  hits: ReadonlyArray<{ anniversary: { color: string; sub_account_id?: string | null } }>,
  tasks: readonly TaskRecord[],
  currentId: string,
): { color: string } | 'brand' | null {
  const hit = hits.find((h) => inWorkspace(h.anniversary, currentId));
  if (hit) return { color: hit.anniversary.color };
  return tasks.some((t) => !t.completed && inWorkspace(t, currentId)) ? 'brand' : null;
}

interface StripDayProps {
  day: Date;
  index: number;
  today: string;
  selected: string;
  showLunar: boolean;
  onSelect: (ymd: string) => void;
}

function StripDay({ day, index, today, selected, showLunar, onSelect }: StripDayProps) {
  const ymd = formatYmd(day);
  const tasks = useBeneathDialogs(useTaskStore((s) => s.tasksByDate[ymd] ?? EMPTY));
  const anniversaries = useAnniversaryStore((s) => s.anniversaries);
  const currentId = useWorkspaceStore((s) => s.currentId);
  const showHolidays = useDisplaySettingsStore((s) => s.showHolidays);
  const isToday = ymd === today;
  const isSelected = ymd === selected;
  const holiday = showHolidays ? getHolidayMark(ymd) : null;
  const dot = stripDot(anniversaryHitsOn(anniversaries, ymd), tasks, currentId);

  let dayClass = 'text-slate-700';
  if (isToday) dayClass = 'bg-brand-600 font-bold text-white';
  else if (isSelected) dayClass = 'font-semibold text-brand-600';

  return (
    <button
      type="button"
      data-date={ymd}
      aria-pressed={isSelected}
      onClick={() => onSelect(ymd)}
      className={`flex min-w-0 flex-col items-center gap-0.5 rounded-xl py-1.5 transition-colors ${isSelected ? 'bg-brand-50' : ''}`}
    >
      <span className={`text-[11px] ${isToday ? 'text-brand-600' : 'text-slate-400'}`}>{agendaWeekdayChars[index]}</span>
      <span className={`flex size-7 items-center justify-center rounded-full text-sm nums ${dayClass}`}>{day.getDate()}</span>
      <span className="flex h-4 max-w-full items-center truncate text-[10px] leading-4 text-slate-400">
        {holiday ? <HolidayBadge holiday={holiday} /> : agendaDayLabel(day, showLunar)}
      </span>
      <span
        className={`size-1.5 rounded-full ${dot === 'brand' ? 'bg-brand-500' : dot ? '' : 'bg-transparent'}`}
        style={dot && dot !== 'brand' ? { backgroundColor: dot.color } : undefined}
        data-dot={dot === null ? 'none' : dot === 'brand' ? 'brand' : dot.color}
        aria-hidden="true"
      />
    </button>
  );
}

export interface WeekStripProps {
  week: readonly Date[];
  today: string;
  selected: string;
  showLunar: boolean;
  onSelect: (ymd: string) => void;
  onStep: (days: number) => void;
}

export function WeekStrip({ week, today, selected, showLunar, onSelect, onStep }: WeekStripProps) {
  return (
    <div className="shrink-0" data-week-strip="">
      <div className="flex items-center justify-between px-1">
        <span className="text-sm font-medium text-slate-700 nums" data-week-range="">
          {weekRangeText(week[0], week[6])}
        </span>
        <span className="flex items-center">
          <button type="button" className="btn-icon" aria-label="上一周" onClick={() => onStep(-7)}>
            <Icon name="chevronLeft" />
          </button>
          <button type="button" className="btn-icon" aria-label="下一周" onClick={() => onStep(7)}>
            <Icon name="chevronRight" />
          </button>
        </span>
      </div>
      <div className="grid grid-cols-7 gap-0.5">
        {week.map((day, i) => (
          <StripDay key={formatYmd(day)} day={day} index={i} today={today} selected={selected} showLunar={showLunar} onSelect={onSelect} />
        ))}
      </div>
    </div>
  );
}
