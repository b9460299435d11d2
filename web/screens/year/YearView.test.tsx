import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { TaskRecord } from '../../core/db/types';
import { useTaskStore } from '../../core/stores/taskStore';
import { useWorkspaceStore } from '../../core/stores/workspaceStore';
import { testTask } from '../../core/testing/records';
import { completedCountOn, createdCountOn, heatLevel, heatLevelClasses, monthHeatWeeks } from './heat';
import { YearView } from './YearView';

const done = (id: string, date: string, fields: Partial<TaskRecord> = {}) => testTask(id, { date, completed: true, ...fields });
const square = (ymd: string) => document.querySelector(`[data-heat-day="${ymd}"]`) as HTMLElement;
const monthTotal = (m: number) => document.querySelector(`[data-year-month="${m}"] [data-month-total]`)?.textContent;

beforeEach(() => {
  vi.useFakeTimers({ toFake: ['Date'] });
  vi.setSystemTime(new Date(2026, 1, 11, 10, 0));
  useTaskStore.getState().reset();
  useWorkspaceStore.setState({ currentId: 'all' });
});

afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

describe('day counts and heat levels', () => {
  it.each([
    [0, 0],
    [-1, 0],
    [1, 1],
    [2, 2],
    [3, 2],
    [4, 3],
    [5, 3],
    [6, 4],
    [40, 4],
  ])('%i completed gives level %i', (n, level) => {
    expect(heatLevel(n)).toBe(level);
    expect(heatLevelClasses[level]).toMatch(/^bg-(slate-100|brand-\d00)$/);
  });

  it('counts completed, live tasks of the day only', () => {
    const tasks = [
      done('a', '2025-12-31'),
      done('b', '2025-12-31', { deleted_at: 5 }),
      testTask('c', { date: '2025-12-31' }),
      done('d', '2024-12-31'),
      done('e', '2025-12-31', { deleted_at: null }),
    ];
    expect(completedCountOn(tasks, '2025-12-31')).toBe(2);
    expect(completedCountOn(tasks, '2024-12-31')).toBe(1);
  });

  it('counts a task created at 00:30 on its local day, whatever its date', () => {
    const tasks = [
      testTask('a', { date: '2030-01-01', created_at: new Date(2026, 1, 11, 0, 30).getTime() }),
      testTask('b', { date: '2026-02-11', created_at: new Date(2026, 1, 10, 23, 59).getTime() }),
      testTask('c', { created_at: new Date(2026, 1, 11, 9).getTime(), deleted_at: 1 }),
    ];
    expect(createdCountOn(tasks, '2026-02-11')).toBe(1);
    expect(createdCountOn(tasks, '2026-02-10')).toBe(1);
  });

  it.each([
    ['a month from a Monday starts its first row with the 1st', new Date(2025, 8, 1), 5, '2025-09-01'],
    ['a 31-day month from a Sunday has 6 rows', new Date(2026, 2, 1), 6, null],
    ['February 2027 from a Monday has 4 rows', new Date(2027, 1, 1), 4, '2027-02-01'],
  ])('%s', (_name, first, rows, firstEntry) => {
    const weeks = monthHeatWeeks([done('x', '2026-03-01'), done('y', '2026-03-01')], first);
    expect(weeks).toHaveLength(rows);
    expect(weeks.every((r) => r.length === 7)).toBe(true);
    expect(weeks[0][0]?.date ?? null).toBe(firstEntry);
    if (first.getMonth() === 2) expect(weeks[0][6]).toEqual({ date: '2026-03-01', count: 2, level: 2 });
  });
});

describe('YearView', () => {
  function show(month = new Date(2026, 1, 11), onJumpMonth = vi.fn()) {
    render(<YearView month={month} onJumpMonth={onJumpMonth} />);
    return onJumpMonth;
  }

  it('shows a year without completed tasks all at level 0', () => {
    useTaskStore.getState().applyRecords([testTask('open', { date: '2026-02-11' })]);
    show();
    expect(screen.getByText('2026 年')).toBeInTheDocument();
    expect(document.querySelector('[data-year-total]')?.textContent).toBe('0');
    expect(document.querySelectorAll('[data-heat-day]')).toHaveLength(365);
    expect(document.querySelectorAll('[data-level="0"]')).toHaveLength(365);
    expect(monthTotal(2)).toBe('0');
    expect(square('2026-02-11')).toHaveClass('ring-1', 'ring-brand-600');
    expect(document.querySelector('[data-year-month="2"] .text-brand-700')?.textContent).toBe('2 月');
  });

  it('sums December of its own year only, and jumps to a month on a click', () => {
    useTaskStore.getState().applyRecords([done('a', '2026-12-31'), done('b', '2025-12-31'), done('c', '2026-12-31'), done('d', '2026-03-05')]);
    const onJumpMonth = show();
    expect(monthTotal(12)).toBe('2');
    expect(monthTotal(3)).toBe('1');
    expect(document.querySelector('[data-year-total]')?.textContent).toBe('3');
    expect(square('2026-12-31')).toHaveAttribute('title', '2026-12-31 · 完成 2 项');
    expect(square('2026-12-31')).toHaveClass(heatLevelClasses[2]);
    fireEvent.click(screen.getByTitle('跳到 2026 年 12 月'));
    expect(onJumpMonth).toHaveBeenCalledWith(new Date(2026, 11, 1));
  });

  it('follows a workspace switch at once but not a task completed while shown', () => {
    const mine = testTask('mine', { date: '2026-02-09', sub_account_id: 'w1' });
    useTaskStore.getState().applyRecords([mine, done('theirs', '2026-02-09', { sub_account_id: 'w2' })]);
    show();
    expect(square('2026-02-09')).toHaveAttribute('data-level', '1');
    act(() => useWorkspaceStore.setState({ currentId: 'w1' }));
    expect(square('2026-02-09')).toHaveAttribute('data-level', '0');
    act(() => useTaskStore.getState().applyRecords([{ ...mine, completed: true, updated_at: 2000 }]));
    expect(square('2026-02-09')).toHaveAttribute('data-level', '0');
    cleanup();
    show();
    expect(square('2026-02-09')).toHaveAttribute('data-level', '1');
  });
});
