import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { TaskRecord } from '../../core/db/types';
import { useTaskStore } from '../../core/stores/taskStore';
import { useWorkspaceStore } from '../../core/stores/workspaceStore';
import { testTask } from '../../core/testing/records';
import { QuadrantView } from './QuadrantView';
import { isUrgentTask } from './urgency';

const TODAY = '2026-02-11';
const list = (marker: string) => document.querySelector(`[data-quadrant="${marker}"]`) as HTMLElement;
const names = (marker: string) =>
  Array.from(list(marker).querySelectorAll('[data-quadrant-task]')).map((b) => b.getAttribute('data-quadrant-task'));
const count = (marker: string) => list(marker).querySelector('[data-quadrant-count]')?.textContent;

function show(tasks: TaskRecord[], onOpenTasks = vi.fn()) {
  useTaskStore.getState().applyRecords(tasks);
  render(<QuadrantView onOpenTasks={onOpenTasks} />);
  return onOpenTasks;
}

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

describe('isUrgentTask', () => {
  it.each([
    ['2026-02-11', true],
    ['2026-02-10', true],
    ['2025-12-31', true],
    ['2026-02-12', false],
    ['2026-02-30', false],
    ['', false],
  ])('%s → %s', (date, urgent) => {
    expect(isUrgentTask({ date }, new Date(2026, 1, 11, 23, 59))).toBe(urgent);
  });
});

describe('QuadrantView', () => {
  it('places each open task in one quadrant, red only before today', () => {
    show([
      testTask('high-today', { date: TODAY, priority: 'high' }),
      testTask('high-tomorrow', { date: '2026-02-12', priority: 'high' }),
      testTask('medium-yesterday', { date: '2026-02-10', priority: 'medium' }),
      testTask('none-next-week', { date: '2026-02-18' }),
      testTask('done', { date: TODAY, priority: 'high', completed: true }),
      testTask('finished', { date: TODAY, finished: true }),
      testTask('deleted', { date: TODAY, deleted_at: 5 }),
    ]);
    expect(screen.getAllByText(/^(重要且紧急|重要不紧急|紧急不重要|不重要不紧急)$/).map((e) => e.textContent)).toEqual([
      '重要且紧急',
      '重要不紧急',
      '紧急不重要',
      '不重要不紧急',
    ]);
    expect([names('important-urgent'), names('important'), names('urgent'), names('neither')]).toEqual([
      ['high-today'],
      ['high-tomorrow'],
      ['medium-yesterday'],
      ['none-next-week'],
    ]);
    expect(screen.getByText('02-10')).toHaveClass('text-red-500');
    expect(screen.getByText('02-11')).toHaveClass('text-slate-400');
    expect(count('important-urgent')).toBe('1');
  });

  it('sorts by date, then medium before low before none', () => {
    show([
      testTask('none', { date: TODAY }),
      testTask('low', { date: TODAY, priority: 'low' }),
      testTask('earlier-none', { date: '2026-02-01' }),
      testTask('medium', { date: TODAY, priority: 'medium' }),
      testTask('none-2', { date: TODAY }),
    ]);
    expect(names('urgent')).toEqual(['earlier-none', 'medium', 'low', 'none', 'none-2']);
  });

  it('shows an empty list as "— 空 —" with a count of 0, and opens a task\'s day', () => {
    const onOpenTasks = show([testTask('t', { date: '2026-03-01', time: '09:30', content: '交报告' })]);
    expect(list('important-urgent')).toHaveTextContent('— 空 —');
    expect(count('important-urgent')).toBe('0');
    fireEvent.click(screen.getByTitle('2026-03-01 09:30 交报告'));
    expect(onOpenTasks).toHaveBeenCalledWith('2026-03-01');
  });

  it('keeps the day it was opened on past midnight', () => {
    useTaskStore.getState().applyRecords([testTask('t', { date: '2026-02-12', priority: 'high' })]);
    const { rerender } = render(<QuadrantView onOpenTasks={vi.fn()} />);
    vi.setSystemTime(new Date(2026, 1, 12, 0, 5));
    rerender(<QuadrantView onOpenTasks={vi.fn()} />);
    expect(names('important')).toEqual(['t']);
    expect(screen.getByText('02-12')).toHaveClass('text-slate-400');
  });

  it('follows a workspace switch at once, but a task completed while shown stays listed', () => {
    const task = testTask('mine', { date: TODAY, priority: 'high', sub_account_id: 'w1' });
    show([task, testTask('theirs', { date: TODAY, sub_account_id: 'w2' })]);
    expect(names('urgent')).toEqual(['theirs']);
    act(() => useWorkspaceStore.setState({ currentId: 'w1' }));
    expect(names('urgent')).toEqual([]);
    act(() => useTaskStore.getState().applyRecords([{ ...task, completed: true, updated_at: 2000 }]));
    expect(names('important-urgent')).toEqual(['mine']);
    cleanup();
    render(<QuadrantView onOpenTasks={vi.fn()} />);
    expect(names('important-urgent')).toEqual([]);
  });

  it('draws a screenful of a long list at once and the rest right after', async () => {
    // The frames are the test's: each step of the list waits for a painted frame, and the test
    // paints them one after another until none is asked for, however busy the machine is.
    vi.useFakeTimers({ toFake: ['Date', 'requestAnimationFrame', 'cancelAnimationFrame', 'setTimeout', 'clearTimeout'] });
    vi.setSystemTime(new Date(2026, 1, 11, 10, 0));
    show(Array.from({ length: 700 }, (_, i) => testTask(`t${i}`, { date: '2026-03-01' })));
    expect(names('neither')).toHaveLength(60);
    expect(count('neither')).toBe('700');
    while (vi.getTimerCount() > 0) await act(() => vi.runOnlyPendingTimersAsync());
    expect(names('neither')).toHaveLength(700);
    expect(names('neither').slice(0, 3)).toEqual(['t0', 't1', 't2']);
  });
});
