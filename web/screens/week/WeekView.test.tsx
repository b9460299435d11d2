import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { TaskRecord } from '../../core/db/types';
import { defaultDisplaySettings } from '../../core/settings/displaySettings';
import { useAnniversaryStore } from '../../core/stores/anniversaryStore';
import { useDisplaySettingsStore } from '../../core/stores/displaySettingsStore';
import { useReminderStore } from '../../core/stores/reminderStore';
import { useTaskStore } from '../../core/stores/taskStore';
import { useWorkspaceStore } from '../../core/stores/workspaceStore';
import { testAnniversary, testReminder, testTask } from '../../core/testing/records';
import { WeekView, weekViewStart } from './WeekView';

const column = (ymd: string) => document.querySelector(`[data-week-day="${ymd}"]`) as HTMLElement;
const heads = () => Array.from(document.querySelectorAll('[data-week-head]')).map((h) => h.textContent);
const lines = (ymd: string) => Array.from(column(ymd).children).map((c) => c.textContent);

function putTasks(tasks: TaskRecord[]) {
  useTaskStore.getState().applyRecords(tasks);
}

function show(month: Date, onOpenTasks = vi.fn()) {
  const view = render(<WeekView month={month} onOpenTasks={onOpenTasks} />);
  return { ...view, onOpenTasks };
}

beforeEach(() => {
  vi.useFakeTimers({ toFake: ['Date'] });
  vi.setSystemTime(new Date(2026, 1, 11, 10, 0));
  useDisplaySettingsStore.setState({ ...defaultDisplaySettings, showHolidays: false });
  useTaskStore.getState().reset();
  useAnniversaryStore.setState({ anniversaries: [] });
  useReminderStore.setState({ reminders: [] });
  useWorkspaceStore.setState({ currentId: 'all' });
});

afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

describe('weekViewStart', () => {
  it.each([
    ['a Sunday gives the week ending on it', new Date(2026, 1, 15, 18, 30), new Date(2026, 1, 9)],
    ['a Monday gives the week starting on it', new Date(2026, 1, 9, 0, 0), new Date(2026, 1, 9)],
    ['a Thursday across the year end', new Date(2026, 0, 1, 12), new Date(2025, 11, 29)],
  ])('%s', (_name, date, monday) => {
    expect(weekViewStart(date)).toEqual(monday);
  });
});

describe('the week', () => {
  it('shows 12/29 … 1/4 with the tasks of both years', () => {
    putTasks([testTask('old', { date: '2025-12-29' }), testTask('new', { date: '2026-01-04' })]);
    show(new Date(2026, 0, 1));
    expect(heads()).toEqual(['一12/29', '二12/30', '三12/31', '四1/1', '五1/2', '六1/3', '日1/4']);
    expect(lines('2025-12-29')).toEqual(['old']);
    expect(lines('2026-01-04')).toEqual(['new']);
    expect(lines('2026-01-01')).toEqual(['—']);
  });

  it('marks today, the rest and make-up days, and opens the day on any click', () => {
    useDisplaySettingsStore.setState({ showHolidays: true });
    putTasks([testTask('t', { date: '2026-02-11' })]);
    const { onOpenTasks } = show(new Date(2026, 1, 11));
    expect(document.querySelector('[data-week-head="2026-02-11"]')).toHaveClass('bg-brand-50/60');
    expect(column('2026-02-11')).toHaveClass('bg-brand-50/30');
    // Spring Festival 2026: the 15th is a rest day, the 14th a make-up working day.
    expect(document.querySelector('[data-week-head="2026-02-15"] [data-holiday="rest"]')).not.toBeNull();
    expect(document.querySelector('[data-week-head="2026-02-14"] [data-holiday="work"]')).toHaveAttribute('title', '调休补班');
    fireEvent.click(screen.getByText('t'));
    fireEvent.click(column('2026-02-13'));
    expect(onOpenTasks.mock.calls).toEqual([['2026-02-11'], ['2026-02-13']]);
  });

  it('lists every task of the day in task order, all-day first, completed ones struck through', () => {
    putTasks([
      testTask('done', { date: '2026-02-10', completed: true }),
      testTask('late', { date: '2026-02-10', time: '18:00', priority: 'high' }),
      testTask('early', { date: '2026-02-10', time: '08:00' }),
    ]);
    show(new Date(2026, 1, 10));
    expect(lines('2026-02-10')).toEqual(['✓done', '08:00early', '18:00late']);
    expect(screen.getByText('done')).toHaveClass('line-through');
    expect(screen.getByTitle('18:00 late').querySelector('.bg-red-500')).not.toBeNull();
  });

  it('follows the store at once', () => {
    show(new Date(2026, 1, 10));
    expect(lines('2026-02-12')).toEqual(['—']);
    act(() => putTasks([testTask('added', { date: '2026-02-12' })]));
    expect(lines('2026-02-12')).toEqual(['added']);
  });
});

describe('reminders and workspaces', () => {
  const at = (d: number, h: number, m: number) => new Date(2026, 1, d, h, m).getTime();

  it.each([
    ['shown on its own day at 23:59', true, [testReminder('r', { trigger_at: at(12, 23, 59), content: '睡觉' })], { '2026-02-12': ['23:59睡觉'], '2026-02-13': ['—'] }],
    ['a finished one never', true, [testReminder('r', { trigger_at: at(12, 9, 0), finished: true })], { '2026-02-12': ['—'] }],
    ['none while reminders are off', false, [testReminder('r', { trigger_at: at(12, 9, 0) })], { '2026-02-12': ['—'] }],
    [
      'by trigger time',
      true,
      [testReminder('b', { trigger_at: at(12, 20, 0), content: 'b' }), testReminder('a', { trigger_at: at(12, 7, 5), content: 'a' })],
      { '2026-02-12': ['07:05a', '20:00b'] },
    ],
  ])('%s', (_name, showReminder, reminders, expected) => {
    useDisplaySettingsStore.setState({ showReminder });
    useReminderStore.setState({ reminders });
    show(new Date(2026, 1, 12));
    for (const [ymd, want] of Object.entries(expected)) expect(lines(ymd)).toEqual(want);
  });

  it('shows a coming reminder amber, then grey once due and drawn again', () => {
    useDisplaySettingsStore.setState({ showReminder: true });
    useReminderStore.setState({ reminders: [testReminder('r', { trigger_at: at(11, 10, 5), content: '开会' })] });
    const { rerender, onOpenTasks } = show(new Date(2026, 1, 11));
    const line = () => screen.getByTitle('10:05 提醒 · 开会');
    expect(line()).toHaveClass('bg-amber-50', 'text-amber-700');
    vi.setSystemTime(new Date(2026, 1, 11, 10, 6));
    rerender(<WeekView month={new Date(2026, 1, 11, 10, 6)} onOpenTasks={onOpenTasks} />);
    expect(line()).toHaveClass('text-slate-400');
    expect(line()).not.toHaveClass('bg-amber-50');
  });

  it('hides the tasks and countdowns of other workspaces, not their reminders', () => {
    useDisplaySettingsStore.setState({ showReminder: true });
    useWorkspaceStore.setState({ currentId: 'w1' });
    putTasks([testTask('mine', { date: '2026-02-12', sub_account_id: 'w1' }), testTask('theirs', { date: '2026-02-12', sub_account_id: 'w2' })]);
    useAnniversaryStore.setState({
      anniversaries: [
        testAnniversary('a1', { title: '甲', target_date: '2000-02-12', sub_account_id: 'w1' }),
        testAnniversary('a2', { title: '乙', target_date: '2000-02-12', sub_account_id: 'w2' }),
      ],
    });
    useReminderStore.setState({ reminders: [testReminder('r', { trigger_at: at(12, 9, 0), content: '别人的', sub_account_id: 'w2' })] });
    show(new Date(2026, 1, 12));
    const texts = lines('2026-02-12');
    expect(texts).toHaveLength(3);
    expect(texts[0]).toContain('甲');
    expect(texts.slice(1)).toEqual(['mine', '09:00别人的']);
  });
});
