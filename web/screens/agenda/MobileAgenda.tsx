// The phone's calendar: "日程", a week strip over the selected day's agenda, and "月历", the
// month grid of the page's month. The selected day is the agenda's own: the page's month
// navigation moves only the grid.
import { useEffect, useRef, useState } from 'react';
import { addDays, formatYmd, parseYmd, startOfWeekMonday, todayYmd } from '../../core/domain/dates';
import { useDisplaySettingsStore } from '../../core/stores/displaySettingsStore';
import { useSyncStore } from '../../core/stores/syncStore';
import { useTaskStore } from '../../core/stores/taskStore';
import { MonthGrid } from '../month/MonthGrid';
import { Skeleton } from '../month/Skeleton';
import { usePullToRefresh } from '../ui/gestures';
import { Icon } from '../ui/Icon';
import { SegmentedControl, type SegmentOption } from '../ui/SegmentedControl';
import { DayList } from './DayList';
import { WeekStrip } from './WeekStrip';

type AgendaTab = 'schedule' | 'month';

const TABS: readonly SegmentOption<AgendaTab>[] = [
  { value: 'schedule', label: '日程', icon: 'list' },
  { value: 'month', label: '月历', icon: 'calendar' },
];

const ignore = () => {};

export interface MobileAgendaProps {
  month: Date;
  showLunar: boolean;
  onOpenTasks: (ymd: string) => void;
  onOpenWeather: () => void;
}

function DayListSkeleton() {
  const withWeather = useDisplaySettingsStore((s) => s.showWeather && !!s.weatherCity);
  return (
    <div data-skeleton="">
      <div className="mb-4 flex items-start justify-between">
        <div className="flex items-center gap-2.5">
          <Skeleton className="size-10" />
          <div className="flex flex-col gap-1.5">
            <Skeleton className="h-3 w-16" />
            <Skeleton className="h-2.5 w-10" />
          </div>
        </div>
        {withWeather ? <Skeleton className="h-10 w-20" /> : null}
      </div>
      <div className="mb-2 flex gap-2">
        <Skeleton className="h-3 w-10" />
        <Skeleton className="h-3 w-4" />
      </div>
      {['72%', '60%', '48%'].map((width) => (
        <div key={width} className="flex items-center gap-2.5 py-2">
          <Skeleton className="size-5 shrink-0" />
          <Skeleton className="h-3" style={{ width }} />
        </div>
      ))}
    </div>
  );
}

export function MobileAgenda({ month, showLunar, onOpenTasks, onOpenWeather }: MobileAgendaProps) {
  const [tab, setTab] = useState<AgendaTab>('schedule');
  const [selected, setSelected] = useState(todayYmd);
  const neverSynced = useSyncStore((s) => s.lastSyncAt === 0);
  const listRef = useRef<HTMLDivElement>(null);
  const contentRef = useRef<HTMLDivElement>(null);
  const indicatorRef = useRef<HTMLDivElement>(null);

  const monday = startOfWeekMonday(parseYmd(selected));
  const week = Array.from({ length: 7 }, (_, i) => addDays(monday, i));
  const mondayKey = formatYmd(monday);

  // The strip's week may reach into a month the page has not loaded.
  useEffect(() => {
    const { fetchMonth } = useTaskStore.getState();
    const first = parseYmd(mondayKey);
    fetchMonth(first).catch(ignore);
    fetchMonth(addDays(first, 6)).catch(ignore);
  }, [mondayKey]);

  useEffect(() => {
    const list = listRef.current;
    const content = contentRef.current;
    if (tab !== 'schedule' || !list || !content) return;
    const handle = usePullToRefresh(list, {
      content,
      indicator: indicatorRef.current,
      // A failed sync ends the gesture like a good one; the engine reports its own problems.
      onRefresh: () => useSyncStore.getState().sync().catch(ignore),
    });
    return () => handle.destroy();
  }, [tab]);

  return (
    <div className="flex h-full min-h-0 flex-col gap-2" data-mobile-agenda="" data-tab={tab}>
      <div className="shrink-0">
        <SegmentedControl options={TABS} value={tab} onChange={setTab} />
      </div>
      {tab === 'month' ? (
        // Room under the grid for the floating add button, so it covers no day of the last row.
        <div className="min-h-0 flex-1 pb-[4.5rem]" data-agenda-month="">
          <MonthGrid month={month} showLunar={showLunar} onOpenTasks={onOpenTasks} />
        </div>
      ) : (
        <>
          <WeekStrip
            week={week}
            today={todayYmd()}
            selected={selected}
            showLunar={showLunar}
            onSelect={setSelected}
            onStep={(days) => setSelected((ymd) => formatYmd(addDays(parseYmd(ymd), days)))}
          />
          <div ref={listRef} className="ptr-scroll card relative min-h-0 flex-1 overflow-y-auto" data-day-list="">
            {/* The style sheet turns the spinner over once the pull is far enough and spins it while syncing. */}
            <div ref={indicatorRef} className="ptr-indicator" aria-hidden="true">
              <span className="ptr-spinner">
                <Icon name="refresh" size={18} />
              </span>
            </div>
            {/* Bottom room: the last row scrolls clear of the floating add button. */}
            <div ref={contentRef} className="relative bg-white p-3 pb-20">
              {neverSynced ? (
                <DayListSkeleton />
              ) : (
                <DayList ymd={selected} today={todayYmd()} showLunar={showLunar} onOpenTasks={onOpenTasks} onOpenWeather={onOpenWeather} />
              )}
            </div>
          </div>
        </>
      )}
    </div>
  );
}
