import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { useDisplaySettingsStore } from '../core/stores/displaySettingsStore';
import { useUiStore } from '../core/stores/uiStore';
import { stubMatchMedia } from '../screens/testing';
import { logIn, logOut, recordStartup, restoreStores, scriptServer } from './testing';

const pressed = vi.hoisted(() => ({ calendar: 0, keys: [] as string[] }));

// Screens written elsewhere stand in as small probes: the title bar's pin button, a calendar
// with a button and a field, and markers for the palette host and a store dialog.
// The start-up load and the daily postponing run are recorded start-up steps (see recordStartup).
vi.mock('../core/hydrate/hydrate');
vi.mock('../core/stores/autoPostpone');

vi.mock('../screens/calendar/CalendarPage', () => ({
  CalendarPage: () => (
    <div data-screen="calendar">
      <button type="button" onClick={() => (pressed.calendar += 1)}>
        今天
      </button>
      <input aria-label="新任务" onKeyDown={(e) => pressed.keys.push(e.key)} />
    </div>
  ),
}));
vi.mock('../screens/titlebar/DesktopTitleBar', () => ({
  DesktopTitleBar: ({ pinned, onPinnedChange }: { pinned: boolean; onPinnedChange: (p: boolean) => void }) => (
    <header data-testid="title-bar">
      <button type="button" data-desktop-pin-control="" onClick={() => onPinnedChange(!pinned)}>
        <span>{pinned ? '取消钉选' : '钉在桌面'}</span>
      </button>
      <button type="button">最小化</button>
    </header>
  ),
}));
vi.mock('../features/reminders/RemindersDialog', () => ({
  RemindersDialog: ({ onClose }: { onClose: () => void }) => (
    <div data-testid="reminders">
      <button type="button" onClick={onClose}>
        关闭提醒
      </button>
    </div>
  ),
}));
vi.mock('../screens/palette/CommandPaletteHost', () => ({
  CommandPaletteHost: () => <div data-testid="palette-host" />,
}));

import { AppShell } from './AppShell';

function openAt(path: string) {
  window.history.replaceState(null, '', path);
  return render(<AppShell />);
}

/** Which guarded screen shows; "login" when none does (the login screen is not a probe). */
function shownScreen(): string {
  const marked = document.querySelector('[data-screen]')?.getAttribute('data-screen');
  return !marked || marked === 'login' ? 'login' : marked;
}

const setViewport = (mobile: boolean) => stubMatchMedia({ phone: mobile });

function enterShell(userAgent: string) {
  window.__MERIVANE_INTERNALS__ = {
    // The host never answers here: the start-up requests simply stay pending.
    invoke: () => new Promise<never>(() => undefined),
    transformCallback: () => 0,
    unregisterCallback: () => undefined,
    metadata: { windowLabel: 'main', webviewLabel: 'main' },
  };
  vi.spyOn(navigator, 'userAgent', 'get').mockReturnValue(userAgent);
}

beforeEach(() => {
  // The first-run guide stays out of the way of these probes.
  localStorage.setItem('calendar.onboarding.done.v1', '1');
  vi.useFakeTimers();
  recordStartup();
  scriptServer(() => 'network');
  pressed.calendar = 0;
  pressed.keys.length = 0;
});

afterEach(() => {
  cleanup();
  restoreStores();
  delete window.__MERIVANE_INTERNALS__;
  vi.unstubAllGlobals();
  document.body.className = '';
  vi.restoreAllMocks();
  vi.useRealTimers();
});

describe('routes and guards', () => {
  it.each([
    // path, logged in, notes on, timetable on, where it lands, which screen
    ['/', true, false, false, '/', 'calendar'],
    ['/anniversaries', true, false, false, '/anniversaries', 'anniversaries'],
    ['/search', true, false, false, '/search', 'search'],
    ['/stats', true, false, false, '/stats', 'stats'],
    ['/notes', true, true, false, '/notes', 'notes'],
    ['/notes', true, false, true, '/', 'calendar'],
    ['/schedule', true, false, true, '/schedule', 'schedule'],
    ['/schedule', true, true, false, '/', 'calendar'],
    ['/no/such/page', true, false, false, '/', 'calendar'],
    ['/login', true, false, false, '/login', 'login'],
    ['/', false, false, false, '/login', 'login'],
    ['/notes', false, true, true, '/login', 'login'],
    ['/schedule', false, false, false, '/login', 'login'],
    ['/no/such/page', false, false, false, '/login', 'login'],
  ] as const)('%s (logged in %s, notes %s, timetable %s) lands on %s', (path, loggedIn, notes, timetable, landing, shown) => {
    if (loggedIn) logIn();
    else logOut();
    useDisplaySettingsStore.setState({ showNotes: notes, showTimetable: timetable });
    openAt(path);
    expect(window.location.pathname).toBe(landing);
    expect(shownScreen()).toBe(shown);
  });

  it('redirects replace the history entry instead of adding one', () => {
    logIn();
    useDisplaySettingsStore.setState({ showNotes: false });
    const before = window.history.length;
    openAt('/notes');
    expect(window.location.pathname).toBe('/');
    expect(window.history.length).toBe(before);
  });

  it('switching a module off while its page is open leaves the page', () => {
    logIn();
    useDisplaySettingsStore.setState({ showNotes: true, showTimetable: true });
    openAt('/schedule');
    expect(shownScreen()).toBe('schedule');
    act(() => useDisplaySettingsStore.setState({ showTimetable: false }));
    expect(window.location.pathname).toBe('/');
    expect(shownScreen()).toBe('calendar');
  });

  it('a log out sends the open screen to the login at once', () => {
    logIn();
    openAt('/anniversaries');
    expect(shownScreen()).toBe('anniversaries');
    act(() => logOut());
    expect(window.location.pathname).toBe('/login');
    expect(shownScreen()).toBe('login');
  });
});

describe('the frame', () => {
  it('on a phone-sized viewport with a session shows the bottom navigation and pads the content', () => {
    setViewport(true);
    logIn();
    openAt('/');
    expect(screen.getByRole('navigation', { name: '主导航' })).toBeInTheDocument();
    const content = document.querySelector('[data-app-content]')!;
    expect(content.className).toContain('pb-[calc(3.5rem+env(safe-area-inset-bottom))]');
    // The "more" sheet opens from the navigation and closes itself.
    expect(screen.queryByRole('dialog', { name: '我的' })).toBeNull();
    fireEvent.click(screen.getByRole('button', { name: '我的' }));
    expect(screen.getByRole('dialog', { name: '我的' })).toBeInTheDocument();
    expect(screen.getByRole('button', { name: '我的' }).getAttribute('data-active')).toBe('true');
    fireEvent.click(screen.getByRole('button', { name: '关闭' }));
    expect(screen.queryByRole('dialog', { name: '我的' })).toBeNull();
    // No command palette in the mobile layout.
    expect(screen.queryByTestId('palette-host')).toBeNull();
  });

  it('on a phone-sized viewport without a session has neither navigation nor padding', () => {
    setViewport(true);
    logOut();
    openAt('/login');
    expect(screen.queryByRole('navigation')).toBeNull();
    expect(document.querySelector('[data-app-content]')!.className).not.toContain('pb-');
  });

  it('the desktop layout with a session mounts the palette host, and log out unmounts it', () => {
    setViewport(false);
    logIn();
    openAt('/');
    expect(screen.queryByRole('navigation')).toBeNull();
    expect(screen.getByTestId('palette-host')).toBeInTheDocument();
    act(() => logOut());
    expect(screen.queryByTestId('palette-host')).toBeNull();
  });

  it.each([
    ['a plain browser', false, 'Mozilla/5.0 (X11; Linux x86_64) Chrome/120', false],
    ['the desktop host', true, 'Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15', true],
    ['the Android host', true, 'Mozilla/5.0 (Linux; Android 14; Pixel 8) AppleWebKit/537.36', false],
    ['an iPad host', true, 'Mozilla/5.0 (iPad; CPU OS 17_0 like Mac OS X)', false],
  ])('in %s the title bar is shown: %s', (_label, inShell, userAgent, shown) => {
    if (inShell) enterShell(userAgent);
    else vi.spyOn(navigator, 'userAgent', 'get').mockReturnValue(userAgent);
    logIn();
    openAt('/');
    expect(screen.queryByTestId('title-bar') !== null).toBe(shown);
    const frame = document.querySelector('[data-app-frame]')!;
    expect(frame.className.includes('rounded-xl')).toBe(shown);
  });

  it('mounts the reminders dialog only while it is open and its module is on, and closes it through the store', () => {
    logIn();
    openAt('/');
    act(() => useUiStore.getState().openReminder());
    expect(screen.queryByTestId('reminders')).toBeNull();
    act(() => useDisplaySettingsStore.setState({ showReminder: true }));
    expect(screen.getByTestId('reminders')).toBeInTheDocument();
    fireEvent.click(screen.getByRole('button', { name: '关闭提醒' }));
    expect(useUiStore.getState().reminderOpen).toBe(false);
    expect(screen.queryByTestId('reminders')).toBeNull();
  });
});

describe('pinned mode', () => {
  function pinnedApp() {
    enterShell('Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15');
    logIn();
    openAt('/');
    fireEvent.click(screen.getByText('钉在桌面'));
  }

  it('marks the body and covers the screens, not the title bar', () => {
    pinnedApp();
    expect(document.body).toHaveClass('is-pinned');
    const cover = document.querySelector('[data-pinned-cover]')!;
    expect(cover).toHaveAttribute('aria-hidden', 'true');
    expect(cover.className).toContain('z-40');
    expect(document.querySelector('[data-app-content]')!.contains(cover)).toBe(true);
    expect(screen.getByTestId('title-bar').contains(cover)).toBe(false);
  });

  it('lets nothing but the pin button take input, and unpinning restores everything', () => {
    pinnedApp();
    const today = screen.getByRole('button', { name: '今天' });
    const field = screen.getByRole('textbox', { name: '新任务' });

    fireEvent.click(today);
    expect(pressed.calendar).toBe(0);
    fireEvent.click(screen.getByRole('button', { name: '最小化' }));
    fireEvent.keyDown(field, { key: 'a' });
    expect(pressed.keys).toEqual([]);
    for (const type of ['pointerDown', 'mouseDown', 'wheel', 'touchStart', 'contextMenu', 'doubleClick'] as const) {
      expect(fireEvent[type](today)).toBe(false); // cancelled
    }

    // The pin button (and what lies inside it) still works: a click on its text unpins.
    const pinLabel = screen.getByText('取消钉选');
    expect(fireEvent.keyDown(pinLabel, { key: 'Enter' })).toBe(true);
    fireEvent.click(pinLabel);
    expect(document.body).not.toHaveClass('is-pinned');
    expect(document.querySelector('[data-pinned-cover]')).toBeNull();

    fireEvent.click(today);
    fireEvent.keyDown(field, { key: 'b' });
    expect(pressed.calendar).toBe(1);
    expect(pressed.keys).toEqual(['b']);
    expect(fireEvent.wheel(today)).toBe(true);
  });
});
