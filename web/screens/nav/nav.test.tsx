import { act, fireEvent, render, screen, within } from '@testing-library/react';
import { MemoryRouter, Route, Routes, useLocation } from 'react-router-dom';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { useAuthStore } from '../../core/stores/authStore';
import { useDisplaySettingsStore } from '../../core/stores/displaySettingsStore';
import { logIn } from '../../core/stores/testing';
import { useUiStore } from '../../core/stores/uiStore';
import { BottomNav } from './BottomNav';
import { MoreSheet } from './MoreSheet';

const initial = {
  display: useDisplaySettingsStore.getState(),
  ui: useUiStore.getState(),
  auth: useAuthStore.getState(),
};

type Modules = Partial<Record<'showNotes' | 'showTimetable' | 'showReminder' | 'showHabits', boolean>>;
const allOff: Modules = { showNotes: false, showTimetable: false, showReminder: false, showHabits: false };

function modules(on: Modules) {
  act(() => useDisplaySettingsStore.setState({ ...allOff, ...on }));
}

function Where() {
  return <output data-testid="path">{useLocation().pathname}</output>;
}

function renderBar(path: string, moreOpen = false) {
  return render(
    <MemoryRouter initialEntries={[path]}>
      <BottomNav onOpenMore={() => {}} moreOpen={moreOpen} />
      <Where />
    </MemoryRouter>,
  );
}

const barLabels = () =>
  [...screen.getByRole('navigation', { name: '主导航' }).querySelectorAll('a, button')].map((el) => el.textContent);
const marked = () =>
  [...screen.getByRole('navigation').querySelectorAll('[data-active="true"]')].map((el) => el.textContent);

function PasswordProbe({ onClose }: { onClose: () => void }) {
  return (
    <div role="dialog" aria-label="修改密码">
      <button type="button" onClick={onClose}>
        取消
      </button>
    </div>
  );
}

function SettingsProbe({ embedded }: { embedded: boolean }) {
  return <div data-testid="settings-menu" data-embedded={String(embedded)} />;
}

function renderSheet() {
  const onClose = vi.fn();
  render(
    <MemoryRouter initialEntries={['/']}>
      <Routes>
        <Route path="*" element={<Where />} />
      </Routes>
      <MoreSheet onClose={onClose} ChangePasswordDialog={PasswordProbe} SettingsMenu={SettingsProbe} />
    </MemoryRouter>,
  );
  return onClose;
}

const sheet = () => screen.getByRole('dialog', { name: '我的' });
const sheetRows = () =>
  within(sheet())
    .getAllByRole('button')
    .map((b) => b.textContent)
    .filter((t) => t !== '');

beforeEach(() => {
  logIn();
  modules({});
});

afterEach(() => {
  useDisplaySettingsStore.setState(initial.display, true);
  useUiStore.setState(initial.ui, true);
  useAuthStore.setState(initial.auth, true);
});

describe('the bottom bar', () => {
  it.each([
    [allOff, ['日历', '倒数日', '我的']],
    [{ showNotes: true }, ['日历', '倒数日', '笔记', '我的']],
    [{ showTimetable: true }, ['日历', '倒数日', '课表', '我的']],
    [{ showNotes: true, showTimetable: true, showReminder: true, showHabits: true }, ['日历', '倒数日', '笔记', '课表', '我的']],
  ])('with modules %o shows %j', (on, labels) => {
    modules(on);
    renderBar('/');
    expect(barLabels()).toEqual(labels);
  });

  it('adds a module link as soon as its setting turns on', () => {
    renderBar('/');
    modules({ showNotes: true });
    expect(barLabels()).toContain('笔记');
  });

  it.each([
    ['/', ['日历']],
    ['/anniversaries', ['倒数日']],
    ['/Anniversaries/', ['倒数日']],
    ['/anniversaries-old', []],
    ['/notes', ['笔记']],
    ['/stats', []],
    ['/search', []],
  ])('on %s marks %j', (path, expected) => {
    modules({ showNotes: true });
    renderBar(path);
    expect(marked()).toEqual(expected);
    for (const label of expected) expect(screen.getByRole('link', { name: label })).toHaveAttribute('aria-current', 'page');
  });

  it('marks "我的" beside the current page while the sheet is open', () => {
    renderBar('/', true);
    expect(marked()).toEqual(['日历', '我的']);
  });

  it('"我的" asks to open the sheet', () => {
    const onOpenMore = vi.fn();
    render(
      <MemoryRouter>
        <BottomNav onOpenMore={onOpenMore} moreOpen={false} />
      </MemoryRouter>,
    );
    fireEvent.click(screen.getByRole('button', { name: '我的' }));
    expect(onOpenMore).toHaveBeenCalledTimes(1);
  });
});

describe('the more sheet', () => {
  it.each([
    [allOff, ['账户设置', '统计', '番茄钟', 'AI 助手', '复习计划', '修改密码', '退出登录']],
    [{ showReminder: true, showHabits: true }, ['账户设置', '闹铃提醒', '习惯打卡', '统计', '番茄钟', 'AI 助手', '复习计划', '修改密码', '退出登录']],
  ])('with modules %o lists %j and the embedded settings menu', (on, rows) => {
    modules(on);
    renderSheet();
    expect(sheetRows()).toEqual(rows);
    expect(screen.getByTestId('settings-menu')).toHaveAttribute('data-embedded', 'true');
  });

  it('names the user', () => {
    renderSheet();
    expect(within(sheet()).getByText('tester')).toBeInTheDocument();
  });

  it('shows "未登录" for a session without a user name', () => {
    act(() => useAuthStore.setState({ username: null }));
    renderSheet();
    expect(within(sheet()).getByText('未登录')).toBeInTheDocument();
  });

  it.each([
    ['账户设置', 'accountOpen'],
    ['闹铃提醒', 'reminderOpen'],
    ['习惯打卡', 'habitOpen'],
    ['番茄钟', 'pomodoroOpen'],
    ['AI 助手', 'aiOpen'],
    ['复习计划', 'reviewOpen'],
  ] as const)('"%s" closes the sheet and raises %s', (label, flag) => {
    modules({ showReminder: true, showHabits: true });
    const onClose = renderSheet();
    fireEvent.click(screen.getByRole('button', { name: label }));
    expect(onClose).toHaveBeenCalledTimes(1);
    expect(useUiStore.getState()[flag]).toBe(true);
  });

  it('"统计" closes the sheet and goes to the statistics page', () => {
    const onClose = renderSheet();
    fireEvent.click(screen.getByRole('button', { name: '统计' }));
    expect(onClose).toHaveBeenCalledTimes(1);
    expect(screen.getByTestId('path')).toHaveTextContent('/stats');
  });

  it('"修改密码" opens its dialog over the sheet, which stays when the dialog closes', () => {
    const onClose = renderSheet();
    fireEvent.click(screen.getByRole('button', { name: '修改密码' }));
    expect(screen.getByRole('dialog', { name: '修改密码' })).toBeInTheDocument();
    fireEvent.click(screen.getByRole('button', { name: '取消' }));
    expect(screen.queryByRole('dialog', { name: '修改密码' })).toBeNull();
    expect(sheet()).toBeInTheDocument();
    expect(onClose).not.toHaveBeenCalled();
  });

  it.each([
    ['the close button', () => fireEvent.click(screen.getByRole('button', { name: '关闭' }))],
    ['the overlay', () => fireEvent.click(document.querySelector('[data-sheet-backdrop]')!)],
    ['Escape', () => fireEvent.keyDown(window, { key: 'Escape' })],
  ])('%s closes the sheet', (_how, close) => {
    const onClose = renderSheet();
    close();
    expect(onClose).toHaveBeenCalledTimes(1);
  });

  it('"退出登录" ends the session at once and closes the sheet', () => {
    const onClose = renderSheet();
    fireEvent.click(screen.getByRole('button', { name: '退出登录' }));
    expect(useAuthStore.getState().accessToken).toBeFalsy();
    expect(onClose).toHaveBeenCalledTimes(1);
  });
});
