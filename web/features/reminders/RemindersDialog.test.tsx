import { act, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { ReminderRecord } from '../../core/db/types';
import { resetLocalDatabase } from '../../core/db/testing';
import { useAuthStore } from '../../core/stores/authStore';
import { useDisplaySettingsStore } from '../../core/stores/displaySettingsStore';
import { useReminderStore } from '../../core/stores/reminderStore';
import { useWorkspaceStore } from '../../core/stores/workspaceStore';
import { testReminder } from '../../core/testing/records';
import { chooseOption, shownOption } from '../../screens/testing';
import { drawnStep, firstDrawn } from '../../screens/ui/useDrawnCount';
import { RemindersDialog } from './RemindersDialog';
import { advanceDaysLabel, formatDateTime, reminderRepeatLabel } from './reminderLabels';

// Every row writes its time once per render: the count of calls tells which rows were drawn.
vi.mock('./reminderLabels', async (actual) => {
  const labels = await actual<typeof import('./reminderLabels')>();
  return { ...labels, formatDateTime: vi.fn(labels.formatDateTime) };
});

const realActions = { ...useReminderStore.getState() };
// Saturday 3 May 2025, 10:15:42.
const OPENED = new Date(2025, 4, 3, 10, 15, 42);

async function settle() {
  await act(async () => {
    for (let i = 0; i < 100; i++) await new Promise((r) => setImmediate(r));
  });
}
const pause = (ms: number) => act(() => vi.advanceTimersByTime(ms));
const text = () => screen.getByRole('textbox', { name: '提醒内容' });
const type = (value: string) => fireEvent.change(text(), { target: { value } });
const select = (name: string) => screen.getByRole('combobox', { name }) as HTMLSelectElement;
const selectedText = (name: string) => select(name).selectedOptions[0].textContent;
const addButton = () => screen.getByRole('button', { name: '添加提醒' });
const made = () => useReminderStore.getState().reminders;

beforeEach(async () => {
  vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'Date'] });
  vi.setSystemTime(OPENED);
  await resetLocalDatabase();
  useAuthStore.setState({ userId: 'u1', accessToken: 'tok' });
  useReminderStore.setState({ ...realActions, reminders: [], loaded: true });
  useDisplaySettingsStore.setState({ smartParse: true });
  useWorkspaceStore.setState({ list: [], currentId: 'all' });
});
afterEach(() => vi.useRealTimers());

describe('labels', () => {
  it.each<[Partial<ReminderRecord>, string]>([
    [{ recurrence: '' }, ''],
    [{ recurrence: 'daily', count: 5, fired_count: 2 }, '每天 · 剩 3 次'],
    [{ recurrence: 'daily', count: 2, fired_count: 4 }, '每天 · 剩 0 次'],
    [{ recurrence: 'weekly', count: null }, '每周 · 无限'],
    [{ recurrence: 'monthly', finished: true, count: 3 }, '每月 · 已结束'],
    [{ recurrence: 'every_n_days:3', count: null }, '每 3 天 · 无限'],
    [{ recurrence: 'bogus' as ReminderRecord['recurrence'], count: null }, '重复 · 无限'],
  ])('%j repeats as %j', (fields, label) => {
    expect(reminderRepeatLabel(testReminder('r', fields))).toBe(label);
  });

  it.each([
    [[], ''],
    [[7, 1], '提前 1/7 天'],
    [[3, 1, 7], '提前 1/3/7 天'],
  ])('advance %j reads %j', (days, label) => {
    expect(advanceDaysLabel(testReminder('r', { advance_days: days }))).toBe(label);
  });

  it('writes local date and time', () => {
    expect(formatDateTime(new Date(2025, 4, 4, 9, 0).getTime())).toBe('2025-05-04 09:00');
  });
});

describe('the new reminder form', () => {
  it('opens one minute ahead on the whole minute and refuses a time that has passed', async () => {
    render(<RemindersDialog onClose={() => undefined} />);
    expect(screen.getByLabelText('提醒日期')).toHaveValue('2025-05-03');
    expect(selectedText('时')).toBe('10 时');
    expect(selectedText('分')).toBe('16 分');
    useDisplaySettingsStore.setState({ smartParse: false });
    type('喝水');
    vi.setSystemTime(new Date(2025, 4, 3, 10, 16, 30));
    fireEvent.click(addButton());
    expect(screen.getByRole('alert')).toHaveTextContent('提醒时间需要晚于当前时间');
  });

  it.each([
    ['', '请填写提醒内容'],
    ['   ', '请填写提醒内容'],
  ])('a text of %j is refused with %j', (value, message) => {
    render(<RemindersDialog onClose={() => undefined} />);
    type(value);
    fireEvent.click(addButton());
    expect(screen.getByRole('alert')).toHaveTextContent(message);
  });

  it('recognises 明天9点开会 after 400 ms; 撤销 restores text and time, and nothing is recognised until an edit', async () => {
    render(<RemindersDialog onClose={() => undefined} />);
    type('明天9点开会');
    pause(399);
    expect(text()).toHaveValue('明天9点开会');
    pause(1);
    expect(text()).toHaveValue('开会');
    expect(screen.getByLabelText('提醒日期')).toHaveValue('2025-05-04');
    expect(selectedText('时')).toBe('09 时');
    expect(selectedText('分')).toBe('00 分');
    expect(screen.getByText('已识别时间')).toBeInTheDocument();
    fireEvent.click(screen.getByRole('button', { name: '撤销智能识别' }));
    expect(text()).toHaveValue('明天9点开会');
    expect(screen.getByLabelText('提醒日期')).toHaveValue('2025-05-03');
    pause(1_000);
    expect(text()).toHaveValue('明天9点开会');
    type('明天9点开会！');
    pause(400);
    expect(text()).toHaveValue('开会！');
  });

  it('waits for an input method to end its composition, and never rewrites the text under it', () => {
    render(<RemindersDialog onClose={() => undefined} />);
    type('明天9点');
    pause(200);
    fireEvent.compositionStart(text());
    type('明天9点kaihui');
    pause(1_000);
    expect(text()).toHaveValue('明天9点kaihui');
    type('明天9点开会');
    fireEvent.compositionEnd(text(), { data: '开会' });
    pause(0);
    pause(399);
    expect(text()).toHaveValue('明天9点开会');
    pause(1);
    expect(text()).toHaveValue('开会');
    expect(selectedText('时')).toBe('09 时');
  });

  it('8点吃药 keeps the chosen date and is then refused as past', () => {
    render(<RemindersDialog onClose={() => undefined} />);
    type('8点吃药');
    pause(400);
    expect(text()).toHaveValue('吃药');
    expect(screen.getByLabelText('提醒日期')).toHaveValue('2025-05-03');
    expect(selectedText('时')).toBe('08 时');
    fireEvent.click(addButton());
    expect(screen.getByRole('alert')).toHaveTextContent('提醒时间需要晚于当前时间');
  });

  it('choosing the custom option again reopens the picker on the rule that is set', () => {
    render(<RemindersDialog onClose={() => undefined} />);
    chooseOption(select('重复'), '自定义…');
    expect(shownOption(select('重复'))).toBe('不重复');
    fireEvent.change(screen.getByRole('spinbutton', { name: '间隔天数（2-365）' }), { target: { value: '3' } });
    fireEvent.click(screen.getByRole('button', { name: '完成' }));
    expect(shownOption(select('重复'))).toBe('每 3 天');
    chooseOption(select('重复'), '每 3 天');
    expect(screen.getByRole('spinbutton', { name: '间隔天数（2-365）' })).toHaveValue(3);
  });

  it('adds with sorted advance days; 不重复 drops the count; the time and an open picker stay', async () => {
    useDisplaySettingsStore.setState({ smartParse: false });
    render(<RemindersDialog onClose={() => undefined} />);
    fireEvent.change(select('重复'), { target: { value: 'daily' } });
    fireEvent.change(screen.getByRole('spinbutton', { name: '重复次数' }), { target: { value: '5' } });
    fireEvent.change(select('重复'), { target: { value: '' } });
    chooseOption(select('重复'), '自定义…');
    expect(screen.getByRole('button', { name: '完成' })).toBeInTheDocument();
    fireEvent.click(screen.getByRole('button', { name: '提前 7 天' }));
    fireEvent.click(screen.getByRole('button', { name: '提前 1 天' }));
    const custom = screen.getByRole('spinbutton', { name: '自定义提前天数' });
    for (const bad of ['0', '31', '2.5']) {
      fireEvent.change(custom, { target: { value: bad } });
      fireEvent.keyDown(custom, { key: 'Enter' });
      expect(custom).toHaveValue(Number(bad));
    }
    fireEvent.change(custom, { target: { value: '14' } });
    fireEvent.keyDown(custom, { key: 'Enter' });
    expect(screen.getByRole('button', { name: '提前 14 天 ×' })).toBeInTheDocument();
    expect(custom).toHaveValue(null);
    fireEvent.change(custom, { target: { value: '3' } });
    fireEvent.keyDown(custom, { key: 'Enter' });
    expect(screen.getByRole('button', { name: '提前 3 天' })).toHaveAttribute('aria-pressed', 'true');
    type('开会');
    fireEvent.click(addButton());
    await settle();
    expect(made()).toEqual([
      expect.objectContaining({
        content: '开会',
        trigger_at: new Date(2025, 4, 3, 10, 16).getTime(),
        recurrence: '',
        count: null,
        advance_days: [1, 3, 7, 14],
        sub_account_id: null,
      }),
    ]);
    expect(text()).toHaveValue('');
    expect(selectedText('分')).toBe('16 分');
    expect(screen.getByRole('button', { name: '完成' })).toBeInTheDocument();
    expect(screen.getByRole('button', { name: '提前 1 天' })).toHaveAttribute('aria-pressed', 'false');
  });
});

describe('the list', () => {
  const at = (d: number, h: number) => new Date(2025, 4, d, h).getTime();

  it('lists every reminder by time, past ones marked, with their labels', () => {
    useReminderStore.setState({
      reminders: [
        testReminder('nine', { content: '九点', trigger_at: at(4, 9), recurrence: 'daily', count: 5, fired_count: 2 }),
        testReminder('eight', { content: '八点', trigger_at: at(4, 8), advance_days: [7, 1], sub_account_id: 'w9' }),
        testReminder('past', { content: '昨天', trigger_at: at(2, 18) }),
      ],
    });
    render(<RemindersDialog onClose={() => undefined} />);
    const rows = [...document.querySelectorAll('[data-reminder-row]')];
    expect(rows.map((r) => r.getAttribute('data-reminder-row'))).toEqual(['past', 'eight', 'nine']);
    expect(rows.map((r) => r.getAttribute('data-past'))).toEqual(['true', 'false', 'false']);
    expect(rows[1]).toHaveTextContent('2025-05-04 08:00 · 提前 1/7 天');
    expect(rows[2]).toHaveTextContent('2025-05-04 09:00 · 每天 · 剩 3 次');
  });

  it('opens a long list with its top and draws the rest after, in time order, each row once', async () => {
    const count = firstDrawn + drawnStep + 5;
    // Stored in reverse: the order drawn is the list's own, by time.
    const ids = Array.from({ length: count }, (_, i) => `r${String(i).padStart(2, '0')}`);
    useReminderStore.setState({ reminders: ids.map((id, i) => testReminder(id, { trigger_at: at(5, 0) + i * 60_000 })).reverse() });
    const drawn = vi.mocked(formatDateTime);
    drawn.mockClear();
    render(<RemindersDialog onClose={() => undefined} />);
    const rows = () => [...document.querySelectorAll('[data-reminder-row]')].map((r) => r.getAttribute('data-reminder-row'));
    expect(rows()).toEqual(ids.slice(0, firstDrawn));
    // Each step waits for a painted frame: under a loaded machine that takes longer than the default second.
    await vi.waitFor(() => expect(rows()).toHaveLength(count), { timeout: 15_000 });
    expect(rows()).toEqual(ids);
    expect(drawn).toHaveBeenCalledTimes(count);
  });

  it('shows the empty state without reminders', () => {
    render(<RemindersDialog onClose={() => undefined} />);
    expect(screen.getByText('还没有提醒')).toBeInTheDocument();
  });

  it('an unchanged text writes nothing; Shift+Enter keeps editing; Enter saves; Escape leaves the dialog be', async () => {
    const update = vi.fn(realActions.update);
    useReminderStore.setState({ reminders: [testReminder('r', { content: '开会', trigger_at: at(4, 9) })], update });
    render(<RemindersDialog onClose={() => undefined} />);
    fireEvent.click(screen.getByRole('button', { name: '修改' }));
    const box = () => screen.getByRole('textbox', { name: '修改提醒内容' });
    fireEvent.change(box(), { target: { value: ' 开会 ' } });
    fireEvent.keyDown(box(), { key: 'Enter' });
    await settle();
    expect(update).not.toHaveBeenCalled();
    fireEvent.click(screen.getByRole('button', { name: '修改' }));
    fireEvent.keyDown(box(), { key: 'Enter', shiftKey: true });
    expect(box()).toBeInTheDocument();
    fireEvent.keyDown(box(), { key: 'Escape' });
    expect(screen.queryByRole('textbox', { name: '修改提醒内容' })).toBeNull();
    fireEvent.click(screen.getByRole('button', { name: '修改' }));
    fireEvent.change(box(), { target: { value: '开会改到三楼' } });
    fireEvent.keyDown(box(), { key: 'Enter' });
    await settle();
    expect(made()[0]).toMatchObject({ content: '开会改到三楼', trigger_at: at(4, 9) });
  });

  it('deletes at once', async () => {
    useReminderStore.setState({ reminders: [testReminder('r', { trigger_at: at(4, 9) })] });
    render(<RemindersDialog onClose={() => undefined} />);
    fireEvent.click(screen.getByRole('button', { name: '删除' }));
    await settle();
    expect(document.querySelector('[data-reminder-row]')).toBeNull();
  });

  it('typing into the form draws no row again; typing into an edit draws only the row edited', () => {
    useReminderStore.setState({
      reminders: [
        testReminder('a', { content: '一', trigger_at: at(4, 8) }),
        testReminder('b', { content: '二', trigger_at: at(4, 9) }),
        testReminder('c', { content: '三', trigger_at: at(4, 10) }),
      ],
    });
    render(<RemindersDialog onClose={() => undefined} />);
    const drawn = vi.mocked(formatDateTime);
    const rowsDrawnBy = (step: () => void) => {
      drawn.mockClear();
      step();
      return drawn.mock.calls.length;
    };
    useDisplaySettingsStore.setState({ smartParse: false });
    expect(rowsDrawnBy(() => type('喝'))).toBe(0);
    expect(rowsDrawnBy(() => type('喝水'))).toBe(0);
    expect(rowsDrawnBy(() => fireEvent.click(screen.getAllByRole('button', { name: '修改' })[1]))).toBe(1);
    const box = screen.getByRole('textbox', { name: '修改提醒内容' });
    expect(box).toHaveValue('二');
    expect(rowsDrawnBy(() => fireEvent.change(box, { target: { value: '二楼' } }))).toBe(1);
    expect(rowsDrawnBy(() => type('喝水吧'))).toBe(0);
    expect(rowsDrawnBy(() => fireEvent.keyDown(box, { key: 'Escape' }))).toBe(1);
    expect(screen.getAllByRole('button', { name: '修改' })).toHaveLength(3);
  });
});
