import { act, fireEvent, render, screen, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { HabitRecord } from '../../core/db/types';
import { resetLocalDatabase } from '../../core/db/testing';
import { useAuthStore } from '../../core/stores/authStore';
import { useHabitStore } from '../../core/stores/habitStore';
import { testHabit } from '../../core/testing/records';
import { stubMatchMedia } from '../../screens/testing';
import { HabitCard } from './HabitCard';
import { HabitsDialog } from './HabitsDialog';

const realHabitActions = { ...useHabitStore.getState() };
// Wednesday 12 March 2025; its Monday is the 10th.
const NOW = new Date(2025, 2, 12, 9, 0, 0);
const TODAY = '2025-03-12';

function days(from: string, count: number): Record<string, 1> {
  const [y, m, d] = from.split('-').map(Number);
  const out: Record<string, 1> = {};
  for (let i = 0; i < count; i++) {
    const day = new Date(y, m - 1, d + i);
    out[`${day.getFullYear()}-${String(day.getMonth() + 1).padStart(2, '0')}-${String(day.getDate()).padStart(2, '0')}`] = 1;
  }
  return out;
}

async function settle() {
  await act(async () => {
    for (let i = 0; i < 100; i++) await new Promise((r) => setImmediate(r));
  });
}

function card(habit: HabitRecord) {
  const noop = () => undefined;
  return render(
    <ul>
      <HabitCard
        habit={habit}
        todayStr={TODAY}
        isEditing={false}
        editingName=""
        editBegan=""
        onChangeEditingName={noop}
        onStartEdit={noop}
        onSaveEdit={noop}
        onCancelEdit={noop}
        onToggleToday={noop}
        onArchive={noop}
        onRemove={noop}
      />
    </ul>,
  );
}

const figures = () => document.querySelector('[data-habit-card] p')!.textContent;

beforeEach(async () => {
  vi.useFakeTimers({ toFake: ['Date'] });
  vi.setSystemTime(NOW);
  await resetLocalDatabase();
  useAuthStore.setState({ userId: 'u1', accessToken: 'tok' });
  useHabitStore.setState({ ...realHabitActions, habits: [], loaded: true });
});
afterEach(() => vi.useRealTimers());

describe('HabitCard figures', () => {
  it.each<[string, Partial<HabitRecord>, string]>([
    ['no check-in, daily', {}, '连续 0 天'],
    ['no check-in, weekly', { schedule: 'weekly', weekly_target: 3 }, '连续 0 周 · 本周 0/3'],
    ['five days up to yesterday', { records: days('2025-03-07', 5) }, '连续 5 天'],
    ['six days up to today', { records: days('2025-03-07', 6) }, '连续 6 天'],
    ['a past run of 10, a current one of 3', { records: { ...days('2025-02-01', 10), ...days('2025-03-09', 3) } }, '连续 3 天 · 最长 10'],
    ['equal runs', { records: { ...days('2025-02-01', 3), ...days('2025-03-09', 3) } }, '连续 3 天'],
    [
      'weekly, two of three this week, last week met',
      { schedule: 'weekly', weekly_target: 3, records: { ...days('2025-03-03', 3), ...days('2025-03-10', 2) } },
      '连续 1 周 · 本周 2/3',
    ],
    [
      'weekly, the third this week adds a week',
      { schedule: 'weekly', weekly_target: 3, records: { ...days('2025-03-03', 3), ...days('2025-03-10', 3) } },
      '连续 2 周 · 本周 3/3',
    ],
    ['weekly target 0 counts as 1', { schedule: 'weekly', weekly_target: 0, records: days('2025-03-10', 1) }, '连续 1 周 · 本周 1/1'],
    ['weekly target 9 counts as 7', { schedule: 'weekly', weekly_target: 9 }, '连续 0 周 · 本周 0/7'],
    ['a check-in after today counts this week', { schedule: 'weekly', weekly_target: 2, records: days('2025-03-15', 1) }, '连续 0 周 · 本周 1/2'],
  ])('%s', (_case, fields, text) => {
    card(testHabit('h', fields));
    expect(figures()).toBe(text);
  });

  it('names the check-in button by today and draws an unknown icon as the check', () => {
    card(testHabit('h', { icon: 'rocket', records: { [TODAY]: 1 } }));
    expect(screen.getByRole('button', { name: '撤销今日打卡' })).toBeInTheDocument();
    expect(screen.queryByRole('button', { name: '今日打卡' })).toBeNull();
  });

  it('draws 28 days Monday-week by week, the days after today included', () => {
    card(testHabit('h', { records: { '2025-02-17': 1, '2025-03-16': 1, '2025-02-16': 1 } }));
    const cells = [...document.querySelectorAll('[data-habit-strip] span')];
    expect(cells).toHaveLength(28);
    expect(cells[0]).toHaveAttribute('title', '2025-02-17 · 已打卡');
    expect(cells[27]).toHaveAttribute('title', '2025-03-16 · 已打卡');
    expect(cells.filter((c) => c.getAttribute('data-checked') === 'true')).toHaveLength(2);
  });
});

describe('HabitsDialog', () => {
  const open = () => render(<HabitsDialog onClose={() => undefined} />);
  const nameField = () => screen.getByRole('textbox', { name: '习惯名称' });

  it('refuses a blank name and creates once on two quick Enters; a daily habit stores target 0', async () => {
    open();
    expect(screen.getByText('还没有习惯')).toBeInTheDocument();
    fireEvent.change(nameField(), { target: { value: '   ' } });
    expect(screen.getByRole('button', { name: '创建' })).toBeDisabled();
    fireEvent.keyDown(nameField(), { key: 'Enter' });
    expect(screen.getByRole('alert')).toHaveTextContent('请填写习惯名称');
    fireEvent.change(nameField(), { target: { value: ' 读书 ' } });
    fireEvent.click(screen.getByRole('button', { name: '每周' }));
    fireEvent.click(screen.getByRole('button', { name: '每周 5 天' }));
    fireEvent.click(screen.getByRole('button', { name: '每天' }));
    fireEvent.keyDown(nameField(), { key: 'Enter' });
    fireEvent.keyDown(nameField(), { key: 'Enter' });
    await settle();
    expect(useHabitStore.getState().habits.map((h) => [h.name, h.schedule, h.weekly_target])).toEqual([['读书', 'daily', 0]]);
    expect(nameField()).toHaveValue('');
    expect(screen.queryByRole('alert')).toBeNull();
  });

  it('keeps the weekly choice and target for the next habit', async () => {
    open();
    fireEvent.click(screen.getByRole('button', { name: '每周' }));
    fireEvent.click(screen.getByRole('button', { name: '跑步' }));
    fireEvent.change(nameField(), { target: { value: '跑步' } });
    fireEvent.click(screen.getByRole('button', { name: '创建' }));
    await settle();
    expect(screen.getByRole('button', { name: '每周 3 天' })).toHaveAttribute('aria-pressed', 'true');
    expect(useHabitStore.getState().habits[0]).toMatchObject({ schedule: 'weekly', weekly_target: 3, icon: 'run', color: '#14b8a6' });
  });

  it.each([
    ['create', () => fireEvent.click(screen.getByRole('button', { name: '创建' })), '创建失败，请重试'],
    ['archive', () => fireEvent.click(screen.getByRole('button', { name: '归档' })), '归档失败，请重试'],
  ])('a failed %s says so', async (_case, act1, text) => {
    useHabitStore.setState({
      habits: [testHabit('h')],
      create: () => Promise.reject(new Error('disk')),
      update: () => Promise.reject(new Error('disk')),
    });
    open();
    fireEvent.change(nameField(), { target: { value: '喝水' } });
    act1();
    await settle();
    expect(screen.getByRole('alert')).toHaveTextContent(text);
  });

  it('renaming to the same or a blank name calls nothing; a new name is saved; a failure keeps the field', async () => {
    const editFrom = vi.fn(realHabitActions.editFrom);
    useHabitStore.setState({ habits: [testHabit('h', { name: '慢跑' })], editFrom });
    open();
    for (const typed of ['慢跑', ' 慢跑 ', '  ']) {
      fireEvent.click(screen.getByRole('button', { name: '慢跑' }));
      const field = screen.getByRole('textbox', { name: '修改习惯名称' });
      expect(field).toHaveFocus();
      fireEvent.change(field, { target: { value: typed } });
      fireEvent.keyDown(field, { key: 'Enter' });
      await settle();
      expect(screen.queryByRole('textbox', { name: '修改习惯名称' })).toBeNull();
    }
    expect(editFrom).not.toHaveBeenCalled();

    fireEvent.click(screen.getByRole('button', { name: '慢跑' }));
    fireEvent.change(screen.getByRole('textbox', { name: '修改习惯名称' }), { target: { value: '晨跑' } });
    fireEvent.keyDown(screen.getByRole('textbox', { name: '修改习惯名称' }), { key: 'Enter' });
    await settle();
    expect(useHabitStore.getState().habits[0].name).toBe('晨跑');

    useHabitStore.setState({ editFrom: () => Promise.reject(new Error('disk')) });
    fireEvent.click(screen.getByRole('button', { name: '晨跑' }));
    fireEvent.change(screen.getByRole('textbox', { name: '修改习惯名称' }), { target: { value: '夜跑' } });
    fireEvent.keyDown(screen.getByRole('textbox', { name: '修改习惯名称' }), { key: 'Enter' });
    await settle();
    expect(screen.getByRole('alert')).toHaveTextContent('重命名失败，请重试');
    expect(screen.getByRole('textbox', { name: '修改习惯名称' })).toHaveValue('夜跑');
  });

  it('archives into the folded list, restores, and deletes an archived habit after asking', async () => {
    useHabitStore.setState({ habits: [testHabit('h', { name: '冥想' })] });
    open();
    fireEvent.click(screen.getByRole('button', { name: '归档' }));
    await settle();
    expect(screen.getByText('还没有习惯')).toBeInTheDocument();
    fireEvent.click(screen.getByRole('button', { name: /已归档（1）/ }));
    const archived = document.querySelector('[data-archived-habits]') as HTMLElement;
    fireEvent.click(within(archived).getByRole('button', { name: '删除' }));
    expect(screen.getByRole('alertdialog', { name: '删除习惯' })).toHaveTextContent(
      '确定删除「冥想」？打卡历史将一并删除（可在历史记录中回溯）。',
    );
    fireEvent.click(screen.getByRole('button', { name: '取消' }));
    fireEvent.click(within(archived).getByRole('button', { name: '恢复' }));
    await settle();
    expect(screen.queryByText(/已归档/)).toBeNull();
    fireEvent.click(screen.getByRole('button', { name: '删除' }));
    fireEvent.click(within(screen.getByRole('alertdialog')).getByRole('button', { name: '删除' }));
    await settle();
    expect(useHabitStore.getState().habits.filter((h) => !('deleted_at' in h && h.deleted_at))).toHaveLength(0);
  });

  it('opens many habits with a screenful of cards and draws the rest after, in their order', async () => {
    const ids = Array.from({ length: 30 }, (_, i) => `h${String(i).padStart(2, '0')}`);
    useHabitStore.setState({ habits: ids.map((id) => testHabit(id, { name: id })) });
    open();
    const cards = () => [...document.querySelectorAll('[data-habit-card]')].map((c) => c.getAttribute('data-habit-card'));
    expect(cards().length).toBeLessThan(ids.length);
    expect(cards()).toEqual(ids.slice(0, cards().length));
    // Each step waits for a painted frame: under a loaded machine that takes longer than the default second.
    await vi.waitFor(() => expect(cards()).toEqual(ids), { timeout: 15_000 });
  });

  it('checks in and out for today', async () => {
    useHabitStore.setState({ habits: [testHabit('h')] });
    open();
    fireEvent.click(screen.getByRole('button', { name: '今日打卡' }));
    await settle();
    expect(useHabitStore.getState().habits[0].records).toEqual({ [TODAY]: 1 });
    fireEvent.click(screen.getByRole('button', { name: '撤销今日打卡' }));
    await settle();
    expect(useHabitStore.getState().habits[0].records).toEqual({});
  });

  it('on a phone, Escape in the rename field ends the rename and leaves the sheet open', () => {
    stubMatchMedia({ phone: true });
    useHabitStore.setState({ habits: [testHabit('h', { name: '慢跑' })] });
    const closeSheet = vi.fn();
    render(<HabitsDialog onClose={closeSheet} />);
    vi.unstubAllGlobals();
    expect(document.querySelector('[data-sheet-panel]')).not.toBeNull();
    fireEvent.click(screen.getByRole('button', { name: '慢跑' }));
    fireEvent.keyDown(screen.getByRole('textbox', { name: '修改习惯名称' }), { key: 'Escape' });
    expect(screen.queryByRole('textbox', { name: '修改习惯名称' })).toBeNull();
    expect(closeSheet).not.toHaveBeenCalled();
    fireEvent.keyDown(window, { key: 'Escape' });
    expect(closeSheet).toHaveBeenCalled();
  });
});
