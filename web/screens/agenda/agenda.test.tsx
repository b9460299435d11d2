import { act, fireEvent, render, screen, within } from '@testing-library/react';
import { MemoryRouter } from 'react-router-dom';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { TaskRecord } from '../../core/db/types';
import { useAnniversaryStore } from '../../core/stores/anniversaryStore';
import { useClassConfigStore } from '../../core/stores/classConfigStore';
import { useClassStore } from '../../core/stores/classStore';
import { useDisplaySettingsStore } from '../../core/stores/displaySettingsStore';
import { useHabitStore } from '../../core/stores/habitStore';
import { useSyncStore } from '../../core/stores/syncStore';
import { putTasks } from '../../core/stores/testing';
import { useTaskStore } from '../../core/stores/taskStore';
import { testAnniversary, testClass, testClassConfig, testHabit, testTask } from '../../core/testing/records';
import { agendaWeekdayChars, recurrenceShortLabel } from './agendaText';
import { MobileAgenda } from './MobileAgenda';

const initial = {
  task: useTaskStore.getState(),
  ann: useAnniversaryStore.getState(),
  sync: useSyncStore.getState(),
  habit: useHabitStore.getState(),
  cls: useClassStore.getState(),
  config: useClassConfigStore.getState(),
  display: useDisplaySettingsStore.getState(),
};

// Today is Wednesday 2026-12-09; its strip week runs from Monday 7 to Sunday 13 December.
const TODAY = new Date(2026, 11, 9, 10, 0);

let sync: ReturnType<typeof vi.fn>;
let completeMany: ReturnType<typeof vi.fn>;
let deleteMany: ReturnType<typeof vi.fn>;
let toggle: ReturnType<typeof vi.fn>;

beforeEach(() => {
  vi.useFakeTimers({ toFake: ['Date'], now: TODAY });
  sync = vi.fn(async () => {});
  completeMany = vi.fn(async () => {});
  deleteMany = vi.fn(async () => {});
  toggle = vi.fn(async () => {});
  useSyncStore.setState({ lastSyncAt: 1, sync } as never);
  useTaskStore.setState({ completeMany, deleteMany, fetchMonth: vi.fn(async () => {}) } as never);
  useHabitStore.setState({ habits: [], toggle } as never);
  useAnniversaryStore.setState({ anniversaries: [] });
  useClassStore.setState({ classes: [] });
  useClassConfigStore.setState({ config: null });
  useDisplaySettingsStore.setState({ showTimetable: false, showHabits: false, showHolidays: false, showWeather: false });
  putTasks([]);
});

afterEach(() => {
  vi.useRealTimers();
  useTaskStore.setState(initial.task, true);
  useAnniversaryStore.setState(initial.ann, true);
  useSyncStore.setState(initial.sync, true);
  useHabitStore.setState(initial.habit, true);
  useClassStore.setState(initial.cls, true);
  useClassConfigStore.setState(initial.config, true);
  useDisplaySettingsStore.setState(initial.display, true);
});

function agenda(month = new Date(2026, 11, 1)) {
  const onOpenTasks = vi.fn();
  const view = render(
    <MemoryRouter>
      <MobileAgenda month={month} showLunar={false} onOpenTasks={onOpenTasks} onOpenWeather={() => {}} />
    </MemoryRouter>,
  );
  const rerender = (next: Date) =>
    view.rerender(
      <MemoryRouter>
        <MobileAgenda month={next} showLunar={false} onOpenTasks={onOpenTasks} onOpenWeather={() => {}} />
      </MemoryRouter>,
    );
  return { onOpenTasks, rerender };
}

const stripDay = (ymd: string) => document.querySelector(`[data-week-strip] [data-date="${ymd}"]`) as HTMLElement;
const dot = (ymd: string) => stripDay(ymd).querySelector('[data-dot]')!.getAttribute('data-dot');
const range = () => document.querySelector('[data-week-range]')!.textContent;
const selectedDay = () => document.querySelector('[data-week-strip] [aria-pressed="true"]')!.getAttribute('data-date');
const section = (title: string) => screen.queryByRole('heading', { name: new RegExp(`^${title}`) });

/** A horizontal swipe over a task row: negative dx completes, positive deletes. */
function swipe(row: Element, dx: number) {
  const content = row.closest('[data-swipe-content]')!;
  fireEvent.touchStart(content, { touches: [{ clientX: 200, clientY: 20 }] });
  fireEvent.touchMove(content, { touches: [{ clientX: 200 + dx / 2, clientY: 20 }] });
  fireEvent.touchMove(content, { touches: [{ clientX: 200 + dx, clientY: 20 }] });
  fireEvent.touchEnd(content, { touches: [] });
}

describe('texts', () => {
  it.each<[Partial<TaskRecord>, string]>([
    [{ recurrence: 'every_n_days:3', count: null, finished: false }, '每 3 天 · 无限'],
    [{ recurrence: 'monthly_last', count: 2, finished: false }, '每月最后一天 · 剩 2 次'],
    [{ recurrence: 'yearly', count: 4, finished: true }, '每年 · 已结束'],
    [{ recurrence: 'weekly', count: -3, finished: false }, '每周 · 剩 0 次'],
    [{ recurrence: 'every_n_days:x', count: null, finished: false }, '重复 · 无限'],
  ])('the repeat chip of %o reads %s', (fields, text) => {
    expect(recurrenceShortLabel(testTask('t', fields))).toBe(text);
  });

  it('names the weekdays Monday first', () => {
    expect(agendaWeekdayChars.join('')).toBe('一二三四五六日');
  });
});

describe('the week strip', () => {
  it('marks a day by its countdown, else by an open task, and leaves a day of finished tasks bare', () => {
    useAnniversaryStore.setState({ anniversaries: [testAnniversary('a', { target_date: '2000-12-10', color: '#8b5cf6' })] });
    putTasks([
      testTask('open', { date: '2026-12-10' }),
      testTask('open2', { date: '2026-12-11' }),
      testTask('done', { date: '2026-12-12', completed: true }),
    ]);
    agenda();
    expect(dot('2026-12-10')).toBe('#8b5cf6');
    expect(dot('2026-12-11')).toBe('brand');
    expect(dot('2026-12-12')).toBe('none');
    expect(dot('2026-12-13')).toBe('none');
  });

  it('moves by whole weeks keeping the weekday, and a Sunday keeps its own week', () => {
    agenda();
    expect(range()).toBe('12月7日 – 12月13日');
    expect(selectedDay()).toBe('2026-12-09');
    fireEvent.click(screen.getByRole('button', { name: '下一周' }));
    expect(selectedDay()).toBe('2026-12-16');
    expect(range()).toBe('12月14日 – 12月20日');
    fireEvent.click(stripDay('2026-12-20'));
    expect(range()).toBe('12月14日 – 12月20日');
    fireEvent.click(screen.getByRole('button', { name: '上一周' }));
    fireEvent.click(screen.getByRole('button', { name: '上一周' }));
    expect(selectedDay()).toBe('2026-12-06');
    expect(range()).toBe('11月30日 – 12月6日');
  });

  it('keeps its day when the page moves the month, which only the month tab shows', () => {
    const { rerender } = agenda();
    fireEvent.click(screen.getByRole('button', { name: '下一周' }));
    rerender(new Date(2027, 0, 1));
    fireEvent.click(screen.getByRole('button', { name: '月历' }));
    expect(document.querySelector('[data-calendar-grid] [data-date="2027-01-15"]')).not.toBeNull();
    fireEvent.click(screen.getByRole('button', { name: '日程' }));
    expect(selectedDay()).toBe('2026-12-16');
  });
});

describe('the day list', () => {
  it('lists open tasks before finished ones, opens the day on a tap, and shows the repeat chip', () => {
    putTasks([
      testTask('done', { date: '2026-12-09', content: '晨跑', completed: true }),
      testTask('late', { date: '2026-12-09', content: '写周报', time: '18:00' }),
      testTask('allday', { date: '2026-12-09', content: '交房租', recurrence: 'monthly', count: null }),
    ]);
    const { onOpenTasks } = agenda();
    const rows = [...document.querySelectorAll('[data-task-id]')];
    expect(rows.map((r) => r.getAttribute('data-task-id'))).toEqual(['allday', 'late', 'done']);
    expect(rows[0]).toHaveTextContent('每月 · 无限');
    expect(section('任务')).toHaveTextContent('任务3');
    fireEvent.click(rows[1]);
    expect(onOpenTasks).toHaveBeenCalledWith('2026-12-09');
  });

  it('swiping left completes an open task and reopens a finished one; right deletes', () => {
    const open = testTask('open', { date: '2026-12-09' });
    const done = testTask('done', { date: '2026-12-09', completed: true });
    putTasks([open, done]);
    agenda();
    swipe(document.querySelector('[data-task-id="open"]')!, -150);
    swipe(document.querySelector('[data-task-id="done"]')!, -150);
    swipe(document.querySelector('[data-task-id="open"]')!, 150);
    expect(completeMany.mock.calls).toEqual([
      [[open], true],
      [[done], false],
    ]);
    expect(deleteMany.mock.calls).toEqual([[[open]]]);
  });

  it('shows the empty state only when the day holds nothing', () => {
    agenda();
    expect(screen.getByText('这一天还没有安排')).toBeInTheDocument();
    expect(screen.getByText('下拉刷新同步，或点右下角 + 添加任务')).toBeInTheDocument();
    expect(screen.getByText('今天周三')).toBeInTheDocument();
    fireEvent.click(stripDay('2026-12-10'));
    expect(screen.getByText('周四')).toBeInTheDocument();
  });

  it('shows the countdown hits of the day under "提醒"', () => {
    useAnniversaryStore.setState({ anniversaries: [testAnniversary('a', { title: '妈妈生日', target_date: '2000-12-09' })] });
    agenda();
    const reminders = section('提醒')!.parentElement!;
    expect(within(reminders).getByText(/妈妈生日/)).toHaveTextContent('🎂 妈妈生日');
    expect(screen.queryByText('这一天还没有安排')).toBeNull();
  });

  it('with habits on shows "今日习惯" with the count 0 on a day without check-ins, and no empty state', () => {
    useDisplaySettingsStore.setState({ showHabits: true });
    useHabitStore.setState({
      habits: [testHabit('h1', { name: '跑步' }), testHabit('h2', { name: '读书', records: { '2026-12-08': 1 } }), testHabit('h3', { archived: true, name: '旧' })],
    });
    agenda();
    expect(section('今日习惯')).toHaveTextContent('今日习惯0');
    expect(screen.queryByText('这一天还没有安排')).toBeNull();
    fireEvent.click(screen.getByRole('button', { name: '打卡 读书' }));
    expect(toggle).toHaveBeenCalledWith('h2', '2026-12-09');
    fireEvent.click(stripDay('2026-12-08'));
    expect(section('今日习惯')).toHaveTextContent('今日习惯1');
    expect(screen.getByRole('button', { name: '撤销打卡 读书' })).toBeInTheDocument();
    expect(screen.queryByRole('button', { name: /旧/ })).toBeNull();
  });

  it.each([
    ['without a class configuration every pattern shows', null, ['单周课', '每周课']],
    ['in odd week 15 the odd class shows', '2026-08-31', ['单周课', '每周课']],
    ['in even week 16 only the weekly class', '2026-08-24', ['每周课']],
    ['after the last week none', '2026-06-01', []],
  ])('the timetable: %s', (_name, termStart, names) => {
    useDisplaySettingsStore.setState({ showTimetable: true });
    useClassConfigStore.setState({ config: termStart ? testClassConfig({ term_start: termStart, term_weeks: 16 }) : null });
    useClassStore.setState({
      classes: [
        testClass('c2', { name: '每周课', weekday: 3, period: 5 }),
        testClass('c1', { name: '单周课', weekday: 3, period: 1, week_pattern: 'odd' }),
        testClass('c3', { name: '周一课', weekday: 1 }),
      ],
    });
    agenda();
    const found = section('课表') ? [...section('课表')!.parentElement!.querySelectorAll('li .font-medium')].map((e) => e.textContent) : [];
    expect(found).toEqual(names);
  });

  it('shows placeholders until the first sync', () => {
    useSyncStore.setState({ lastSyncAt: 0 });
    agenda();
    expect(document.querySelector('[data-day-list] [data-skeleton]')).not.toBeNull();
    expect(screen.queryByText('这一天还没有安排')).toBeNull();
  });
});

describe('pull to refresh', () => {
  function pull(distance: number) {
    const list = document.querySelector('[data-day-list]')!;
    fireEvent.touchStart(list, { touches: [{ clientX: 100, clientY: 100 }] });
    fireEvent.touchMove(list, { touches: [{ clientX: 100, clientY: 100 + distance }] });
    fireEvent.touchEnd(list, { touches: [] });
  }

  it('syncs when the list is pulled far enough, on "日程" only', async () => {
    agenda();
    pull(40);
    expect(sync).not.toHaveBeenCalled();
    pull(200);
    expect(sync).toHaveBeenCalledTimes(1);
    await act(async () => {});
    fireEvent.click(screen.getByRole('button', { name: '月历' }));
    expect(document.querySelector('[data-day-list]')).toBeNull();
    fireEvent.click(screen.getByRole('button', { name: '日程' }));
    pull(200);
    expect(sync).toHaveBeenCalledTimes(2);
  });

  it('drives the styled indicator: the spinner turns over once far enough and spins while the sync runs', async () => {
    let finish = () => {};
    sync.mockImplementation(() => new Promise<void>((resolve) => (finish = resolve)));
    agenda();
    const list = document.querySelector('[data-day-list]')!;
    expect(list).toHaveClass('ptr-scroll');
    const indicator = list.querySelector('.ptr-indicator') as HTMLElement;
    expect(indicator.querySelector('.ptr-spinner svg')).not.toBeNull();
    fireEvent.touchStart(list, { touches: [{ clientX: 100, clientY: 100 }] });
    fireEvent.touchMove(list, { touches: [{ clientX: 100, clientY: 300 }] });
    expect(indicator.dataset.ready).toBe('true');
    fireEvent.touchEnd(list, { touches: [] });
    expect(indicator.dataset.spinning).toBe('true');
    await act(async () => finish());
    expect(indicator.dataset.spinning).toBeUndefined();
    expect(indicator.dataset.ready).toBe('false');
  });
});
