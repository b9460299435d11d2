import { act, cleanup, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { MemoryRouter } from 'react-router-dom';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { resetLocalDatabase } from '../../core/db/testing';
import { defaultDisplaySettings } from '../../core/settings/displaySettings';
import { useDisplaySettingsStore } from '../../core/stores/displaySettingsStore';
import { useSyncStore } from '../../core/stores/syncStore';
import { useTaskFilterStore } from '../../core/stores/taskFilterStore';
import { useTaskStore } from '../../core/stores/taskStore';
import { putTasks } from '../../core/stores/testing';
import { testTask } from '../../core/testing/records';
import { useUiStore } from '../../core/stores/uiStore';
import { stubMatchMedia } from '../testing';
import { BLURRED_ATTRIBUTE } from '../ui/backdropStack';
import { CalendarPage } from './CalendarPage';
import { stepDate } from './navigation';

function page(container?: HTMLElement) {
  return render(
    <MemoryRouter>
      <CalendarPage />
    </MemoryRouter>,
    { container },
  );
}

const frame = () => document.querySelector('[data-screen="calendar"]') as HTMLElement;
const monthLabel = () => document.querySelector('[data-month-label]')?.textContent;
const panelTitle = () => screen.queryByRole('dialog', { name: /的任务$/ })?.getAttribute('aria-label') ?? null;
const navButton = (name: string) => screen.queryByRole('button', { name });

const setMobile = (mobile: boolean) => stubMatchMedia({ phone: mobile });

beforeEach(async () => {
  vi.useFakeTimers({ toFake: ['Date'] });
  vi.setSystemTime(new Date(2026, 0, 31, 10, 0));
  await resetLocalDatabase();
  useTaskStore.getState().reset();
  useDisplaySettingsStore.setState({ ...defaultDisplaySettings });
  useSyncStore.setState({ lastSyncAt: 1, syncReason: null });
  useUiStore.setState({ calView: 'month', cmdTaskDate: null, cmdNewAnn: false, accountOpen: false });
  useTaskFilterStore.setState({ open: false });
  useTaskFilterStore.getState().clear();
});

afterEach(() => {
  cleanup();
  document.body.classList.remove('is-pinned');
  vi.unstubAllGlobals();
  localStorage.clear();
  vi.useRealTimers();
});

describe('header and navigation', () => {
  it('steps by month keeping the day or taking the month\'s last, and "今天" comes back', () => {
    page();
    expect(monthLabel()).toBe('2026 年 1 月');
    fireEvent.click(navButton('下月')!);
    expect(monthLabel()).toBe('2026 年 2 月');
    expect(document.querySelector('[data-date="2026-02-28"]')).not.toBeNull();
    fireEvent.click(navButton('上月')!);
    fireEvent.click(navButton('今天')!);
    expect(monthLabel()).toBe('2026 年 1 月');
  });

  it.each([
    [new Date(2026, 0, 31), 'month', 1, '2026-02-28'],
    [new Date(2026, 1, 28), 'month', -1, '2026-01-28'],
    [new Date(2024, 0, 31), 'month', 1, '2024-02-29'],
    [new Date(2024, 1, 29), 'year', 1, '2025-02-28'],
    [new Date(2026, 0, 31), 'week', -1, '2026-01-24'],
  ] as const)('from %s a %s step %i gives %s', (from, unit, dir, ymd) => {
    const d = stepDate(from, unit, dir);
    expect(`${d.getFullYear()}-${String(d.getMonth() + 1).padStart(2, '0')}-${String(d.getDate()).padStart(2, '0')}`).toBe(ymd);
  });

  it('labels the buttons by the view\'s unit, and the quadrant view has none', () => {
    page();
    for (const [view, prev, next] of [
      ['week', '上一周', '下一周'],
      ['year', '上一年', '下一年'],
    ] as const) {
      fireEvent.click(screen.getByRole('button', { name: view === 'week' ? '周' : '年' }));
      expect(navButton(prev)).not.toBeNull();
      expect(navButton(next)).not.toBeNull();
      expect(frame().dataset.view).toBe(view);
    }
    fireEvent.click(screen.getByRole('button', { name: '象限' }));
    expect(navButton('上月')).toBeNull();
    expect(navButton('上一年')).toBeNull();
    expect(navButton('今天')).not.toBeNull();
    expect(localStorage.getItem('calendar.calView')).toBe('quadrant');
  });

  it('compact weeks show today\'s month with the tooltip, no navigation, and the grid whatever the stored view', () => {
    useUiStore.setState({ calView: 'year' });
    useDisplaySettingsStore.setState({ weeks: 2 });
    page();
    const label = document.querySelector('[data-compact-label]')!;
    expect(label).toHaveTextContent('2026 年 1 月');
    expect(label).toHaveAttribute('title', '紧凑周视图始终显示当前周（在设置-显示行数中调整）');
    for (const name of ['上月', '下月', '今天', '月', '周']) expect(navButton(name)).toBeNull();
    expect(frame().dataset.view).toBe('month');
    expect(document.querySelectorAll('[role="gridcell"]')).toHaveLength(14);

    act(() => useDisplaySettingsStore.setState({ weeks: 0 }));
    expect(frame().dataset.view).toBe('year');
  });

  it('the mobile layout shows the agenda with month navigation and no view switch, even for the year view', () => {
    setMobile(true);
    useUiStore.setState({ calView: 'year' });
    page();
    expect(screen.queryByRole('button', { name: '象限' })).toBeNull();
    expect(navButton('下月')).not.toBeNull();
    expect(document.querySelector('[data-mobile-agenda]')).not.toBeNull();
    fireEvent.click(screen.getByRole('button', { name: '添加今日任务' }));
    expect(panelTitle()).toBe('2026-01-31 的任务');
  });

  it('keeps the header weather button mounted but hidden on narrow windows', () => {
    useDisplaySettingsStore.setState({ showWeather: true, weatherCity: null });
    for (const mobile of [false, true]) {
      setMobile(mobile);
      const view = page();
      const slot = document.querySelector('[data-weather-slot]');
      expect(slot?.querySelector('[data-weather-guide]')).not.toBeNull();
      expect(slot).toHaveClass('hidden', 'lg:flex');
      view.unmount();
    }
  });
});

describe('views and banner', () => {
  it('shows the skeleton until a first sync, but never while pinned, and follows the body class at once', async () => {
    useSyncStore.setState({ lastSyncAt: 0 });
    useUiStore.setState({ calView: 'week' });
    page();
    expect(frame().dataset.view).toBe('week');
    fireEvent.click(screen.getByRole('button', { name: '月' }));
    expect(document.querySelector('[data-skeleton]')).not.toBeNull();
    act(() => useUiStore.getState().setCalView('year'));

    // The body's class is observed; its records arrive in a microtask.
    await act(async () => document.body.classList.add('is-pinned'));
    expect(frame().dataset.view).toBe('month');
    expect(document.querySelector('[data-skeleton]')).toBeNull();
    expect(document.querySelector('[data-calendar-grid]')).not.toBeNull();
    await act(async () => document.body.classList.remove('is-pinned'));
    expect(frame().dataset.view).toBe('year');
  });

  it('shows the sync reason with the account hint, opening the account centre', () => {
    page();
    expect(document.querySelector('[data-sync-banner]')).toBeNull();
    act(() => useSyncStore.setState({ syncReason: '请先验证邮箱或处理设备限制后再同步' }));
    const banner = screen.getByRole('button', { name: '请先验证邮箱或处理设备限制后再同步（点击查看账户）' });
    fireEvent.click(banner);
    expect(useUiStore.getState().accountOpen).toBe(true);
    act(() => useSyncStore.setState({ syncReason: null }));
    expect(document.querySelector('[data-sync-banner]')).toBeNull();
  });

  it('the filter button flips the panel flag; the lunar and almanac toggles show their state', () => {
    page();
    const filter = screen.getByRole('button', { name: '智能过滤' });
    fireEvent.click(filter);
    expect(useTaskFilterStore.getState().open).toBe(true);
    expect(filter).not.toHaveAttribute('data-active');
    fireEvent.click(filter);
    expect(useTaskFilterStore.getState().open).toBe(false);
    act(() => useTaskFilterStore.getState().togglePriority('high'));
    expect(filter).toHaveAttribute('data-active', 'true');

    const lunar = screen.getByRole('button', { name: '阴历' });
    expect(lunar).toHaveAttribute('data-tip', '显示/隐藏农历');
    fireEvent.click(lunar);
    expect(lunar).toHaveAttribute('aria-pressed', 'true');
    expect(document.querySelector('[data-date="2026-01-10"]')).toHaveTextContent('廿二');
  });

  it('shows module entries only while their settings are on', () => {
    page();
    expect(screen.queryByRole('link', { name: '笔记' })).toBeNull();
    expect(screen.queryByRole('button', { name: '闹铃提醒' })).toBeNull();
    act(() => useDisplaySettingsStore.setState({ showNotes: true, showReminder: true }));
    expect(screen.getByRole('link', { name: '笔记' })).toHaveAttribute('href', '/notes');
    fireEvent.click(screen.getByRole('button', { name: '闹铃提醒' }));
    expect(useUiStore.getState().reminderOpen).toBe(true);
    useUiStore.getState().closeReminder();
  });
});

describe('opening the day panel', () => {
  it('opens from a grid day and closes by its button', () => {
    page();
    fireEvent.click(document.querySelector('[data-date="2026-01-15"]')!);
    expect(panelTitle()).toBe('2026-01-15 的任务');
    fireEvent.click(screen.getByRole('button', { name: '关闭' }));
    expect(panelTitle()).toBeNull();
  });

  it('takes a pending quick-add day at mount and a later one in place of the open day, resetting the signal', () => {
    useUiStore.setState({ cmdTaskDate: '2026-01-20', cmdNewAnn: true });
    page();
    expect(panelTitle()).toBe('2026-01-20 的任务');
    expect(useUiStore.getState().cmdTaskDate).toBeNull();
    expect(useUiStore.getState().cmdNewAnn).toBe(false);
    act(() => useUiStore.getState().setCmdTaskDate('2026-01-31'));
    expect(panelTitle()).toBe('2026-01-31 的任务');
    // One day panel, and the countdown editor the pending request opened.
    expect(screen.getAllByRole('dialog').map((d) => d.getAttribute('aria-label'))).toEqual(['2026-01-31 的任务', '新建倒数日']);
    expect(useUiStore.getState().cmdTaskDate).toBeNull();
  });
});

describe('the grid beneath the open day panel', () => {
  const DAY = '2026-01-15';
  const gridLine = (id: string) => document.querySelector<HTMLElement>(`[data-calendar-grid] [data-task-id="${id}"]`)!.textContent;
  const row = (id: string) => document.querySelector<HTMLElement>(`[data-day-panel] [data-task-row="${id}"]`)!;

  /**
   * The page, in the element the dialogs blur, with two open tasks on DAY, their month already
   * loaded, and DAY's panel open with the page blurred beneath it (from its first painted frame).
   */
  async function openPanel() {
    putTasks([testTask('t1', { date: DAY, content: '买菜' }), testTask('t2', { date: DAY, content: '写周报', sort_order: 1 })]);
    useTaskStore.setState({ loadedMonths: new Set(['2026-01']) });
    const root = document.createElement('div');
    root.id = 'root';
    page(document.body.appendChild(root));
    fireEvent.click(document.querySelector(`[data-date="${DAY}"]`)!);
    expect(panelTitle()).toBe(`${DAY} 的任务`);
    await waitFor(() => expect(root).toHaveAttribute(BLURRED_ATTRIBUTE));
  }

  /** Lets the local database finish its writes (it works on setImmediate). */
  async function settleWrites() {
    await act(async () => {
      for (let i = 0; i < 200; i++) await new Promise((r) => setImmediate(r));
    });
  }

  const complete = () => {
    fireEvent.click(row('t1'));
    fireEvent.click(screen.getByRole('button', { name: '完成（1）' }));
  };
  const edit = () => {
    fireEvent.click(within(row('t1')).getByRole('button', { name: '修改任务' }));
    const field = screen.getByRole('textbox', { name: '修改任务内容' });
    fireEvent.change(field, { target: { value: '买菜和水果' } });
    fireEvent.keyDown(field, { key: 'Enter' });
  };

  it.each([
    ['completing', complete, (id: string) => row(id).textContent!.includes('已完成'), '✓买菜'],
    ['saving an edit', edit, (id: string) => row(id).textContent!.includes('买菜和水果'), '买菜和水果'],
  ])('%s shows in the panel at once and in the grid once it has caught up', async (_name, act_, panelShows, lineAfter) => {
    await openPanel();
    expect(gridLine('t1')).toBe('买菜');
    act_();
    expect(panelShows('t1')).toBe(true);
    expect(gridLine('t1')).toBe('买菜');
    await waitFor(() => expect(gridLine('t1')).toBe(lineAfter));
    // The write has gone through by then: the editor is closed, the selection cleared.
    expect(screen.queryByRole('textbox', { name: '修改任务内容' })).toBeNull();
    expect(screen.queryByRole('button', { name: '完成（1）' })).toBeNull();
    expect(gridLine('t2')).toBe('写周报');
  });

  it('closing the panel shows the current grid at once', async () => {
    await openPanel();
    complete();
    expect(gridLine('t1')).toBe('买菜');
    fireEvent.click(screen.getByRole('button', { name: '关闭' }));
    expect(panelTitle()).toBeNull();
    expect(gridLine('t1')).toBe('✓买菜');
    await settleWrites();
    expect(gridLine('t1')).toBe('✓买菜');
  });

  it('with no dialog open the grid follows the store in the same render', async () => {
    await openPanel();
    fireEvent.click(screen.getByRole('button', { name: '关闭' }));
    let written: Promise<void> = Promise.resolve();
    act(() => {
      written = useTaskStore.getState().updateTask(useTaskStore.getState().tasksByDate[DAY][1], { content: '写月报' });
    });
    expect(gridLine('t2')).toBe('写月报');
    await act(() => written);
  });
});
