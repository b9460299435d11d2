import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import type { TaskRecord } from '../../core/db/types';
import { defaultDisplaySettings } from '../../core/settings/displaySettings';
import { useDisplaySettingsStore } from '../../core/stores/displaySettingsStore';
import { useTaskFilterStore } from '../../core/stores/taskFilterStore';
import { useTaskStore } from '../../core/stores/taskStore';
import { useWorkspaceStore } from '../../core/stores/workspaceStore';
import { testTask } from '../../core/testing/records';
import { MonthGrid } from '../month/MonthGrid';
import { FilterPanel } from './FilterPanel';

const chips = () => Array.from(document.querySelectorAll('[data-filter-panel] button')).map((b) => b.textContent);
const dimmed = (id: string) => document.querySelector(`[data-task-id="${id}"]`)!.classList.contains('opacity-40');

function show(tasks: TaskRecord[]) {
  useTaskStore.getState().applyRecords(tasks);
  render(
    <>
      <FilterPanel />
      <MonthGrid month={new Date(2025, 2, 10)} showLunar={false} onOpenTasks={() => undefined} />
    </>,
  );
}

beforeEach(() => {
  useDisplaySettingsStore.setState({ ...defaultDisplaySettings });
  useTaskStore.getState().reset();
  useWorkspaceStore.setState({ currentId: 'all' });
  useTaskFilterStore.setState({ open: true });
  useTaskFilterStore.getState().clear();
});

afterEach(cleanup);

describe('FilterPanel', () => {
  it('asks for tags when no task carries one', () => {
    show([testTask('plain')]);
    expect(screen.getByText('暂无标签（在任务里 # 打标后这里可筛选）')).toBeInTheDocument();
    expect(chips()).toEqual(['高', '中', '低', '全部状态']);
  });

  it('shows the 12 most used of 15 tags, ties by text, counted over every workspace', () => {
    const tasks = Array.from({ length: 15 }, (_, i) => {
      const tag = `t${String(i).padStart(2, '0')}`;
      return testTask(tag, { tags: [tag], date: `2025-03-${String(i + 1).padStart(2, '0')}`, sub_account_id: `w${i % 2}` });
    });
    tasks.push(testTask('more', { tags: ['t14'], date: '2025-03-20', completed: true }));
    useWorkspaceStore.setState({ currentId: 'w0' });
    show(tasks);
    const tagChips = chips().filter((c) => c?.startsWith('#'));
    expect(tagChips).toEqual(['#t142', ...Array.from({ length: 11 }, (_, i) => `#t${String(i).padStart(2, '0')}1`)]);
    expect(screen.getByText('#t14').closest('button')).toHaveAttribute('title', '2 个任务');
  });

  it('keeps a chosen tag that has no chip dimming until "清空过滤"', () => {
    show([testTask('tagged', { tags: ['work'] }), testTask('other', { tags: ['home'] })]);
    act(() => useTaskFilterStore.getState().toggleTag('gone'));
    expect(screen.queryByText('#gone')).toBeNull();
    expect([dimmed('tagged'), dimmed('other')]).toEqual([true, true]);
    fireEvent.click(screen.getByText('#work'));
    expect([dimmed('tagged'), dimmed('other')]).toEqual([false, true]);
    fireEvent.click(screen.getByRole('button', { name: '清空过滤' }));
    expect(useTaskFilterStore.getState()).toMatchObject({ tags: [], priorities: [], completion: '', open: true });
    expect([dimmed('tagged'), dimmed('other')]).toEqual([false, false]);
    expect(screen.queryByRole('button', { name: '清空过滤' })).toBeNull();
  });

  it('dims medium and unprioritised tasks when "高" and "低" are chosen', () => {
    show(['high', 'medium', 'low', ''].map((p, i) => testTask(p || 'none', { priority: p as TaskRecord['priority'], date: `2025-03-1${i}` })));
    fireEvent.click(screen.getByRole('button', { name: '高' }));
    fireEvent.click(screen.getByRole('button', { name: '低' }));
    expect(screen.getByRole('button', { name: '高' })).toHaveAttribute('aria-pressed', 'true');
    expect(['high', 'medium', 'low', 'none'].map(dimmed)).toEqual([false, true, false, true]);
  });

  it('cycles the completion button back to "全部状态" in three clicks', () => {
    show([testTask('t')]);
    const completion = () => screen.getByRole('button', { name: /^(全部状态|仅已完成|仅未完成)$/ });
    const seen = [];
    for (let i = 0; i < 3; i++) {
      fireEvent.click(completion());
      seen.push([completion().textContent, screen.queryByText('清空过滤') !== null]);
    }
    expect(seen).toEqual([
      ['仅已完成', true],
      ['仅未完成', true],
      ['全部状态', false],
    ]);
  });
});
