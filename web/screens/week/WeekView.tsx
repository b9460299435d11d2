// The calendar's week view: one Monday-to-Sunday week as seven columns.
import { memo } from 'react';
import { addDays, formatYmd, startOfWeekMonday } from '../../core/domain/dates';
import { getHolidayMark } from '../../core/domain/holidays';
import { weekdayOptions } from '../../core/settings/displaySettings';
import { useDisplaySettingsStore } from '../../core/stores/displaySettingsStore';
import { HolidayBadge } from '../month/HolidayBadge';
import { CardShadow, cardNoShadow } from '../ui/CardShadow';
import { WeekDayColumn } from './WeekDayColumn';

export interface WeekViewProps {
  /** Any day of the week to show. */
  month: Date;
  onOpenTasks: (ymd: string) => void;
}

/** The Monday, at local midnight, of the Monday-to-Sunday week holding the date. */
export function weekViewStart(date: Date): Date {
  return startOfWeekMonday(date);
}

function WeekViewImpl({ month, onOpenTasks }: WeekViewProps) {
  const showReminder = useDisplaySettingsStore((s) => s.showReminder);
  const showHolidays = useDisplaySettingsStore((s) => s.showHolidays);
  // New day objects on every render of the view, so each column draws again with it and
  // a reminder that has come due since turns grey.
  const monday = weekViewStart(month);
  const days = Array.from({ length: 7 }, (_, i) => addDays(monday, i));
  const today = formatYmd(new Date());

  return (
    <div className="relative h-full min-h-0">
      <CardShadow beneath />
      <div className="card relative flex h-full min-h-0 flex-col overflow-hidden" style={cardNoShadow} data-week-grid="">
        <div className="grid shrink-0 grid-cols-7 border-b border-slate-200 bg-slate-50/70 text-sm">
          {days.map((day, i) => {
            const ymd = formatYmd(day);
            const isToday = ymd === today;
            const holiday = showHolidays ? getHolidayMark(ymd) : null;
            return (
              <div
                key={ymd}
                className={`flex min-w-0 items-center justify-center gap-1.5 py-1.5 ${i > 0 ? 'border-l border-slate-100' : ''} ${
                  isToday ? 'bg-brand-50/60' : ''
                }`}
                data-week-head={ymd}
              >
                <span className={isToday ? 'font-semibold text-brand-700' : 'font-medium text-slate-600'}>
                  {weekdayOptions[i].label}
                </span>
                <span className={`text-xs nums ${isToday ? 'text-brand-700' : 'text-slate-400'}`}>
                  {day.getMonth() + 1}/{day.getDate()}
                </span>
                {holiday ? (
                  <HolidayBadge holiday={holiday} title={holiday.kind === 'rest' ? holiday.name : '调休补班'} />
                ) : null}
              </div>
            );
          })}
        </div>
        <div className="grid min-h-0 flex-1 grid-cols-7">
          {days.map((day) => {
            const ymd = formatYmd(day);
            return (
              <WeekDayColumn
                key={ymd}
                day={day}
                isToday={ymd === today}
                showReminder={showReminder}
                onOpenTasks={onOpenTasks}
              />
            );
          })}
        </div>
      </div>
    </div>
  );
}

export const WeekView = memo(WeekViewImpl);
