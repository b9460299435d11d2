// The screen of "/": header with the shown month, navigation and view switch, the sync
// banner, the calendar view, and the day task panel and dialogs the page opens itself.
// The page keeps no records; it asks the stores to load and hands dates to the views.
import { useEffect, useState, useSyncExternalStore, type ReactNode } from 'react';
import { Link } from 'react-router-dom';
import { useShallow } from 'zustand/react/shallow';
import { addDays, parseYmd, startOfWeekMonday, todayYmd } from '../../core/domain/dates';
import { logoutAndReset } from '../../core/session/logout';
import { useAnniversaryStore } from '../../core/stores/anniversaryStore';
import { useAuthStore } from '../../core/stores/authStore';
import { useClassStore } from '../../core/stores/classStore';
import { useDisplaySettingsStore } from '../../core/stores/displaySettingsStore';
import { useHabitStore } from '../../core/stores/habitStore';
import { useReminderStore } from '../../core/stores/reminderStore';
import { useSyncStore } from '../../core/stores/syncStore';
import { isFilterActive, selectTaskFilter, useTaskFilterStore } from '../../core/stores/taskFilterStore';
import { useTaskStore } from '../../core/stores/taskStore';
import { useUiStore, type CalView } from '../../core/stores/uiStore';
import { CountdownEditor } from '../../features/countdown/CountdownEditor';
import { CountdownListDialog } from '../../features/countdown/CountdownListDialog';
import { AlmanacDialog } from '../almanac/AlmanacDialog';
import { DayTaskPanel } from '../dayPanel/DayTaskPanel';
import { FilterPanel } from '../filter/FilterPanel';
import { MonthGrid } from '../month/MonthGrid';
import { MonthGridSkeleton } from '../month/Skeleton';
import { QuadrantView } from '../quadrant/QuadrantView';
import { AddTodayButton } from '../ui/agenda';
import { Icon, type IconName } from '../ui/Icon';
import { SegmentedControl, type SegmentOption } from '../ui/SegmentedControl';
import { useIsMobile } from '../ui/useIsMobile';
import { WeekView } from '../week/WeekView';
import { YearView } from '../year/YearView';
import { effectiveView, NAV_LABELS, navUnit, stepDate } from './navigation';
import type { AccountParts } from './accountParts';
import { MobileAgenda } from '../agenda/MobileAgenda';
import { SearchDialog } from '../search/SearchDialog';
import { KeptSettingsNotice } from './KeptSettingsNotice';
import { SyncBanner } from './SyncBanner';
import { YearMonthPicker } from './YearMonthPicker';
import { LocationWeatherDialog } from '../../location/LocationWeatherDialog';
import { WeatherButton } from '../../location/WeatherButton';

const VIEW_OPTIONS: readonly SegmentOption<CalView>[] = [
  { value: 'month', label: '月', icon: 'calendar' },
  { value: 'week', label: '周', icon: 'calendarWeek' },
  { value: 'year', label: '年', icon: 'calendarYear' },
  { value: 'quadrant', label: '象限', icon: 'quadrant' },
];

const COMPACT_TIP = '紧凑周视图始终显示当前周（在设置-显示行数中调整）';

function subscribeBodyClass(onChange: () => void): () => void {
  const observer = new MutationObserver(onChange);
  observer.observe(document.body, { attributes: true, attributeFilter: ['class'] });
  return () => observer.disconnect();
}

/** Whether the shell has pinned the window to the desktop (the body's "is-pinned" class). */
export function usePinnedBody(): boolean {
  return useSyncExternalStore(subscribeBodyClass, () => document.body.classList.contains('is-pinned'));
}

const ignore = () => {};

interface HeaderButtonProps {
  label: string;
  icon: IconName;
  onClick?: () => void;
  to?: string;
  active?: boolean;
  /** Classes of the on state in place of the brand look. */
  activeClass?: string;
  tip?: string;
}

function HeaderButton({ label, icon, onClick, to, active, activeClass, tip }: HeaderButtonProps) {
  const common = {
    className: `btn-icon ${active && activeClass ? activeClass : ''}`,
    'aria-label': label,
    'data-tip': tip ?? label,
    'data-active': active && !activeClass ? 'true' : undefined,
  };
  if (to) {
    return (
      <Link to={to} {...common}>
        <Icon name={icon} />
      </Link>
    );
  }
  return (
    <button type="button" onClick={onClick} aria-pressed={active} {...common}>
      <Icon name={icon} />
    </button>
  );
}

const Divider = () => <span className="mx-1 hidden h-5 w-px bg-slate-200 sm:block" aria-hidden="true" />;

export function CalendarPage({ AccountMenu, ChangePasswordDialog, WorkspaceSwitcher }: AccountParts = {}) {
  const [refDate, setRefDate] = useState(() => new Date());
  const [openDay, setOpenDay] = useState<string | null>(null);
  const [showLunar, setShowLunar] = useState(false);
  const [showAlmanac, setShowAlmanac] = useState(false);
  const [countdownEditor, setCountdownEditor] = useState(false);
  const [passwordDialog, setPasswordDialog] = useState(false);
  const [searchOpen, setSearchOpen] = useState(false);
  const [countdownList, setCountdownList] = useState(false);
  const [weatherDialog, setWeatherDialog] = useState(false);

  const mobile = useIsMobile();
  const pinned = usePinnedBody();
  const { username, isAdmin } = useAuthStore(useShallow((s) => ({ username: s.username ?? '', isAdmin: s.isAdmin })));
  const syncReason = useSyncStore((s) => s.syncReason);
  const neverSynced = useSyncStore((s) => s.lastSyncAt === 0);
  const settings = useDisplaySettingsStore(
    useShallow((s) => ({
      showReminder: s.showReminder,
      showNotes: s.showNotes,
      showTimetable: s.showTimetable,
      showHabits: s.showHabits,
      compact: s.weeks > 0,
    })),
  );
  const ui = useUiStore(
    useShallow((s) => ({
      calView: s.calView,
      setCalView: s.setCalView,
      cmdTaskDate: s.cmdTaskDate,
      cmdNewAnn: s.cmdNewAnn,
      openReminder: s.openReminder,
      openHabit: s.openHabit,
      openPomodoro: s.openPomodoro,
      openAI: s.openAI,
    })),
  );
  const filterOpen = useTaskFilterStore((s) => s.open);
  const filterActive = useTaskFilterStore((s) => isFilterActive(selectTaskFilter(s)));
  const setFilterOpen = useTaskFilterStore((s) => s.setOpen);

  const { compact } = settings;
  const view = effectiveView(ui.calView, { mobile, pinned, compact });
  const unit = navUnit(view);
  const filterShown = !mobile && (filterOpen || filterActive);

  // One-shot requests from the palette and the quick-add bridge, also when pending at mount.
  useEffect(() => {
    if (ui.cmdTaskDate) {
      setOpenDay(ui.cmdTaskDate);
      useUiStore.getState().setCmdTaskDate(null);
    }
  }, [ui.cmdTaskDate]);
  useEffect(() => {
    if (ui.cmdNewAnn) {
      setCountdownEditor(true);
      useUiStore.getState().setCmdNewAnn(false);
    }
  }, [ui.cmdNewAnn]);

  const refKey = refDate.getTime();
  useEffect(() => {
    const { fetchMonth } = useTaskStore.getState();
    if (ui.calView === 'week' && !mobile) {
      const monday = startOfWeekMonday(refDate);
      fetchMonth(monday).catch(ignore);
      fetchMonth(addDays(monday, 6)).catch(ignore);
    } else {
      fetchMonth(refDate).catch(ignore);
    }
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [refKey, ui.calView, mobile]);

  // A day opened from elsewhere (a palette hit) may lie in a month not loaded yet.
  useEffect(() => {
    if (openDay) useTaskStore.getState().fetchMonth(parseYmd(openDay)).catch(ignore);
  }, [openDay]);

  useEffect(() => {
    useAnniversaryStore.getState().fetchAll().catch(ignore);
  }, []);
  useEffect(() => {
    if (settings.showReminder) useReminderStore.getState().fetchAll().catch(ignore);
  }, [settings.showReminder]);
  useEffect(() => {
    if (settings.showTimetable) useClassStore.getState().fetchAll().catch(ignore);
  }, [settings.showTimetable]);
  useEffect(() => {
    if (settings.showHabits) useHabitStore.getState().fetchAll().catch(ignore);
  }, [settings.showHabits]);

  const openTasks = setOpenDay;
  const now = new Date();

  let left: ReactNode;
  if (compact) {
    left = (
      <span className="px-1 text-lg font-semibold whitespace-nowrap text-slate-800 nums" data-tip={COMPACT_TIP} title={COMPACT_TIP} data-compact-label="">
        {now.getFullYear()} 年 {now.getMonth() + 1} 月
      </span>
    );
  } else {
    const labels = unit === 'none' ? null : NAV_LABELS[unit];
    left = (
      <>
        <YearMonthPicker value={refDate} onChange={(d) => setRefDate(new Date(d.getFullYear(), d.getMonth(), 1))} />
        {labels ? (
          <HeaderButton label={labels.prev} icon="chevronLeft" onClick={() => setRefDate((d) => stepDate(d, unit, -1))} />
        ) : null}
        <button type="button" className="btn btn-secondary px-3 py-1.5" onClick={() => setRefDate(new Date())}>
          今天
        </button>
        {labels ? (
          <HeaderButton label={labels.next} icon="chevronRight" onClick={() => setRefDate((d) => stepDate(d, unit, 1))} />
        ) : null}
        {!mobile ? (
          // The control fills its box; the box takes the buttons' own width, so the header's
          // right-hand buttons keep their room. Under 1280 px the views show their icons alone.
          <div className="ml-2 shrink-0 whitespace-nowrap">
            <SegmentedControl options={VIEW_OPTIONS} value={ui.calView} onChange={ui.setCalView} labelClassName="max-xl:sr-only" />
          </div>
        ) : null}
      </>
    );
  }

  const right = (
    <>
      {/* Hidden rather than removed below 1024 px: the button keeps its own reading, and the
          header shows it again at once when the window widens. */}
      <div className="hidden shrink-0 lg:flex" data-weather-slot="">
        <WeatherButton onOpenSettings={() => setWeatherDialog(true)} />
      </div>
      <HeaderButton label="阴历" tip="显示/隐藏农历" icon="moon" active={showLunar} onClick={() => setShowLunar((v) => !v)} />
      <HeaderButton label="黄历" tip="显示/隐藏黄历" icon="bookOpen" active={showAlmanac} activeClass="bg-rose-50 text-rose-600" onClick={() => setShowAlmanac((v) => !v)} />
      <Divider />
      <HeaderButton label="全局搜索" icon="search" onClick={() => setSearchOpen(true)} />
      {!mobile ? (
        <>
          <HeaderButton label="智能过滤" icon="filter" active={filterActive} onClick={() => setFilterOpen(!useTaskFilterStore.getState().open)} />
          {settings.showReminder ? <HeaderButton label="闹铃提醒" icon="bell" onClick={ui.openReminder} /> : null}
          {settings.showNotes ? <HeaderButton label="笔记" icon="note" to="/notes" /> : null}
          {settings.showTimetable ? <HeaderButton label="课程表" icon="grid" to="/schedule" /> : null}
          {settings.showHabits ? <HeaderButton label="习惯打卡" icon="check" onClick={ui.openHabit} /> : null}
          <HeaderButton label="倒数日列表" icon="list" onClick={() => setCountdownList(true)} />
          <HeaderButton label="统计" icon="chart" to="/stats" />
          <HeaderButton label="番茄钟" icon="timer" onClick={ui.openPomodoro} />
          <HeaderButton label="AI 助手" icon="sparkle" onClick={ui.openAI} />
          <Divider />
          {/* Under 1536 px the label gives way to the icon (kept as the name and tooltip), so
              every module entry fits one header row down to 1280 px. */}
          <button
            type="button"
            className="btn btn-primary px-3 py-1.5 max-2xl:px-2"
            aria-label="倒数日"
            data-tip="倒数日"
            onClick={() => setCountdownEditor(true)}
          >
            <Icon name="plus" size={16} />
            <span className="max-2xl:sr-only">倒数日</span>
          </button>
        </>
      ) : null}
      {WorkspaceSwitcher ? <WorkspaceSwitcher /> : null}
      {/* Hidden rather than removed below 1024 px: a settings dialog opened from the menu stays
          open when the window is made narrow. */}
      {AccountMenu ? (
        <div className="hidden lg:block" data-account-slot="">
          <AccountMenu
            username={username}
            isAdmin={isAdmin}
            onChangePassword={() => setPasswordDialog(true)}
            onLogout={logoutAndReset}
          />
        </div>
      ) : null}
    </>
  );

  let main: ReactNode;
  if (mobile) {
    main = <MobileAgenda month={refDate} showLunar={showLunar} onOpenTasks={openTasks} onOpenWeather={() => setWeatherDialog(true)} />;
  } else if (view === 'week') {
    main = <WeekView month={refDate} onOpenTasks={openTasks} />;
  } else if (view === 'year') {
    main = (
      <YearView
        month={refDate}
        onJumpMonth={(d) => {
          setRefDate(d);
          ui.setCalView('month');
        }}
      />
    );
  } else if (view === 'quadrant') {
    main = <QuadrantView onOpenTasks={openTasks} />;
  } else if (neverSynced && !pinned) {
    main = <MonthGridSkeleton />;
  } else {
    main = <MonthGrid month={refDate} showLunar={showLunar} onOpenTasks={openTasks} />;
  }

  return (
    <div className="flex h-full min-h-0 flex-col gap-2 p-2 sm:p-3" data-screen="calendar" data-view={view}>
      <header
        className={`flex shrink-0 gap-2 ${mobile ? 'flex-col' : 'flex-row flex-wrap items-center justify-between'}`}
        data-calendar-header=""
      >
        <div className="flex min-w-0 items-center gap-1">{left}</div>
        {/* Where one row cannot hold every entry (a narrow desktop window with many modules on),
            the right group moves under the left one whole instead of breaking apart. */}
        <div className={`flex min-w-0 flex-wrap items-center gap-0.5 ${mobile ? '' : 'ml-auto justify-end'}`}>{right}</div>
      </header>
      {syncReason ? <SyncBanner /> : null}
      <KeptSettingsNotice />
      {filterShown ? (
        <div className="shrink-0">
          <FilterPanel />
        </div>
      ) : null}
      <div className={`flex min-h-0 flex-1 gap-2 ${mobile ? 'flex-col' : 'flex-row'}`}>
        <div className="min-h-0 min-w-0 flex-1">{main}</div>
        {showAlmanac ? <AlmanacDialog initial={now} onClose={() => setShowAlmanac(false)} /> : null}
      </div>
      {mobile ? <AddTodayButton onClick={() => setOpenDay(todayYmd())} /> : null}
      {openDay ? <DayTaskPanel dateStr={openDay} onClose={() => setOpenDay(null)} /> : null}
      {countdownEditor ? <CountdownEditor onClose={() => setCountdownEditor(false)} /> : null}
      {passwordDialog && ChangePasswordDialog ? <ChangePasswordDialog onClose={() => setPasswordDialog(false)} /> : null}
      {searchOpen ? <SearchDialog onClose={() => setSearchOpen(false)} /> : null}
      {countdownList ? <CountdownListDialog onClose={() => setCountdownList(false)} /> : null}
      {weatherDialog ? <LocationWeatherDialog onClose={() => setWeatherDialog(false)} /> : null}
    </div>
  );
}
