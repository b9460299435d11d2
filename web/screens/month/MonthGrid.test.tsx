import { act, cleanup, fireEvent, render, screen, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { resetLocalDatabase } from '../../core/db/testing';
import { defaultDisplaySettings } from '../../core/settings/displaySettings';
import { useAnniversaryStore } from '../../core/stores/anniversaryStore';
import { useClassConfigStore } from '../../core/stores/classConfigStore';
import { useClassStore } from '../../core/stores/classStore';
import { useDisplaySettingsStore } from '../../core/stores/displaySettingsStore';
import { useHabitStore } from '../../core/stores/habitStore';
import { useTaskFilterStore } from '../../core/stores/taskFilterStore';
import { useTaskStore } from '../../core/stores/taskStore';
import { putTasks } from '../../core/stores/testing';
import { testAnniversary, testClass, testHabit, testTask } from '../../core/testing/records';
import { useWorkspaceStore } from '../../core/stores/workspaceStore';
import { calendarFontStack, colorWithAlpha } from './cellStyle';
import { MonthGrid } from './MonthGrid';
import { TASK_DRAG_TYPE } from './MonthCell';


const cell = (ymd: string) => document.querySelector(`[data-date="${ymd}"]`) as HTMLElement;
const cells = () => Array.from(document.querySelectorAll('[role="gridcell"]')) as HTMLElement[];
const headers = () => screen.queryAllByRole('columnheader').map((h) => h.textContent);

function grid(month: Date, showLunar = false, onOpenTasks = vi.fn()) {
  render(<MonthGrid month={month} showLunar={showLunar} onOpenTasks={onOpenTasks} />);
  return onOpenTasks;
}

beforeEach(async () => {
  vi.useFakeTimers({ toFake: ['Date'] });
  vi.setSystemTime(new Date(2026, 1, 11, 10, 0));
  await resetLocalDatabase();
  useDisplaySettingsStore.setState({ ...defaultDisplaySettings, restDays: [0, 6] });
  useTaskStore.getState().reset();
  useAnniversaryStore.setState({ anniversaries: [] });
  useClassStore.setState({ classes: [] });
  useHabitStore.setState({ habits: [] });
  useClassConfigStore.setState({ config: null });
  useWorkspaceStore.setState({ currentId: 'all' });
  useTaskFilterStore.getState().clear();
});

afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

describe('days, rows and columns', () => {
  it.each([
    ['February 2027 (28 days from a Monday)', new Date(2027, 1, 10), 4, '2027-02-01', '2027-02-28'],
    ['February 2026 (from a Sunday)', new Date(2026, 1, 1), 5, '2026-01-26', '2026-03-01'],
    ['August 2026 (31 days from a Saturday)', new Date(2026, 7, 20), 6, '2026-07-27', '2026-09-06'],
  ])('%s takes the right number of whole weeks', (_name, month, rows, first, last) => {
    grid(month);
    const all = cells();
    expect(all).toHaveLength(rows * 7);
    expect(all[0].dataset.date).toBe(first);
    expect(all[all.length - 1].dataset.date).toBe(last);
    expect(headers()).toEqual(['一', '二', '三', '四', '五', '六', '日']);
  });

  it('hides the rest days only while hiding is on, and an all-hidden week leaves nothing', () => {
    useDisplaySettingsStore.setState({ hideRestDays: false, restDays: [0, 6] });
    grid(new Date(2026, 1, 1));
    expect(headers()).toHaveLength(7);
    cleanup();

    useDisplaySettingsStore.setState({ hideRestDays: true });
    grid(new Date(2026, 1, 1));
    expect(headers()).toEqual(['一', '二', '三', '四', '五']);
    expect(cells()).toHaveLength(25);
    expect(cell('2026-02-07')).toBeNull();
    cleanup();

    useDisplaySettingsStore.setState({ hideRestDays: true, restDays: [0, 1, 2, 3, 4, 5, 6] });
    grid(new Date(2026, 1, 1));
    expect(headers()).toEqual([]);
    expect(cells()).toHaveLength(0);
  });

  it('compact weeks start on this week\'s Monday whatever month is passed, greying the other month', () => {
    vi.setSystemTime(new Date(2026, 1, 25, 9, 0)); // Wednesday
    useDisplaySettingsStore.setState({ weeks: 2 });
    grid(new Date(2025, 5, 1));
    const all = cells();
    expect(all.map((c) => c.dataset.date)).toEqual([
      '2026-02-23', '2026-02-24', '2026-02-25', '2026-02-26', '2026-02-27', '2026-02-28', '2026-03-01',
      '2026-03-02', '2026-03-03', '2026-03-04', '2026-03-05', '2026-03-06', '2026-03-07', '2026-03-08',
    ]);
    expect(cell('2026-02-27').dataset.inMonth).toBe('true');
    expect(cell('2026-03-02').dataset.inMonth).toBe('false');
    expect(cell('2026-03-02').className).toContain('bg-slate-50/60');
  });

  it('marks today with the filled circle also among the greyed days of a neighbouring month', () => {
    grid(new Date(2026, 2, 1)); // March 2026 starts on a Sunday: its grid begins on 23 February
    vi.setSystemTime(new Date(2026, 1, 23, 9));
    cleanup();
    grid(new Date(2026, 2, 1));
    const today = cell('2026-02-23');
    expect(today.dataset.inMonth).toBe('false');
    expect(today.querySelector('[data-today="true"]')).toHaveClass('bg-brand-600');
  });
});

describe('labels and badges', () => {
  it('shows festival and solar-term labels always, lunar days only with the lunar toggle', () => {
    grid(new Date(2026, 1, 1));
    expect(within(cell('2026-02-17')).getByText('春节')).toHaveClass('text-red-500');
    expect(within(cell('2026-02-04')).getByText('立春')).toHaveClass('text-teal-600');
    expect(within(cell('2026-02-10')).queryByText('廿三')).toBeNull();
    cleanup();

    grid(new Date(2026, 1, 1), true);
    expect(within(cell('2026-02-10')).getByText('廿三')).toHaveClass('text-slate-400');
    expect(within(cell('2026-02-17')).getByText('春节')).toBeInTheDocument();
  });

  it('badges rest and make-up days with their tooltips, and hides them when holidays are off', () => {
    grid(new Date(2026, 1, 1));
    const rest = cell('2026-02-17').querySelectorAll('[data-holiday="rest"]');
    expect(rest[0]).toHaveTextContent('休');
    expect(rest[0]).toHaveAttribute('title', '春节');
    // A day with only a make-up mark: the wide badge in the first row, a narrow-only label row.
    const work = cell('2026-02-28');
    const badges = work.querySelectorAll('[data-holiday="work"]');
    expect(badges).toHaveLength(2);
    expect(badges[0]).toHaveAttribute('title', '调休补班');
    expect(badges[0]).toHaveClass('max-sm:hidden');
    expect(work.querySelector('[data-day-label]')).toHaveClass('sm:hidden');
    cleanup();

    useDisplaySettingsStore.setState({ showHolidays: false });
    grid(new Date(2026, 1, 1));
    expect(document.querySelector('[data-holiday]')).toBeNull();
  });

  it('lists two countdown hits as the first with " +1" and every hit in the tooltip', () => {
    const ann = (id: string, title: string, color: string) => testAnniversary(id, { title, color, target_date: '2025-02-12' });
    useAnniversaryStore.setState({ anniversaries: [ann('a', '小明', '#f43f5e'), ann('b', '小红', '#3b82f6')] });
    grid(new Date(2026, 1, 1));
    const line = cell('2026-02-12').querySelector('[data-mobile-anniversary]') as HTMLElement;
    expect(line.textContent).toMatch(/^🎂 小明 · .+ \+1$/);
    expect(line.getAttribute('title')!.split('\n')).toHaveLength(2);
    expect(line.getAttribute('title')).toContain('小红 · ');
  });
});

describe('tasks, classes and habits', () => {
  it('shows three tasks in the one order and counts the rest, dimming what the filter leaves out', () => {
    putTasks([
      testTask('late', { date: '2026-02-12', time: '18:00', content: '晚饭' }),
      testTask('low', { date: '2026-02-12', priority: 'low', content: '低' }),
      testTask('high', { date: '2026-02-12', priority: 'high', content: '高', tags: ['工作'] }),
      testTask('done', { date: '2026-02-12', completed: true, content: '已做', subtasks: [{ text: 's', done: true }] }),
    ]);
    useTaskFilterStore.getState().toggleTag('工作');
    grid(new Date(2026, 1, 1));
    const lines = Array.from(cell('2026-02-12').querySelectorAll('[data-task-summary]')) as HTMLElement[];
    expect(lines.map((l) => l.dataset.taskId)).toEqual(['high', 'low', 'done']);
    expect(within(cell('2026-02-12')).getByText('+1 更多')).toHaveAttribute('data-task-more');
    expect(lines[0].className).not.toContain('opacity-40');
    expect(lines[1].className).toContain('opacity-40');
    expect(lines[2].className).toContain('opacity-50');
    expect(lines[2].className).not.toContain('opacity-40');
    expect(lines[2]).toHaveTextContent('✓');
    expect(within(lines[2]).getByText('已做')).toHaveClass('line-through');
    expect(within(lines[2]).getByTitle('子任务 1/1')).toHaveTextContent('1/1');
    expect(lines[0].querySelector('.bg-red-500')).not.toBeNull();
  });

  it('keeps a line whole at phone width: the mark, dot, time and subtask count stay beside the content', () => {
    putTasks([testTask('t', { date: '2026-02-12', completed: true, time: '15:00', priority: 'high', content: '开会', subtasks: [{ text: 's', done: true }] })]);
    grid(new Date(2026, 1, 1));
    const line = cell('2026-02-12').querySelector('[data-task-summary]') as HTMLElement;
    const parts = Array.from(line.children) as HTMLElement[];
    // Below 640 px the style sheet hides the later lines, never a part of the first.
    expect(parts.map((p) => [p.textContent, p.classList.contains('max-sm:hidden')])).toEqual([
      ['✓', false],
      ['', false],
      ['15:00', false],
      ['开会', false],
      ['1/1', false],
    ]);
  });

  it('shows only the selected workspace\'s tasks', () => {
    putTasks([
      testTask('main', { date: '2026-02-12', content: '主' }),
      testTask('ws', { date: '2026-02-12', content: '副', sub_account_id: 'w1' }),
    ]);
    useWorkspaceStore.setState({ currentId: 'w1' });
    grid(new Date(2026, 1, 1));
    expect(within(cell('2026-02-12')).queryByText('主')).toBeNull();
    expect(within(cell('2026-02-12')).getByText('副')).toBeInTheDocument();
  });

  it('lists a weekday\'s classes by period with the wide and narrow overflow texts', () => {
    const hour = (period: number) => String(period + 7).padStart(2, '0');
    const cls = (id: string, period: number, weekday = 4) =>
      testClass(id, { name: `课${id}`, weekday, period, start_time: `${hour(period)}:00`, end_time: `${hour(period)}:45`, location: period === 1 ? 'A101' : '', teacher: '', color: '#0d9488' });
    useClassStore.setState({ classes: [cls('c', 3), cls('a', 1), cls('b', 2), cls('x', 1, 5)] });
    useDisplaySettingsStore.setState({ showTimetable: true, cellFontSize: 9 });
    grid(new Date(2026, 1, 1));
    const thursday = cell('2026-02-12');
    const lines = Array.from(thursday.querySelectorAll('[data-class-summary]')) as HTMLElement[];
    expect(lines.map((l) => l.textContent)).toEqual(['课a08:00', '课b09:00', '课c10:00']);
    expect(lines[0]).toHaveAttribute('title', '课a · 08:00–08:45 · A101');
    expect(lines[0].style.backgroundColor).toBe(colorWithAlpha('#0d9488', 0.1));
    expect(within(thursday).getByText('+1 更多').style.fontSize).toBe('var(--cell-small-font-size)');
    expect(within(thursday).getByText('+2 节课')).toHaveClass('sm:hidden');
  });

  it('sizes day numbers, lines and small print through the grid\'s variables, small print never under 9 px', () => {
    putTasks([testTask('t', { date: '2026-02-12', content: '任务' })]);
    grid(new Date(2026, 1, 1));
    const vars = () => {
      const style = (document.querySelector('[data-calendar-grid]') as HTMLElement).style;
      return ['--calendar-font-size', '--cell-font-size', '--cell-small-font-size'].map((v) => style.getPropertyValue(v));
    };
    expect(vars()).toEqual(['14px', '11px', '9px']);
    expect((document.querySelector('[data-task-summary]')!.parentElement as HTMLElement).style.fontSize).toBe('var(--cell-font-size)');
    expect((within(cell('2026-02-12')).getByText('12') as HTMLElement).style.fontSize).toBe('var(--calendar-font-size)');
    act(() => useDisplaySettingsStore.setState({ cellFontSize: 16, calendarFontSize: 18 }));
    expect(vars()).toEqual(['18px', '16px', '14px']);
  });

  it('tallies the day\'s check-ins of the active habits', () => {
    const habit = (id: string, records: Record<string, 1>, archived = false) => testHabit(id, { name: id, color: '#0d9488', icon: 'run', records, archived });
    useHabitStore.setState({
      habits: [habit('a', { '2026-02-12': 1 }), habit('b', {}), habit('old', { '2026-02-12': 1 }, true)],
    });
    useDisplaySettingsStore.setState({ showHabits: true });
    grid(new Date(2026, 1, 1));
    const tally = cell('2026-02-12').querySelector('[data-habit-tally]') as HTMLElement;
    expect(tally).toHaveTextContent('✓1/2');
    expect(tally).toHaveAttribute('title', '习惯打卡：今日 1/2');
    expect(tally).toHaveClass('bg-brand-50');
  });

  it('tallies a day only in the month shown and over the habits that existed by then', () => {
    const createdOn = (day: number) => new Date(2026, 1, day, 20, 0).getTime();
    useHabitStore.setState({
      habits: [
        testHabit('early', { created_at: createdOn(5) }),
        // Made on the 10th with the 8th checked in afterwards: it counts from the 8th.
        testHabit('late', { created_at: createdOn(10), records: { '2026-02-08': 1 } }),
      ],
    });
    useDisplaySettingsStore.setState({ showHabits: true });
    grid(new Date(2026, 1, 1));
    const tally = (ymd: string) => cell(ymd).querySelector('[data-habit-tally]')?.textContent ?? null;
    expect(tally('2026-02-04')).toBeNull();
    expect(tally('2026-02-05')).toBe('✓0/1');
    expect(tally('2026-02-07')).toBe('✓0/1');
    expect(tally('2026-02-08')).toBe('✓1/2');
    expect(tally('2026-02-10')).toBe('✓0/2');
    expect(tally('2026-02-28')).toBe('✓0/2');
    expect(cell('2026-03-01').dataset.inMonth).toBe('false');
    expect(tally('2026-03-01')).toBeNull();
  });
});

describe('clicks and drops', () => {
  function dropOn(target: HTMLElement, id: string) {
    const data = { getData: (type: string) => (type === TASK_DRAG_TYPE ? id : ''), dropEffect: '' };
    fireEvent.dragOver(target, { dataTransfer: data });
    fireEvent.drop(target, { dataTransfer: data });
  }

  it('opens the day on a click anywhere in the cell', () => {
    putTasks([testTask('t', { date: '2026-02-12' })]);
    const open = grid(new Date(2026, 1, 1));
    fireEvent.click(within(cell('2026-02-12')).getByText('t'));
    expect(open).toHaveBeenCalledWith('2026-02-12');
  });

  it('moves a one-off task onto another day, also a greyed one, and leaves the others', async () => {
    putTasks([
      testTask('plain', { date: '2026-02-12' }),
      testTask('repeat', { date: '2026-02-12', recurrence: 'daily' }),
      testTask('done', { date: '2026-02-12', completed: true }),
    ]);
    grid(new Date(2026, 1, 1));
    const line = (id: string) => document.querySelector(`[data-task-id="${id}"]`) as HTMLElement;
    expect(line('plain')).toHaveAttribute('draggable', 'true');
    expect(line('repeat')).toHaveAttribute('draggable', 'false');
    expect(line('done')).toHaveAttribute('draggable', 'false');
    expect(line('repeat')).toHaveAttribute('title', '重复任务请用编辑修改日期 · repeat');

    await act(async () => dropOn(cell('2026-03-01'), 'repeat'));
    await act(async () => dropOn(cell('2026-02-12'), 'plain'));
    await act(async () => dropOn(cell('2026-02-13'), 'nope'));
    expect(useTaskStore.getState().tasksByDate['2026-02-12'].map((t) => t.id).sort()).toEqual(['done', 'plain', 'repeat']);

    await act(async () => dropOn(cell('2026-03-01'), 'plain'));
    expect(useTaskStore.getState().tasksByDate['2026-03-01'].map((t) => t.id)).toEqual(['plain']);
    expect(within(cell('2026-03-01')).getByText('plain')).toBeInTheDocument();
    expect(cell('2026-03-01').className).not.toContain('ring-2');
  });
});

describe('another month', () => {
  it('shows its own days in the cells it reuses: no drag ring, today mark or task line carries over', () => {
    putTasks([testTask('feb', { date: '2026-02-11' }), testTask('mar', { date: '2026-03-11' })]);
    const { rerender } = render(<MonthGrid month={new Date(2026, 1, 1)} showLunar={false} onOpenTasks={vi.fn()} />);
    const place = cells().indexOf(cell('2026-02-11'));
    const data = { getData: () => '', dropEffect: '' };
    fireEvent.dragOver(cell('2026-02-11'), { dataTransfer: data });
    expect(cell('2026-02-11').className).toContain('ring-2');
    expect(cell('2026-02-11').querySelector('[data-today]')).not.toBeNull();

    rerender(<MonthGrid month={new Date(2026, 2, 1)} showLunar={false} onOpenTasks={vi.fn()} />);
    const reused = cells()[place];
    expect(reused.dataset.date).not.toBe('2026-02-11');
    expect(reused.className).not.toContain('ring-2');
    expect(reused.querySelector('[data-today]')).toBeNull();
    expect(document.querySelector('[data-today]')).toBeNull();
    expect(within(cell('2026-03-11')).getByText('mar')).toBeInTheDocument();
    expect(document.querySelectorAll('[data-task-summary]')).toHaveLength(1);

    rerender(<MonthGrid month={new Date(2026, 1, 1)} showLunar={false} onOpenTasks={vi.fn()} />);
    expect(cell('2026-02-11').className).not.toContain('ring-2');
    expect(within(cell('2026-02-11')).getByText('feb')).toBeInTheDocument();
  });
});

describe('style helpers', () => {
  it.each([
    ['serif', 'ui-serif, Georgia, Cambria, "Times New Roman", serif'],
    ['monospace', 'ui-monospace, SFMono-Regular, Menlo, Monaco, Consolas, monospace'],
    ['system', 'ui-sans-serif, system-ui, sans-serif'],
    ['comic', 'ui-sans-serif, system-ui, sans-serif'],
  ])('font %s', (font, stack) => expect(calendarFontStack(font)).toBe(stack));

  it.each([
    ['#FF8000', 0.1, 'rgba(255, 128, 0, 0.1)'],
    ['red', 0.1, 'rgba(79, 70, 229, 0.1)'],
    ['#fff', 0.5, 'rgba(79, 70, 229, 0.5)'],
  ])('colour %s', (color, alpha, out) => expect(colorWithAlpha(color, alpha)).toBe(out));
});
