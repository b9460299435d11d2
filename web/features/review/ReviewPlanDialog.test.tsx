import { act, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { resetLocalDatabase } from '../../core/db/testing';
import { useAuthStore } from '../../core/stores/authStore';
import { useTaskStore } from '../../core/stores/taskStore';
import { DayTaskPanel } from '../../screens/dayPanel/DayTaskPanel';
import { ReviewPlanDialog } from './ReviewPlanDialog';
import { reviewPlan } from './reviewPlan';

const realTaskActions = { ...useTaskStore.getState() };

async function settle() {
  await act(async () => {
    for (let i = 0; i < 200; i++) await new Promise((r) => setImmediate(r));
  });
}

const topic = () => screen.getByPlaceholderText('如：考研英语单词 · List 1');
const firstDay = () => screen.getByLabelText('首次学习日期');
const planDates = () => Array.from(document.querySelectorAll('[data-review-plan] li')).map((li) => li.lastElementChild!.textContent);
const createButton = () => screen.getByRole('button', { name: '生成 6 条复习任务' });
const held = () =>
  Object.values(useTaskStore.getState().tasksByDate)
    .flat()
    .map((t) => [t.date, t.content, t.priority, t.time]);

describe('reviewPlan', () => {
  const FROM_JAN_31 = ['2025-02-01', '2025-02-02', '2025-02-04', '2025-02-07', '2025-02-15', '2025-03-02'];
  const zone = process.env.TZ;
  afterEach(() => {
    process.env.TZ = zone;
  });

  it.each([
    ['UTC', '2025-01-31', FROM_JAN_31],
    ['Asia/Shanghai', '2025-01-31', FROM_JAN_31],
    // Clocks go forward on 9 March and 30 March, back on 2 November and 26 October.
    ['America/New_York', '2025-03-08', ['2025-03-09', '2025-03-10', '2025-03-12', '2025-03-15', '2025-03-23', '2025-04-07']],
    ['Europe/Berlin', '2025-03-29', ['2025-03-30', '2025-03-31', '2025-04-02', '2025-04-05', '2025-04-13', '2025-04-28']],
    ['America/New_York', '2025-11-01', ['2025-11-02', '2025-11-03', '2025-11-05', '2025-11-08', '2025-11-16', '2025-12-01']],
    ['Australia/Lord_Howe', '2025-10-04', ['2025-10-05', '2025-10-06', '2025-10-08', '2025-10-11', '2025-10-19', '2025-11-03']],
  ])('in %s from %s', (tz, from, dates) => {
    process.env.TZ = tz;
    expect(reviewPlan(from).map((r) => r.date)).toEqual(dates);
    expect(reviewPlan(from).map((r) => [r.round, r.offset])).toEqual([[1, 1], [2, 2], [3, 4], [4, 7], [5, 15], [6, 30]]);
  });

  it('counts from today when the field is emptied', () => {
    expect(reviewPlan('', new Date(2025, 0, 31, 22, 30))[0].date).toBe('2025-02-01');
  });
});

describe('ReviewPlanDialog', () => {
  let onClose: ReturnType<typeof vi.fn<() => void>>;

  beforeEach(async () => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'Date'] });
    vi.setSystemTime(new Date(2025, 2, 10, 9, 0, 0));
    await resetLocalDatabase();
    useAuthStore.setState({ userId: 'u1', accessToken: 'tok' });
    useTaskStore.setState({ ...realTaskActions, tasksByDate: {}, loadedMonths: new Set() });
    onClose = vi.fn<() => void>();
  });
  afterEach(() => vi.useRealTimers());

  const open = () => render(<ReviewPlanDialog onClose={onClose} />);

  it('opens on today and lists the plan from the day entered', () => {
    open();
    expect(firstDay()).toHaveValue('2025-03-10');
    expect(planDates()[0]).toBe('2025-03-11');
    fireEvent.change(firstDay(), { target: { value: '2025-01-31' } });
    expect(planDates()).toEqual(['2025-02-01', '2025-02-02', '2025-02-04', '2025-02-07', '2025-02-15', '2025-03-02']);
    expect(screen.getByText('（+15 天）')).toBeInTheDocument();
    fireEvent.change(firstDay(), { target: { value: '' } });
    expect(planDates()[0]).toBe('2025-03-11');
  });

  it.each([
    ['', true],
    ['   ', true],
    [' 英语 List 1 ', false],
  ])('a topic of %j leaves the button disabled: %s', (text, disabled) => {
    open();
    fireEvent.change(topic(), { target: { value: text } });
    expect((createButton() as HTMLButtonElement).disabled).toBe(disabled);
  });

  it('limits the topic to 50 typed characters', () => {
    open();
    fireEvent.change(topic(), { target: { value: '词'.repeat(60) } });
    expect(topic()).toHaveValue('词'.repeat(50));
  });

  it('confirms with the trimmed topic and the plan span, then creates six low-priority tasks in order and closes', async () => {
    open();
    fireEvent.change(topic(), { target: { value: '  英语 List 1 ' } });
    fireEvent.change(firstDay(), { target: { value: '2025-01-31' } });
    fireEvent.click(createButton());
    const confirm = screen.getByRole('alertdialog', { name: '确认生成复习计划' });
    expect(confirm).toHaveTextContent('将为「英语 List 1」创建 6 条任务（2025-02-01 起，最晚 2025-03-02）。确定创建？');
    fireEvent.click(screen.getByRole('button', { name: '创建' }));
    await settle();
    expect(held()).toEqual(
      ['2025-02-01', '2025-02-02', '2025-02-04', '2025-02-07', '2025-02-15', '2025-03-02'].map((d, i) => [
        d,
        `【复习·第${i + 1}轮】英语 List 1`,
        'low',
        '',
      ]),
    );
    expect(onClose).toHaveBeenCalledTimes(1);
  });

  it('a failure at the fourth task keeps three, shows the error and leaves the dialog open', async () => {
    let calls = 0;
    useTaskStore.setState({
      createTask: (...args) => (++calls === 4 ? Promise.reject(new Error('disk full')) : realTaskActions.createTask(...args)),
    });
    open();
    fireEvent.change(topic(), { target: { value: '单词' } });
    fireEvent.click(createButton());
    fireEvent.click(screen.getByRole('button', { name: '创建' }));
    await settle();
    expect(held()).toHaveLength(3);
    expect(screen.getByText('请求失败，请重试')).toBeInTheDocument();
    expect(screen.queryByRole('alertdialog')).toBeNull();
    expect(onClose).not.toHaveBeenCalled();
    expect(topic()).toHaveValue('单词');
  });
});

describe('Escape over the day panel', () => {
  beforeEach(async () => {
    await resetLocalDatabase();
    useTaskStore.setState({ ...realTaskActions, tasksByDate: {}, loadedMonths: new Set() });
  });

  it('reaches only the topmost layer: the confirmation, then nothing', () => {
    const closePanel = vi.fn();
    const closeReview = vi.fn();
    render(<DayTaskPanel dateStr="2025-03-10" onClose={closePanel} />);
    render(<ReviewPlanDialog onClose={closeReview} />);
    fireEvent.change(topic(), { target: { value: '单词' } });
    fireEvent.click(createButton());
    fireEvent.keyDown(window, { key: 'Escape' });
    expect(screen.queryByRole('alertdialog')).toBeNull();
    fireEvent.keyDown(window, { key: 'Escape' });
    expect(closeReview).not.toHaveBeenCalled();
    expect(closePanel).not.toHaveBeenCalled();
  });

  it('with the review plan gone the panel hears Escape again', () => {
    const closePanel = vi.fn();
    render(<DayTaskPanel dateStr="2025-03-10" onClose={closePanel} />);
    const review = render(<ReviewPlanDialog onClose={() => undefined} />);
    review.unmount();
    fireEvent.keyDown(window, { key: 'Escape' });
    expect(closePanel).toHaveBeenCalledTimes(1);
  });
});
