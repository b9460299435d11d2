// Parts of the calendar page that other screens provide. Until a screen exists its place
// holds a working stand-in here; the screen then replaces the import in CalendarPage.tsx
// and its entry here is deleted.
import { MonthGrid } from '../month/MonthGrid';

interface OpenTasks {
  onOpenTasks: (ymd: string) => void;
}

/** Stand-in of the mobile agenda: its month tab, the month grid. */
export function MobileAgenda({ month, showLunar, onOpenTasks }: OpenTasks & {
  month: Date;
  showLunar: boolean;
  onOpenWeather: () => void;
}) {
  return <MonthGrid month={month} showLunar={showLunar} onOpenTasks={onOpenTasks} />;
}
