// The one app frame every screen lives in: which screen a path shows and who may see it,
// the invisible background services, the dialogs the stores open, and pinned mode.
import { useLayoutEffect, useState, type ReactNode } from 'react';
import { BrowserRouter, Navigate, Route, Routes, useLocation } from 'react-router-dom';
import { isInsideShell, userAgentText } from '../core/platform/platform';
import { AndroidWidgetFeed } from '../core/services/AndroidWidgetFeed';
import { DesktopBridge } from '../core/services/DesktopBridge';
import { ReminderServices } from '../core/services/ReminderServices';
import { useFocusTitleTicker } from '../core/services/useFocusTitleTicker';
import { useAuthStore } from '../core/stores/authStore';
import { useDisplaySettingsStore } from '../core/stores/displaySettingsStore';
import { useUiStore } from '../core/stores/uiStore';
import { SyncConflictDialog } from '../screens/sync/ConflictDialog';
import { DesktopTitleBar } from '../screens/titlebar/DesktopTitleBar';
import { BENEATH_DIALOGS_ATTRIBUTE, restackBackdrops } from '../screens/ui/backdropStack';
import { ErrorBoundary } from '../screens/ui/ErrorBoundary';
import { useIsMobile } from '../screens/ui/useIsMobile';
import { LoginPage } from '../account/login/LoginPage';
import { AccountCenter } from '../account/centre/AccountCenter';
import { AccountMenu } from '../account/menu/AccountMenu';
import { WorkspaceSwitcher } from '../account/workspaces/WorkspaceSwitcher';
import { ChangePasswordDialog } from '../account/password/ChangePasswordDialog';
import { Onboarding } from '../account/onboarding/Onboarding';
import { CalendarPage } from '../screens/calendar/CalendarPage';
import { CountdownPage } from '../features/countdown/CountdownPage';
import { AssistantDialog } from '../features/assistant/AssistantDialog';
import { FocusTimerDialog } from '../features/focus/FocusTimerDialog';
import { HabitsDialog } from '../features/habits/HabitsDialog';
import { RemindersDialog } from '../features/reminders/RemindersDialog';
import { ReviewPlanDialog } from '../features/review/ReviewPlanDialog';
import { StatsPage } from '../features/stats/StatsPage';
import { NotesPage } from '../features/notes/NotesPage';
import { TimetablePage } from '../features/timetable/TimetablePage';
import { SearchPage } from '../screens/search/SearchPage';
import { BottomNav } from '../screens/nav/BottomNav';
import { MoreSheet } from '../screens/nav/MoreSheet';
import { CommandPaletteHost } from '../screens/palette/CommandPaletteHost';
import { SettingsMenu } from '../account/settings/SettingsMenu';
import { RequireModule, RequireSession } from './guards';
import { PinnedCover, usePinnedMode } from './pinned';
import { SyncLoop } from './SyncLoop';

/** The page draws its own title bar only in the desktop host, never under a mobile host. */
export function titleBarShown(): boolean {
  return isInsideShell() && !/android|iphone|ipad|ipod/i.test(userAgentText());
}

export function AppRoutes() {
  return (
    <Routes>
      <Route path="/login" element={<LoginPage />} />
      <Route
        path="/"
        element={
          <RequireSession>
            <CalendarPage
              AccountMenu={AccountMenu}
              ChangePasswordDialog={ChangePasswordDialog}
              WorkspaceSwitcher={WorkspaceSwitcher}
            />
          </RequireSession>
        }
      />
      <Route
        path="/anniversaries"
        element={
          <RequireSession>
            <CountdownPage />
          </RequireSession>
        }
      />
      <Route
        path="/notes"
        element={
          <RequireSession>
            <RequireModule feature="notes">
              <NotesPage />
            </RequireModule>
          </RequireSession>
        }
      />
      <Route
        path="/schedule"
        element={
          <RequireSession>
            <RequireModule feature="timetable">
              <TimetablePage />
            </RequireModule>
          </RequireSession>
        }
      />
      <Route
        path="/search"
        element={
          <RequireSession>
            <SearchPage />
          </RequireSession>
        }
      />
      <Route
        path="/stats"
        element={
          <RequireSession>
            <StatsPage />
          </RequireSession>
        }
      />
      <Route path="*" element={<Navigate to="/" replace />} />
    </Routes>
  );
}

/**
 * Around a dialog whose own code runs before its frame is drawn: a fault there shows the notice
 * in a card of its own. A fault inside the frame's body is held by the frame's own boundary.
 */
function DialogGuard({ onClose, children }: { onClose?: () => void; children: ReactNode }) {
  return (
    <ErrorBoundary place="dialog" overlay onClose={onClose}>
      {children}
    </ErrorBoundary>
  );
}

/** The routed screen: a fault leaves the frame around it, and another path draws afresh. */
function RoutedScreens() {
  const { pathname } = useLocation();
  return (
    <ErrorBoundary place="screen" resetKey={pathname}>
      <AppRoutes />
    </ErrorBoundary>
  );
}

function StoreDialogs() {
  const ui = useUiStore();
  const showReminder = useDisplaySettingsStore((s) => s.showReminder);
  const showHabits = useDisplaySettingsStore((s) => s.showHabits);
  return (
    <>
      {ui.reminderOpen && showReminder ? <DialogGuard onClose={ui.closeReminder}><RemindersDialog onClose={ui.closeReminder} /></DialogGuard> : null}
      {ui.habitOpen && showHabits ? <DialogGuard onClose={ui.closeHabit}><HabitsDialog onClose={ui.closeHabit} /></DialogGuard> : null}
      {ui.pomodoroOpen ? <DialogGuard onClose={ui.closePomodoro}><FocusTimerDialog onClose={ui.closePomodoro} /></DialogGuard> : null}
      {ui.aiOpen ? <DialogGuard onClose={ui.closeAI}><AssistantDialog onClose={ui.closeAI} /></DialogGuard> : null}
      {ui.reviewOpen ? <DialogGuard onClose={ui.closeReview}><ReviewPlanDialog onClose={ui.closeReview} /></DialogGuard> : null}
    </>
  );
}

/** Everything inside the router; AppShell supplies the browser's history. */
export function AppFrame() {
  const [pinned, setPinned] = useState(false);
  const [moreOpen, setMoreOpen] = useState(false);
  const loggedIn = useAuthStore((s) => !!s.accessToken);
  const mobile = useIsMobile();
  const withTitleBar = titleBarShown();
  const withBottomNav = mobile && loggedIn;
  const closeAccount = useUiStore((s) => s.closeAccount);

  useFocusTitleTicker(loggedIn);
  usePinnedMode(pinned);
  // Pinned, the title bar stays sharp above a dialog's backdrop (its pin button must stay
  // usable), so only the screens beneath it are blurred, not the whole page.
  useLayoutEffect(restackBackdrops, [pinned]);
  const beneathDialogs = pinned ? { [BENEATH_DIALOGS_ATTRIBUTE]: '' } : {};

  const frameClass = withTitleBar
    ? 'flex h-full flex-col overflow-hidden rounded-xl bg-slate-100'
    : 'flex h-full flex-col overflow-x-hidden md:overflow-hidden';
  const contentClass = withBottomNav
    ? 'relative min-h-0 flex-1 pb-[calc(3.5rem+env(safe-area-inset-bottom))]'
    : 'relative min-h-0 flex-1';

  return (
    <div className={frameClass} data-app-frame="">
      {withTitleBar ? <DesktopTitleBar pinned={pinned} onPinnedChange={setPinned} /> : null}
      <div className={contentClass} data-app-content="" {...beneathDialogs}>
        <SyncLoop />
        <DesktopBridge />
        <AndroidWidgetFeed />
        <ReminderServices />
        <RoutedScreens />
        {pinned ? <PinnedCover /> : null}
      </div>
      {withBottomNav ? <BottomNav onOpenMore={() => setMoreOpen(true)} moreOpen={moreOpen} /> : null}
      {withBottomNav && moreOpen ? (
        <DialogGuard onClose={() => setMoreOpen(false)}>
          <MoreSheet onClose={() => setMoreOpen(false)} ChangePasswordDialog={ChangePasswordDialog} SettingsMenu={SettingsMenu} />
        </DialogGuard>
      ) : null}
      <DialogGuard>
        <SyncConflictDialog />
      </DialogGuard>
      <DialogGuard onClose={closeAccount}>
        <AccountCenter />
      </DialogGuard>
      <StoreDialogs />
      {loggedIn ? (
        <DialogGuard>
          <Onboarding />
        </DialogGuard>
      ) : null}
      {loggedIn && !mobile ? <CommandPaletteHost /> : null}
    </div>
  );
}

// A path change draws the new screen in one go, not as a transition: as a transition React
// splits its render into slices with the page's other tasks and frames in between, and the
// countdown and statistics pages painted later (bench/page-countdown-stats). No screen
// suspends, so a transition would keep nothing on screen that this does not.
const routerFuture = { v7_startTransition: false, v7_relativeSplatPath: true };

export function AppShell() {
  return (
    <BrowserRouter future={routerFuture}>
      <ErrorBoundary place="shell">
        <AppFrame />
      </ErrorBoundary>
    </BrowserRouter>
  );
}
