import { act, fireEvent, render, screen, within } from '@testing-library/react';
import { afterAll, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { currentAmbience, getAmbienceVolume, stopAmbience } from '../../core/audio/ambience';
import { FakeAudioContext } from '../../core/audio/fakeAudio';
import { useFocusStore } from '../../core/stores/focusStore';
import { DEFAULT_POMODORO_CONFIG, usePomodoroStore, type PomodoroState } from '../../core/stores/pomodoroStore';
import { useTaskStore } from '../../core/stores/taskStore';
import { testFocus, testTask } from '../../core/testing/records';
import { FocusTimerDialog } from './FocusTimerDialog';

const MIN = 60_000;
const TODAY = '2026-03-02';
const NOW = new Date(`${TODAY}T10:00:00`).getTime();

const button = (name: string) => screen.getByRole('button', { name });
const chip = (name: string) => screen.getAllByRole('button', { name }).find((b) => b.hasAttribute('aria-pressed'))!;
const buttonNames = () =>
  within(screen.getByRole('dialog'))
    .getAllByRole('button')
    .map((b) => b.textContent)
    .filter((t) => ['开始专注', '暂停', '继续', '跳过', '重置'].includes(t ?? ''));
const clock = () => document.querySelector('[data-pomodoro-clock]')!.textContent;
const litCount = () => document.querySelectorAll('[data-lit="true"]').length;

function open() {
  return render(<FocusTimerDialog onClose={() => undefined} />);
}

function setPomodoro(state: Partial<PomodoroState>) {
  act(() => usePomodoroStore.setState(state));
}

beforeAll(() => vi.stubGlobal('AudioContext', FakeAudioContext));
afterAll(() => vi.unstubAllGlobals());

beforeEach(() => {
  vi.useFakeTimers({ now: NOW });
  localStorage.clear();
  stopAmbience();
  usePomodoroStore.setState({ config: { ...DEFAULT_POMODORO_CONFIG }, taskId: null, taskContent: null });
  usePomodoroStore.getState().reset();
  useFocusStore.setState({ byDate: {} });
  useTaskStore.setState({ tasksByDate: {} });
  return () => vi.useRealTimers();
});

describe('FocusTimerDialog shows the store state', () => {
  it.each([
    ['idle', { phase: 'idle', endsAt: null, pausedRemaining: null, focusRound: 0 }, '准备专注', 0, '25:00', ['开始专注']],
    ['focus running', { phase: 'focus', endsAt: NOW + 10 * MIN, focusRound: 2 }, '专注中', 2, '10:00', ['暂停', '跳过', '重置']],
    ['break running', { phase: 'break', endsAt: NOW + 3 * MIN, focusRound: 1 }, '小憩', 1, '03:00', ['暂停', '跳过', '重置']],
    ['long running', { phase: 'long', endsAt: NOW + 15 * MIN, focusRound: 0 }, '长休息', 4, '15:00', ['暂停', '跳过', '重置']],
    ['focus paused', { phase: 'focus', endsAt: null, pausedRemaining: 200, focusRound: 3 }, '专注中', 3, '00:01', ['继续', '跳过', '重置']],
    ['long paused', { phase: 'long', endsAt: null, pausedRemaining: 61_000, focusRound: 0 }, '长休息', 4, '01:01', ['继续', '跳过', '重置']],
  ] as const)('%s', (_name, state, badge, lit, time, buttons) => {
    setPomodoro(state as Partial<PomodoroState>);
    open();
    expect(screen.getByText(badge, { selector: '.badge' })).toBeInTheDocument();
    expect(litCount()).toBe(lit);
    expect(clock()).toBe(time);
    expect(buttonNames()).toEqual(buttons);
  });

  it('counts down four times a second and never below zero', () => {
    setPomodoro({ phase: 'focus', endsAt: NOW + 1_100, focusRound: 0 });
    open();
    expect(clock()).toBe('00:02');
    act(() => vi.advanceTimersByTime(250));
    expect(clock()).toBe('00:01');
    act(() => vi.advanceTimersByTime(5_000));
    expect(clock()).toBe('00:00');
  });

  it("reads today's count from the focus records and the lengths behind it", () => {
    useFocusStore.setState({
      byDate: {
        [TODAY]: [testFocus('a', { date: TODAY, sessions: [{ s: 1, m: 25, t: null }, { s: 2, m: 25, t: null }] })],
        '2026-03-01': [testFocus('b', { date: '2026-03-01' })],
      },
    });
    open();
    expect(screen.getByText('今日已完成 2 个番茄25/5/15 分钟')).toBeInTheDocument();
  });

  it('names the round in the dot row', () => {
    setPomodoro({ phase: 'focus', endsAt: NOW + MIN, focusRound: 2 });
    open();
    expect(screen.getByRole('img', { name: '本周期第 3 轮' })).toBeInTheDocument();
  });
});

describe('FocusTimerDialog drives the timer', () => {
  it('skipping the fourth focus leads to a short break; the next finished focus to the long one', () => {
    setPomodoro({ phase: 'focus', endsAt: NOW + MIN, focusRound: 3 });
    open();
    fireEvent.click(button('跳过'));
    expect(screen.getByText('小憩', { selector: '.badge' })).toBeInTheDocument();
    expect(litCount()).toBe(3);
    fireEvent.click(button('跳过'));
    act(() => {
      vi.advanceTimersByTime(25 * MIN);
      usePomodoroStore.getState().tick();
    });
    expect(screen.getByText('长休息', { selector: '.badge' })).toBeInTheDocument();
    expect(litCount()).toBe(4);
    act(() => {
      vi.advanceTimersByTime(15 * MIN);
      usePomodoroStore.getState().tick();
    });
    expect(litCount()).toBe(0);
  });

  it('start, pause, resume and reset', () => {
    open();
    fireEvent.click(button('开始专注'));
    expect(usePomodoroStore.getState()).toMatchObject({ phase: 'focus', endsAt: NOW + 25 * MIN });
    act(() => vi.advanceTimersByTime(MIN));
    fireEvent.click(button('暂停'));
    expect(usePomodoroStore.getState().pausedRemaining).toBe(24 * MIN);
    expect(clock()).toBe('24:00');
    fireEvent.click(button('继续'));
    expect(usePomodoroStore.getState().endsAt).toBe(NOW + 25 * MIN);
    fireEvent.click(button('重置'));
    expect(usePomodoroStore.getState().phase).toBe('idle');
  });

  it.each([
    ['2.5', 3],
    ['0', 25],
    ['121', 25],
    ['', 25],
    ['abc', 25],
    ['30', 30],
  ])('a focus length typed as %j leaves %d stored and shown', (typed, stored) => {
    open();
    const field = screen.getByRole('spinbutton', { name: '专注分钟' });
    fireEvent.change(field, { target: { value: typed } });
    fireEvent.blur(field);
    expect(usePomodoroStore.getState().config.focusMin).toBe(stored);
    expect(field).toHaveValue(stored);
    expect(clock()).toBe(`${String(stored).padStart(2, '0')}:00`);
    expect(JSON.parse(localStorage.getItem('calendar.pomodoro.config') ?? '{"focusMin":25}').focusMin).toBe(stored);
  });

  it("a new length leaves a running phase's end where it was", () => {
    setPomodoro({ phase: 'focus', endsAt: NOW + 25 * MIN, focusRound: 0 });
    open();
    fireEvent.change(screen.getByRole('spinbutton', { name: '专注分钟' }), { target: { value: '30' } });
    expect(usePomodoroStore.getState().endsAt).toBe(NOW + 25 * MIN);
    expect(clock()).toBe('25:00');
    expect(screen.getByText(/30\/5\/15 分钟/)).toBeInTheDocument();
  });

  it("offers at most 20 of today's open tasks; a link survives its task being completed", () => {
    const tasks = Array.from({ length: 23 }, (_, i) => testTask(`t${i}`, { date: TODAY, completed: i === 0 }));
    useTaskStore.setState({ tasksByDate: { [TODAY]: tasks } });
    open();
    const select = screen.getByRole('combobox', { name: '关联今日任务' });
    const options = within(select).getAllByRole('option');
    expect(options.map((o) => o.textContent)).toEqual(['不关联', ...tasks.slice(1, 21).map((t) => t.content)]);
    fireEvent.change(select, { target: { value: 't3' } });
    expect(usePomodoroStore.getState()).toMatchObject({ taskId: 't3', taskContent: 't3' });
    expect(screen.getByText('正在专注：t3')).toBeInTheDocument();
    act(() => useTaskStore.setState({ tasksByDate: { [TODAY]: tasks.map((t) => (t.id === 't3' ? { ...t, completed: true } : t)) } }));
    expect(screen.getByText('正在专注：t3')).toBeInTheDocument();
    fireEvent.change(select, { target: { value: '' } });
    expect(usePomodoroStore.getState()).toMatchObject({ taskId: null, taskContent: null });
    expect(screen.queryByText(/正在专注：/)).toBeNull();
  });
});

describe('FocusTimerDialog ambience', () => {
  it('starts the volume slider at 60 and applies a change at once', () => {
    open();
    const slider = screen.getByRole('slider', { name: '白噪音音量（独立于提醒音效）' });
    expect(slider).toHaveValue('60');
    fireEvent.change(slider, { target: { value: '35' } });
    expect(getAmbienceVolume()).toBe(0.35);
  });

  it('a chip picked while idle plays nothing until a focus starts with automatic play on', () => {
    open();
    fireEvent.click(chip('雨声'));
    expect(localStorage.getItem('calendar.pomodoro.ambience')).toBe('rain');
    expect(currentAmbience()).toBe('');
    fireEvent.click(button('开始专注'));
    expect(currentAmbience()).toBe('rain');
    fireEvent.click(chip('关闭'));
    expect(currentAmbience()).toBe('');
  });

  it('with automatic play off, a chip picked in a running focus plays; pause silences it, 继续 brings it back', () => {
    localStorage.setItem('calendar.pomodoro.ambienceAuto', '0');
    open();
    expect(screen.getByRole('checkbox', { name: '专注开始自动播放' })).not.toBeChecked();
    fireEvent.click(button('开始专注'));
    expect(currentAmbience()).toBe('');
    fireEvent.click(chip('海浪'));
    expect(currentAmbience()).toBe('waves');
    expect(usePomodoroStore.getState().handAmbience).toBe('waves');
    fireEvent.click(button('暂停'));
    expect(currentAmbience()).toBe('');
    fireEvent.click(button('继续'));
    expect(currentAmbience()).toBe('waves');
    fireEvent.click(button('跳过'));
    expect(usePomodoroStore.getState().handAmbience).toBe('');
  });

  it('switching automatic play is stored', () => {
    open();
    fireEvent.click(screen.getByRole('checkbox', { name: '专注开始自动播放' }));
    expect(localStorage.getItem('calendar.pomodoro.ambienceAuto')).toBe('0');
  });
});
