// The calendar's month view: whole Monday-to-Sunday weeks of one month, or in compact
// mode one to eight weeks from the current week, one MonthCell per day.
import { memo, useMemo } from 'react';
import { useShallow } from 'zustand/react/shallow';
import { formatYmd, monthGridDays } from '../../core/domain/dates';
import { weekdayOptions } from '../../core/settings/displaySettings';
import { useAnniversaryStore } from '../../core/stores/anniversaryStore';
import { useClassConfigStore } from '../../core/stores/classConfigStore';
import { useClassStore } from '../../core/stores/classStore';
import { useDisplaySettingsStore } from '../../core/stores/displaySettingsStore';
import { useHabitStore } from '../../core/stores/habitStore';
import { isFilterActive, selectTaskFilter, useTaskFilterStore } from '../../core/stores/taskFilterStore';
import { useWorkspaceStore } from '../../core/stores/workspaceStore';
import { CardShadow, cardNoShadow } from '../ui/CardShadow';
import { useIsMobile } from '../ui/useIsMobile';
import { calendarFontSizeVar, calendarFontStack, gridFontSizeVars, settingColor } from './cellStyle';
import { MonthCell, type MonthCellShared } from './MonthCell';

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

/** What all cells of the grid show alike, one object while none of it changes. */
function useMonthCellShared(onOpenTasks: (ymd: string) => void, dragEnabled: boolean): MonthCellShared {
  const look = useDisplaySettingsStore(
    useShallow((st) => ({
      calendarFont: st.calendarFont,
      calendarColor: st.calendarColor,
      cellFontColor: st.cellFontColor,
      showTimetable: st.showTimetable,
      showHabits: st.showHabits,
      showHolidays: st.showHolidays,
    })),
  );
  const currentId = useWorkspaceStore((st) => st.currentId);
  const filter = useTaskFilterStore(useShallow(selectTaskFilter));
  const classes = useClassStore((st) => st.classes);
  const classConfig = useClassConfigStore((st) => st.config);
  const habits = useHabitStore((st) => st.habits);
  const anniversaries = useAnniversaryStore((st) => st.anniversaries);
  return useMemo(
    () => ({
      currentId,
      filter,
      filtering: isFilterActive(filter),
      showTimetable: look.showTimetable,
      showHabits: look.showHabits,
      showHolidays: look.showHolidays,
      classes,
      classConfig,
      habits,
      anniversaries,
      fontFamily: calendarFontStack(look.calendarFont),
      dayColor: settingColor(look.calendarColor, 'text-slate-700'),
      lineColor: settingColor(look.cellFontColor, 'text-slate-700'),
      onOpenTasks,
      dragEnabled,
    }),
    [look, currentId, filter, classes, classConfig, habits, anniversaries, onOpenTasks, dragEnabled],
  );
}

function MonthGridImpl({ month, showLunar, onOpenTasks }: MonthGridProps) {
  const s = useDisplaySettingsStore(
    useShallow((st) => ({
      calendarFont: st.calendarFont,
      calendarFontSize: st.calendarFontSize,
      calendarColor: st.calendarColor,
      cellFontSize: st.cellFontSize,
      weeks: st.weeks,
      restDays: st.restDays,
      hideRestDays: st.hideRestDays,
    })),
  );
  const mobile = useIsMobile();
  const shared = useMonthCellShared(onOpenTasks, !mobile);
  const hidden = useMemo(() => (s.hideRestDays ? s.restDays : []), [s.hideRestDays, s.restDays]);
  const monthKey = formatYmd(month);
  const days = useMemo(
    () => monthGridDays(month, { weeks: s.weeks, hiddenDays: hidden }).map((day) => ({ day, ymd: formatYmd(day) })),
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
    <div className="relative h-full min-h-0">
      <div
        className="card flex h-full min-h-0 flex-col overflow-hidden"
        data-calendar-grid=""
        role="grid"
        style={{ ...gridFontSizeVars(s.calendarFontSize, s.cellFontSize), ...cardNoShadow }}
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
          {days.map(({ day, ymd }, place) => {
            const inMonth = `${day.getFullYear()}-${day.getMonth()}` === inMonthKey;
            // Keyed by the cell's place, so that another month patches the cells in place
            // instead of building the whole grid again. Whether the day is in the month is part
            // of the key: a cell that turns grey or white is built anew, so its background
            // snaps as it always did instead of running the cell's colour transition.
            return (
              <MonthCell
                key={`${place}-${inMonth}`}
                day={day}
                ymd={ymd}
                inMonth={inMonth}
                isToday={ymd === today}
                showLunar={showLunar}
                shared={shared}
              />
            );
          })}
        </div>
      </div>
      <CardShadow />
    </div>
  );
}

export const MonthGrid = memo(MonthGridImpl);
