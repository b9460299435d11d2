// The calendar's month view: whole Monday-to-Sunday weeks of one month, or in compact
// mode one to eight weeks from the current week, one MonthCell per day.
import { memo, useMemo } from 'react';
import { useShallow } from 'zustand/react/shallow';
import { formatYmd, monthGridDays } from '../../core/domain/dates';
import { weekdayOptions } from '../../core/settings/displaySettings';
import { useDisplaySettingsStore } from '../../core/stores/displaySettingsStore';
import { useIsMobile } from '../ui/useIsMobile';
import { calendarFontSizeVar, calendarFontStack, gridFontSizeVars, settingColor } from './cellStyle';
import { MonthCell } from './MonthCell';

export interface MonthGridProps {
  month: Date;
  showLunar: boolean;
  onOpenTasks: (ymd: string) => void;
}

/** Columns and rows of a grid of `dayCount` days with the given hidden weekdays. */
export function gridShape(dayCount: number, hiddenDays: readonly number[]): { columns: number; rows: number } {
  const columns = Math.max(1, 7 - new Set(hiddenDays).size);
  const rows = Math.max(1, Math.round(dayCount / columns));
  return { columns, rows };
}

function MonthGridImpl({ month, showLunar, onOpenTasks }: MonthGridProps) {
  const s = useDisplaySettingsStore(
    useShallow((st) => ({
      calendarFont: st.calendarFont,
      calendarFontSize: st.calendarFontSize,
      calendarColor: st.calendarColor,
      cellFontSize: st.cellFontSize,
      cellFontColor: st.cellFontColor,
      weeks: st.weeks,
      restDays: st.restDays,
      hideRestDays: st.hideRestDays,
    })),
  );
  const mobile = useIsMobile();
  const hidden = useMemo(() => (s.hideRestDays ? s.restDays : []), [s.hideRestDays, s.restDays]);
  const monthKey = formatYmd(month);
  const days = useMemo(
    () => monthGridDays(month, { weeks: s.weeks, hiddenDays: hidden }),
    // The grid follows the day shown, not the Date object's identity.
    // eslint-disable-next-line react-hooks/exhaustive-deps
    [monthKey, s.weeks, hidden],
  );
  const now = new Date();
  const today = formatYmd(now);
  const shownMonth = s.weeks > 0 ? now : month;
  const inMonthKey = `${shownMonth.getFullYear()}-${shownMonth.getMonth()}`;
  const headers = weekdayOptions.filter((o) => !hidden.includes(o.day));
  const { columns, rows } = gridShape(days.length, hidden);
  const fontFamily = calendarFontStack(s.calendarFont);
  const headColor = settingColor(s.calendarColor, 'text-slate-700');

  return (
    <div
      className="card flex h-full min-h-0 flex-col overflow-hidden"
      data-calendar-grid=""
      role="grid"
      style={gridFontSizeVars(s.calendarFontSize, s.cellFontSize)}
    >
      <div
        className="grid shrink-0 border-b border-slate-200 bg-slate-50/70"
        style={{ gridTemplateColumns: `repeat(${columns}, minmax(0, 1fr))` }}
        role="row"
      >
        {headers.map((o) => (
          <div
            key={o.day}
            role="columnheader"
            className={`py-1.5 text-center font-medium ${headColor.className}`}
            style={{ fontFamily, fontSize: calendarFontSizeVar, color: headColor.color }}
          >
            {o.label}
          </div>
        ))}
      </div>
      <div
        className="grid min-h-0 flex-1"
        style={{
          gridTemplateColumns: `repeat(${columns}, minmax(0, 1fr))`,
          gridTemplateRows: `repeat(${rows}, minmax(0, 1fr))`,
        }}
      >
        {days.map((day) => {
          const ymd = formatYmd(day);
          return (
            <MonthCell
              key={ymd}
              day={day}
              inMonth={`${day.getFullYear()}-${day.getMonth()}` === inMonthKey}
              isToday={ymd === today}
              showLunar={showLunar}
              onOpenTasks={onOpenTasks}
              calendarFont={s.calendarFont}
              calendarColor={s.calendarColor}
              cellFontColor={s.cellFontColor}
              dragEnabled={!mobile}
            />
          );
        })}
      </div>
    </div>
  );
}

export const MonthGrid = memo(MonthGridImpl);
