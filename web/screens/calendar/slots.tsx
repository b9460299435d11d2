// Parts of the calendar page that other screens provide. Until a screen exists its place
// holds a working stand-in here; the screen then replaces the import in CalendarPage.tsx
// and its entry here is deleted.
import { MonthGrid } from '../month/MonthGrid';

interface CloseProps {
  onClose: () => void;
}

interface OpenTasks {
  onOpenTasks: (ymd: string) => void;
}

/** Stand-in of the month picker: the month as a label. */
export function YearMonthPicker({ value }: { value: Date; onChange: (date: Date) => void }) {
  return (
    <span className="px-1 text-lg font-semibold whitespace-nowrap text-slate-800 nums" data-month-label="">
      {value.getFullYear()} 年 {value.getMonth() + 1} 月
    </span>
  );
}

/** Stand-in of the mobile agenda: its month tab, the month grid. */
export function MobileAgenda({ month, showLunar, onOpenTasks }: OpenTasks & {
  month: Date;
  showLunar: boolean;
  onOpenWeather: () => void;
}) {
  return <MonthGrid month={month} showLunar={showLunar} onOpenTasks={onOpenTasks} />;
}

function emptyView(name: string) {
  function View(_props: Partial<OpenTasks> & { month?: Date; onJumpMonth?: (date: Date) => void }) {
    return <div className="card h-full" data-view={name} />;
  }
  View.displayName = name;
  return View;
}

export const WeekView = emptyView('week');
export const YearView = emptyView('year');
export const QuadrantView = emptyView('quadrant');

export function WorkspaceSwitcher(): null {
  return null;
}

export function FilterPanel(): null {
  return null;
}

export function AlmanacDialog(_props: { initial: Date; onClose: () => void }): null {
  return null;
}

export function SearchDialog(_props: CloseProps): null {
  return null;
}
