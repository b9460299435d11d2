import { act, cleanup, fireEvent, render, screen, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { resetLocalDatabase } from '../../core/db/testing';
import { defaultDisplaySettings } from '../../core/settings/displaySettings';
import { useDisplaySettingsStore } from '../../core/stores/displaySettingsStore';
import { useReminderStore } from '../../core/stores/reminderStore';
import { useTaskStore } from '../../core/stores/taskStore';
import { putTasks } from '../../core/stores/testing';
import { testTask } from '../../core/testing/records';
import type { TaskRecord } from '../../core/db/types';
import { useUiStore } from '../../core/stores/uiStore';
import { chooseOption, shownOption } from '../testing';
import { drawnStep, firstDrawn } from '../ui/useDrawnCount';
import { DayTaskPanel } from './DayTaskPanel';
import { taskRepeatLabel } from './taskLabels';

const DAY = '2025-03-10';
const TOMORROW = '2025-03-11';

const realActions = {
  task: { ...useTaskStore.getState() },
  reminder: { ...useReminderStore.getState() },
};

/** Lets the local database finish its writes (it works on setImmediate, which stays real). */
async function settle() {
  await act(async () => {
    for (let i = 0; i < 200; i++) await new Promise((r) => setImmediate(r));
  });
}

async function pause(ms = 400) {
  await act(async () => {
    vi.advanceTimersByTime(ms);
  });
}

const field = () => screen.getByRole('textbox', { name: '新任务' }) as HTMLInputElement;
const tick = () => screen.queryByRole('checkbox', { name: '同时创建提醒' }) as HTMLInputElement | null;
const newTime = () => screen.getAllByLabelText('任务时间（空为全天）')[0] as HTMLInputElement;
const rows = () => Array.from(document.querySelectorAll('[data-task-row]')) as HTMLElement[];
const held = (day: string) => useTaskStore.getState().tasksByDate[day] ?? [];
const type = (value: string) => fireEvent.change(field(), { target: { value } });

function panel(onClose = vi.fn()) {
  render(<DayTaskPanel dateStr={DAY} onClose={onClose} />);
  return onClose;
}

beforeEach(async () => {
  vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'Date'] });
  vi.setSystemTime(new Date(2025, 2, 10, 9, 0, 0));
  await resetLocalDatabase();
  useTaskStore.setState({ ...realActions.task, tasksByDate: {}, loadedMonths: new Set() });
  useReminderStore.setState({ ...realActions.reminder, reminders: [], loaded: true });
  useDisplaySettingsStore.setState({ ...defaultDisplaySettings });
});

afterEach(() => {
  cleanup();
  vi.clearAllTimers();
  vi.useRealTimers();
});

describe('adding with smart recognition', () => {
  it('recognises tomorrow 15:00 after the pause and adds the task with its reminder on that day', async () => {
    panel();
    expect(field()).toHaveFocus();
    type('明天下午3点开会');
    await pause(399);
    expect(field().value).toBe('明天下午3点开会');
    await pause(1);
    expect(field().value).toBe('开会');
    expect(document.querySelector('[data-smart-chip]')).toHaveTextContent(`${TOMORROW} 15:00`);
    expect(newTime().value).toBe('15:00');
    expect(tick()!.checked).toBe(true);

    fireEvent.click(screen.getByRole('button', { name: '添加' }));
    await settle();
    const [created] = held(TOMORROW);
    expect(created).toMatchObject({ content: '开会', date: TOMORROW, time: '15:00' });
    expect(useReminderStore.getState().reminders).toEqual([
      expect.objectContaining({ content: '开会', trigger_at: new Date(2025, 2, 11, 15, 0, 0, 0).getTime() }),
    ]);
    // Created on another day: not in this day's list; the field and chip are cleared.
    expect(rows()).toHaveLength(0);
    expect(field().value).toBe('');
    expect(document.querySelector('[data-smart-chip]')).toBeNull();
    expect(field()).toHaveFocus();
  });

  it('"撤销" restores the text, time and tick, and keeps the restored text unrecognised until it is edited', async () => {
    panel();
    fireEvent.change(newTime(), { target: { value: '08:30' } });
    type('明天下午3点开会');
    await pause();
    expect(newTime().value).toBe('15:00');

    const undo = screen.getByRole('button', { name: '撤销智能识别' });
    expect(undo).toHaveAttribute('data-tip', '撤销识别，恢复原文');
    expect(undo).toHaveTextContent('撤销');
    fireEvent.click(undo);
    expect(field().value).toBe('明天下午3点开会');
    expect(newTime().value).toBe('08:30');
    expect(tick()!.checked).toBe(false);
    expect(document.querySelector('[data-smart-chip]')).toBeNull();
    expect(field()).toHaveFocus();

    await pause(2000);
    expect(field().value).toBe('明天下午3点开会');

    type('明天下午3点开会吧');
    await pause();
    expect(field().value).toBe('开会吧');
  });

  it('waits for an input method to end its composition, and never rewrites the field under it', async () => {
    panel();
    type('明天下午3点');
    await pause(200);
    fireEvent.compositionStart(field());
    type('明天下午3点kaihui');
    await pause(1000);
    expect(field().value).toBe('明天下午3点kaihui');
    type('明天下午3点开会');
    fireEvent.compositionEnd(field(), { data: '开会' });
    await pause(0);
    await pause(399);
    expect(field().value).toBe('明天下午3点开会');
    await pause(1);
    expect(field().value).toBe('开会');
    expect(newTime().value).toBe('15:00');
  });

  it.each([
    ['a time only keeps the panel\'s day', '下午3点开会', DAY, '15:00', true],
    ['a date only leaves time and tick', '明天开会', TOMORROW, '', false],
  ])('%s', async (_name, typed, day, time, ticked) => {
    panel();
    type(typed);
    await pause();
    expect(field().value).toBe('开会');
    expect(newTime().value).toBe(time);
    expect(tick()?.checked ?? false).toBe(ticked);
    fireEvent.keyDown(field(), { key: 'Enter' });
    await settle();
    expect(held(day).map((t) => t.content)).toEqual(['开会']);
  });

  it('adds the text as typed (trimmed) while recognition is off', async () => {
    useDisplaySettingsStore.setState({ smartParse: false });
    panel();
    type('  明天下午3点开会  ');
    await pause(1000);
    expect(document.querySelector('[data-smart-chip]')).toBeNull();
    fireEvent.keyDown(field(), { key: 'Enter' });
    await settle();
    expect(held(DAY).map((t) => t.content)).toEqual(['明天下午3点开会']);
    expect(within(rows()[0]).getByText('明天下午3点开会')).toBeInTheDocument();
  });

  it('keeps the repeat rule, count, priority, time, tags and tick for the next task', async () => {
    useDisplaySettingsStore.setState({ smartParse: false });
    panel();
    fireEvent.change(screen.getByRole('combobox', { name: '重复规则' }), { target: { value: 'weekly' } });
    fireEvent.change(screen.getByRole('spinbutton', { name: '重复次数' }), { target: { value: '0' } });
    expect((screen.getByRole('spinbutton', { name: '重复次数' }) as HTMLInputElement).value).toBe('1');
    fireEvent.change(screen.getByRole('spinbutton', { name: '重复次数' }), { target: { value: '4' } });
    fireEvent.click(within(screen.getAllByRole('group', { name: '优先级' })[0]).getByRole('button', { name: '高' }));
    fireEvent.change(newTime(), { target: { value: '07:15' } });
    fireEvent.click(tick()!);
    const tagField = screen.getByRole('textbox', { name: '添加标签（回车确认）' });
    fireEvent.change(tagField, { target: { value: '健身' } });
    fireEvent.keyDown(tagField, { key: 'Enter' });

    for (const text of ['跑步', '拉伸']) {
      type(text);
      fireEvent.keyDown(field(), { key: 'Enter' });
      await settle();
    }
    for (const t of held(DAY)) {
      expect(t).toMatchObject({ recurrence: 'weekly', count: 4, priority: 'high', time: '07:15', tags: ['健身'] });
    }
    expect(useReminderStore.getState().reminders.map((r) => r.content)).toEqual(['跑步', '拉伸']);
    const [row] = rows();
    expect(row).toHaveTextContent('每周 · 剩 4 次');
    expect(row).toHaveTextContent('#健身');
  });

  it('"不重复" clears the count, and the count field is hidden while there is no rule', () => {
    panel();
    expect(screen.queryByRole('spinbutton', { name: '重复次数' })).toBeNull();
    const select = screen.getByRole('combobox', { name: '重复规则' });
    fireEvent.change(select, { target: { value: 'daily' } });
    fireEvent.change(screen.getByRole('spinbutton', { name: '重复次数' }), { target: { value: '3' } });
    fireEvent.change(select, { target: { value: '' } });
    expect(screen.queryByRole('spinbutton', { name: '重复次数' })).toBeNull();
    fireEvent.change(select, { target: { value: 'daily' } });
    expect((screen.getByRole('spinbutton', { name: '重复次数' }) as HTMLInputElement).value).toBe('');
  });

  it('choosing the custom option again reopens the picker on the rule that is set', () => {
    panel();
    const select = screen.getByRole('combobox', { name: '重复规则' });
    chooseOption(select, '自定义…');
    fireEvent.change(screen.getByRole('spinbutton', { name: '间隔天数（2-365）' }), { target: { value: '3' } });
    fireEvent.click(screen.getByRole('button', { name: '完成' }));
    expect(screen.queryByRole('spinbutton', { name: '间隔天数（2-365）' })).toBeNull();
    expect(shownOption(select)).toBe('每 3 天');
    chooseOption(select, '每 3 天');
    expect(screen.getByRole('spinbutton', { name: '间隔天数（2-365）' })).toHaveValue(3);
  });

  it('emptying the time unticks the reminder and hides the tick', () => {
    panel();
    fireEvent.change(newTime(), { target: { value: '10:00' } });
    fireEvent.click(tick()!);
    expect(tick()!.checked).toBe(true);
    fireEvent.change(newTime(), { target: { value: '' } });
    expect(tick()).toBeNull();
    fireEvent.change(newTime(), { target: { value: '11:00' } });
    expect(tick()!.checked).toBe(false);
  });
});

describe('failures', () => {
  it('a failed task write shows the reason and keeps the text', async () => {
    useTaskStore.setState({ createTask: vi.fn().mockRejectedValue(new Error('disk full')) });
    panel();
    type('买菜');
    fireEvent.click(screen.getByRole('button', { name: '添加' }));
    await settle();
    expect(screen.getByRole('alert')).toHaveTextContent('请求失败，请重试');
    expect(field().value).toBe('买菜');
  });

  it('a failed reminder keeps the task, offers the retry, and a good retry removes it', async () => {
    const create = vi.fn().mockRejectedValueOnce(new Error('no')).mockResolvedValue(undefined);
    useReminderStore.setState({ create });
    useDisplaySettingsStore.setState({ smartParse: false });
    vi.setSystemTime(new Date(2025, 2, 10, 20, 0, 0));
    panel();
    type('吃药');
    fireEvent.change(newTime(), { target: { value: '08:00' } }); // already past today: still reminded
    fireEvent.click(tick()!);
    fireEvent.click(screen.getByRole('button', { name: '添加' }));
    await settle();
    expect(held(DAY).map((t) => t.content)).toEqual(['吃药']);
    expect(screen.getByRole('alert')).toHaveTextContent('任务已添加，但提醒创建失败');
    const retry = screen.getByRole('button', { name: '补建提醒（吃药）' });
    const at = new Date(2025, 2, 10, 8, 0, 0, 0).getTime();
    expect(create).toHaveBeenLastCalledWith({ content: '吃药', trigger_at: at });

    fireEvent.click(retry);
    await settle();
    expect(create).toHaveBeenCalledTimes(2);
    expect(create).toHaveBeenLastCalledWith({ content: '吃药', trigger_at: at });
    expect(screen.queryByRole('button', { name: /补建提醒/ })).toBeNull();
    expect(screen.queryByRole('alert')).toBeNull();
  });
});

describe('list, selection and bulk actions', () => {
  it('shows the empty line and no "全选" for an empty day', () => {
    panel();
    expect(screen.getByText('还没有任务，在下面添加一条吧')).toBeInTheDocument();
    expect(screen.queryByRole('button', { name: '全选' })).toBeNull();
  });

  it('lists in the one order with the row marks', () => {
    putTasks([
      testTask('c', { content: '晚', time: '20:00' }),
      testTask('b', { content: '低', priority: 'low', recurrence: 'every_n_days:3', count: null }),
      testTask('a', { content: '高', priority: 'high', tags: ['a', 'b', 'c'], subtasks: [{ text: 'x', done: true }, { text: 'y', done: false }] }),
      testTask('d', { content: '完', completed: true, recurrence: 'daily', finished: true }),
    ]);
    panel();
    expect(rows().map((r) => r.dataset.taskRow)).toEqual(['a', 'b', 'd', 'c']);
    const [a, b, d, c] = rows();
    expect(a).toHaveTextContent('#a');
    expect(a).toHaveTextContent('#b');
    expect(a).not.toHaveTextContent('#c');
    expect(a).toHaveTextContent('+1');
    expect(within(a).getByTitle('子任务 1/2')).toHaveTextContent('✓1/2');
    expect(b).toHaveTextContent('每 3 天 · 无限');
    expect(d).toHaveTextContent('每天 · 已结束');
    expect(d).toHaveTextContent('已完成');
    expect(within(d).getByText('完')).toHaveClass('line-through');
    expect(c).toHaveTextContent('20:00');
    expect(within(c).getByRole('img', { name: '优先级' })).toHaveClass('bg-slate-300');
  });

  it('draws a busy day in steps after the first paint, and reaches every task before and after them', async () => {
    const ids = Array.from({ length: firstDrawn + drawnStep + 5 }, (_, i) => `t${String(i).padStart(2, '0')}`);
    putTasks(ids.map((id, i) => testTask(id, { sort_order: i })));
    const onClose = panel();
    expect(rows()).toHaveLength(firstDrawn);
    // Rows not drawn yet are still the panel's: "全选" takes every task of the day.
    fireEvent.click(screen.getByRole('button', { name: '全选' }));
    expect(screen.getByText(`已选 ${ids.length} 项`)).toBeInTheDocument();
    fireEvent.click(screen.getByRole('button', { name: '取消全选' }));

    // Each step waits for a painted frame: under a loaded machine that takes longer than the default second.
    await vi.waitFor(() => expect(rows()).toHaveLength(ids.length), { timeout: 15_000 });
    expect(rows().map((r) => r.dataset.taskRow)).toEqual(ids);
    const last = rows()[ids.length - 1];
    fireEvent.click(last);
    expect(last).toHaveAttribute('aria-selected', 'true');
    fireEvent.click(within(last).getByRole('button', { name: '修改任务' }));
    expect(screen.getByRole('textbox', { name: '修改任务内容' })).toHaveValue(ids[ids.length - 1]);
    fireEvent.keyDown(screen.getByRole('textbox', { name: '修改任务内容' }), { key: 'Escape' });
    expect(onClose).not.toHaveBeenCalled();
  });

  it('leaves no step pending once closed before every row is drawn', async () => {
    putTasks(Array.from({ length: firstDrawn * 3 }, (_, i) => testTask(`t${i}`)));
    useDisplaySettingsStore.setState({ smartParse: false });
    panel();
    const atFirstPaint = vi.getTimerCount();
    // The next step is queued once the first frame is drawn, beside the start of the page's blur.
    await act(() => new Promise<void>((resolve) => requestAnimationFrame(() => resolve())));
    expect(vi.getTimerCount()).toBe(atFirstPaint + 2);
    cleanup();
    expect(vi.getTimerCount()).toBe(atFirstPaint);
  });

  it('completes a mixed selection of three, then offers "未完成" for completed ones only', async () => {
    putTasks([testTask('a'), testTask('b'), testTask('c', { completed: true, subtasks: [] }), testTask('x', { subtasks: [{ text: 's', done: false }] })]);
    panel();
    fireEvent.click(within(rows().find((r) => r.dataset.taskRow === 'a')!).getByText('a'));
    fireEvent.click(rows().find((r) => r.dataset.taskRow === 'b')!);
    fireEvent.click(rows().find((r) => r.dataset.taskRow === 'c')!);
    expect(screen.getByText('已选 3 项')).toBeInTheDocument();
    fireEvent.click(screen.getByRole('button', { name: '完成（3）' }));
    await settle();
    expect(held(DAY).filter((t) => t.completed).map((t) => t.id).sort()).toEqual(['a', 'b', 'c']);
    expect(screen.queryByText(/已选/)).toBeNull();

    fireEvent.click(rows().find((r) => r.dataset.taskRow === 'a')!);
    expect(screen.getByRole('button', { name: '未完成（1）' })).toBeInTheDocument();
    fireEvent.click(screen.getByRole('button', { name: '全选' }));
    expect(screen.getByRole('button', { name: '取消全选' })).toBeInTheDocument();
    expect(screen.getByRole('button', { name: '完成（4）' })).toBeInTheDocument();
    fireEvent.click(screen.getByRole('button', { name: '完成（4）' }));
    await settle();
    expect(held(DAY).find((t) => t.id === 'x')!.subtasks).toEqual([{ text: 's', done: true }]);
  });

  it('drops from the selection a task that leaves the day elsewhere, and keeps the rest', async () => {
    putTasks([testTask('a'), testTask('b'), testTask('c')]);
    panel();
    fireEvent.click(rows()[0]);
    fireEvent.click(rows()[1]);
    expect(screen.getByText('已选 2 项')).toBeInTheDocument();
    // Another screen deletes b while the panel is open.
    await act(() => useTaskStore.getState().deleteMany(held(DAY).filter((t) => t.id === 'b')));
    expect(rows().map((r) => r.dataset.taskRow)).toEqual(['a', 'c']);
    expect(screen.getByText('已选 1 项')).toBeInTheDocument();
    expect(screen.getByRole('button', { name: '删除（1）' })).toBeInTheDocument();
  });

  it('deletes the selection at once without asking, and a failed bulk action keeps the selection', async () => {
    putTasks([testTask('a'), testTask('b'), testTask('c')]);
    panel();
    fireEvent.click(rows()[0]);
    fireEvent.click(rows()[1]);
    fireEvent.click(screen.getByRole('button', { name: '删除（2）' }));
    expect(rows().map((r) => r.dataset.taskRow)).toEqual(['c']);
    await settle();
    expect(screen.queryByRole('dialog', { name: /确认/ })).toBeNull();

    useTaskStore.setState({ completeMany: vi.fn().mockRejectedValue(new Error('x')) });
    fireEvent.click(rows()[0]);
    fireEvent.click(screen.getByRole('button', { name: '完成（1）' }));
    await settle();
    expect(screen.getByRole('alert')).toHaveTextContent('请求失败，请重试');
    expect(screen.getByText('已选 1 项')).toBeInTheDocument();
  });
});

describe('inline edit', () => {
  it('writes nothing when nothing changed, and sends only the time for a time change, from the version opened', async () => {
    putTasks([testTask('a', { content: '读书', tags: ['学习'], subtasks: [{ text: '一章', done: false }] })]);
    const editFrom = vi.fn().mockResolvedValue(undefined);
    useTaskStore.setState({ editFrom });
    panel();
    fireEvent.click(screen.getByRole('button', { name: '修改任务' }));
    expect(rows()[0]).not.toHaveAttribute('aria-selected', 'true');
    const content = screen.getByRole('textbox', { name: '修改任务内容' });
    expect(content).toHaveFocus();
    fireEvent.click(screen.getByRole('button', { name: '保存' }));
    await settle();
    expect(editFrom).not.toHaveBeenCalled();
    expect(screen.queryByRole('textbox', { name: '修改任务内容' })).toBeNull();

    fireEvent.click(screen.getByRole('button', { name: '修改任务' }));
    const times = screen.getAllByLabelText('任务时间（空为全天）');
    fireEvent.change(times[0], { target: { value: '19:30' } });
    fireEvent.keyDown(screen.getByRole('textbox', { name: '修改任务内容' }), { key: 'Enter' });
    await settle();
    expect(editFrom).toHaveBeenCalledWith(expect.objectContaining({ id: 'a', content: '读书' }), { time: '19:30' });
  });

  it('saves changed subtasks and tags with the patch', async () => {
    putTasks([testTask('a', { content: '读书' })]);
    panel();
    fireEvent.click(screen.getByRole('button', { name: '修改任务' }));
    fireEvent.change(screen.getByRole('textbox', { name: '修改任务内容' }), { target: { value: ' 读完 ' } });
    const sub = screen.getByPlaceholderText(/子任务/);
    fireEvent.change(sub, { target: { value: '第一章' } });
    fireEvent.keyDown(sub, { key: 'Enter' });
    fireEvent.click(screen.getByRole('button', { name: '保存' }));
    await settle();
    expect(held(DAY)[0]).toMatchObject({ content: '读完', subtasks: [{ text: '第一章', done: false }] });
    expect(rows()[0]).toHaveTextContent('✓0/1');
  });

  it('a failed save keeps the editor and says why; saving again closes it, and the next edit is not left busy', async () => {
    putTasks([testTask('a', { content: '读书' }), testTask('b', { content: '跑步' })]);
    const realEdit = realActions.task.editFrom;
    useTaskStore.setState({ editFrom: vi.fn(realEdit).mockRejectedValueOnce(new Error('x')) });
    panel();
    const editor = () => screen.queryByRole('textbox', { name: '修改任务内容' });
    const save = () => screen.getByRole('button', { name: '保存' });
    fireEvent.click(within(rows()[0]).getByRole('button', { name: '修改任务' }));
    fireEvent.change(editor()!, { target: { value: '读完' } });
    fireEvent.keyDown(editor()!, { key: 'Enter' });
    await settle();
    expect(screen.getByRole('alert')).toHaveTextContent('请求失败，请重试');
    expect(editor()).toHaveValue('读完');
    expect(save()).toBeEnabled();

    fireEvent.keyDown(editor()!, { key: 'Enter' });
    await settle();
    expect(editor()).toBeNull();
    const contents = () => Object.fromEntries(held(DAY).map((t) => [t.id, t.content]));
    expect(contents()).toEqual({ a: '读完', b: '跑步' });

    fireEvent.click(within(rows().find((r) => r.textContent!.includes('跑步'))!).getByRole('button', { name: '修改任务' }));
    fireEvent.change(editor()!, { target: { value: '跑完' } });
    expect(save()).toBeEnabled();
    fireEvent.click(save());
    await settle();
    expect([editor(), contents()]).toEqual([null, { a: '读完', b: '跑完' }]);
  });

  it.each([
    ['moved to another day', { date: TOMORROW }, '已被另一设备移到 2025-03-11'],
    ['deleted', { deleted_at: 5, updated_at: 5 }, '另一设备已删除此项'],
  ])('a task %s elsewhere while edited keeps its row and what was typed; the save is an edit from the version opened', async (_how, since, note) => {
    const task = testTask('a', { content: '读书', updated_at: 1 });
    putTasks([task, testTask('b', { content: '跑步' })]);
    const now = { ...task, updated_at: 2, ...since };
    // Stored where the task is now; met by the deletion, asked (the question holds the edit).
    const editFrom = vi.fn(async (_opened: TaskRecord, patch: Partial<TaskRecord>) => ({
      stored: now.deleted_at ? undefined : { ...now, ...patch },
      question: null,
    }));
    useTaskStore.setState({ editFrom });
    panel();
    fireEvent.click(within(rows()[0]).getByRole('button', { name: '修改任务' }));
    fireEvent.change(screen.getByRole('textbox', { name: '修改任务内容' }), { target: { value: '读完' } });
    act(() => useTaskStore.getState().applyRecords([now]));
    expect(rows().map((r) => r.dataset.taskRow)).toEqual(['b', 'a']);
    expect(screen.getByRole('status')).toHaveTextContent(note);
    expect(screen.getByRole('textbox', { name: '修改任务内容' })).toHaveValue('读完');
    fireEvent.click(screen.getByRole('button', { name: '保存' }));
    await settle();
    expect(editFrom).toHaveBeenCalledWith(task, { content: '读完' });
    expect(screen.queryByRole('textbox', { name: '修改任务内容' })).toBeNull();
  });

  it('the tag fields suggest the tags of the tasks of every day held, first seen first, and follow a change', async () => {
    putTasks([
      testTask('a', { date: DAY, tags: ['学习'] }),
      testTask('b', { date: TOMORROW, tags: ['运动', '学习'] }),
      testTask('c', { date: '2025-04-01', tags: ['工作'] }),
    ]);
    panel();
    const suggested = () => within(screen.getByRole('listbox', { name: '标签建议' })).getAllByRole('option').map((o) => o.textContent);
    const tagFields = () => screen.getAllByRole('textbox', { name: '添加标签（回车确认）' });
    fireEvent.focus(tagFields()[0]);
    expect(suggested()).toEqual(['#学习', '#运动', '#工作']);
    fireEvent.blur(tagFields()[0]);
    await pause(200);

    // The row's editor comes before the add field; the row's own tag is not suggested.
    fireEvent.click(within(rows()[0]).getByRole('button', { name: '修改任务' }));
    act(() => useTaskStore.getState().applyRecords([testTask('d', { date: '2025-04-02', tags: ['旅行'] })]));
    fireEvent.focus(tagFields()[0]);
    expect(tagFields()).toHaveLength(2);
    expect(suggested()).toEqual(['#运动', '#工作', '#旅行']);
  });

  it('Escape in the editor closes only the editor; Escape elsewhere and the backdrop close the panel', () => {
    putTasks([testTask('a')]);
    const onClose = panel();
    fireEvent.click(screen.getByRole('button', { name: '修改任务' }));
    fireEvent.keyDown(screen.getByRole('textbox', { name: '修改任务内容' }), { key: 'Escape' });
    expect(screen.queryByRole('textbox', { name: '修改任务内容' })).toBeNull();
    expect(onClose).not.toHaveBeenCalled();
    fireEvent.keyDown(field(), { key: 'Escape' });
    expect(onClose).toHaveBeenCalledTimes(1);
    fireEvent.click(screen.getByRole('dialog', { name: `${DAY} 的任务` }));
    expect(onClose).toHaveBeenCalledTimes(1);
    fireEvent.click(document.querySelector('[data-dialog-backdrop]')!);
    expect(onClose).toHaveBeenCalledTimes(2);
  });

  it('opens the review plan above the panel', () => {
    panel();
    fireEvent.click(screen.getByRole('button', { name: '按遗忘曲线生成复习计划 →' }));
    expect(useUiStore.getState().reviewOpen).toBe(true);
    useUiStore.getState().closeReview();
  });
});

describe('taskRepeatLabel', () => {
  it.each([
    [{ recurrence: 'weekly', finished: false, count: null }, '每周 · 无限'],
    [{ recurrence: 'monthly_last', finished: false, count: 2 }, '每月最后一天 · 剩 2 次'],
    [{ recurrence: 'daily', finished: false, count: -1 }, '每天 · 剩 0 次'],
    [{ recurrence: 'bogus', finished: true, count: 3 }, '重复 · 已结束'],
  ])('%o', (fields, label) => expect(taskRepeatLabel(fields)).toBe(label));
});
