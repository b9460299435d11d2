import { renderHook } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { currentAmbience, playAmbience, stopAmbience } from '../audio/ambience';
import { useFocusStore } from '../stores/focusStore';
import { DEFAULT_POMODORO_CONFIG, usePomodoroStore } from '../stores/pomodoroStore';
import { notify } from './notify';
import { formatCountdown, useFocusTitleTicker } from './useFocusTitleTicker';

vi.mock('./notify', () => ({ notify: vi.fn(async () => undefined) }));

let playing = '';
vi.mock('../audio/ambience', () => ({
  getAmbience: () => localStorage.getItem('calendar.pomodoro.ambience') ?? '',
  getAmbienceAuto: () => localStorage.getItem('calendar.pomodoro.ambienceAuto') !== '0',
  currentAmbience: vi.fn(() => playing),
  playAmbience: vi.fn((id: string) => {
    playing = id;
  }),
  stopAmbience: vi.fn(() => {
    playing = '';
  }),
}));

const MIN = 60_000;

describe('useFocusTitleTicker', () => {
  beforeEach(() => {
    vi.useFakeTimers();
    vi.setSystemTime(new Date('2026-03-02T10:00:00'));
    localStorage.clear();
    playing = '';
    vi.mocked(notify).mockClear();
    vi.mocked(playAmbience).mockClear();
    vi.mocked(stopAmbience).mockClear();
    useFocusStore.setState({ appendSession: vi.fn(async () => undefined) });
    usePomodoroStore.setState({ config: { ...DEFAULT_POMODORO_CONFIG } });
    usePomodoroStore.getState().reset();
    document.title = 'Merivane';
  });
  afterEach(() => vi.useRealTimers());

  it('shows the time left, notifies the end of a focus and switches the title to the break', () => {
    usePomodoroStore.getState().start();
    const hook = renderHook(() => useFocusTitleTicker(true));
    expect(document.title).toBe('▸25:00 专注 - Merivane');
    vi.advanceTimersByTime(1_500);
    expect(document.title).toBe('▸24:59 专注 - Merivane');
    vi.advanceTimersByTime(25 * MIN);
    expect(vi.mocked(notify).mock.calls).toEqual([['专注完成，休息一下']]);
    expect(document.title).toMatch(/^▸0[45]:\d\d 休息 - Merivane$/);

    usePomodoroStore.getState().pause();
    vi.advanceTimersByTime(1_000);
    expect(document.title).toMatch(/^‖0[45]:\d\d 休息 - Merivane$/);

    usePomodoroStore.getState().reset();
    vi.advanceTimersByTime(1_000);
    expect(document.title).toBe('Merivane');
    usePomodoroStore.getState().start();
    vi.advanceTimersByTime(1_000);
    hook.unmount();
    expect(document.title).toBe('Merivane');
  });

  it.each([
    [3, 'focus', '本轮专注完成（第 4 个番茄），进入长休息'],
    [0, 'break', '休息结束，开始新一轮专注'],
    [0, 'long', '休息结束，开始新一轮专注'],
  ] as const)('with round %d, the end of %s notifies %j', (round, phase, text) => {
    usePomodoroStore.setState({ phase, focusRound: round, endsAt: Date.now() + 1_000, pausedRemaining: null });
    renderHook(() => useFocusTitleTicker(true));
    vi.advanceTimersByTime(1_000);
    expect(vi.mocked(notify).mock.calls).toEqual([[text]]);
  });

  it('plays the stored ambience exactly while a focus runs with automatic ambience on', () => {
    localStorage.setItem('calendar.pomodoro.ambience', 'rain');
    renderHook(() => useFocusTitleTicker(true));
    expect(playAmbience).not.toHaveBeenCalled();
    usePomodoroStore.getState().start();
    vi.advanceTimersByTime(1_000);
    vi.advanceTimersByTime(1_000);
    expect(vi.mocked(playAmbience).mock.calls).toEqual([['rain']]);
    usePomodoroStore.getState().pause();
    vi.advanceTimersByTime(1_000);
    expect(stopAmbience).toHaveBeenCalledTimes(1);
    usePomodoroStore.getState().resume();
    vi.advanceTimersByTime(1_000);
    expect(currentAmbience()).toBe('rain');
    localStorage.setItem('calendar.pomodoro.ambienceAuto', '0');
    vi.advanceTimersByTime(1_000);
    expect(currentAmbience()).toBe('');
  });

  it.each([
    ['the phase ends', () => vi.advanceTimersByTime(25 * MIN)],
    ['the phase is skipped', () => usePomodoroStore.getState().skip()],
    ['the timer is reset', () => usePomodoroStore.getState().reset()],
  ])('with automatic play off, a hand-picked ambience plays through pauses until %s', (_case, end) => {
    localStorage.setItem('calendar.pomodoro.ambienceAuto', '0');
    renderHook(() => useFocusTitleTicker(true));
    const pomodoro = usePomodoroStore.getState();
    pomodoro.start();
    pomodoro.setHandAmbience('waves');
    playing = 'waves';
    vi.advanceTimersByTime(3_000);
    expect(currentAmbience()).toBe('waves');
    pomodoro.pause();
    vi.advanceTimersByTime(1_000);
    expect(currentAmbience()).toBe('');
    pomodoro.resume();
    vi.advanceTimersByTime(1_000);
    expect(currentAmbience()).toBe('waves');
    end();
    vi.advanceTimersByTime(1_000);
    expect(currentAmbience()).toBe('');
    // The next focus phase starts without it.
    usePomodoroStore.setState({ phase: 'focus', endsAt: Date.now() + MIN });
    vi.advanceTimersByTime(1_000);
    expect(currentAmbience()).toBe('');
  });

  it('does nothing while disabled', () => {
    usePomodoroStore.getState().start();
    renderHook(() => useFocusTitleTicker(false));
    vi.advanceTimersByTime(30 * MIN);
    expect(document.title).toBe('Merivane');
    expect(usePomodoroStore.getState().phase).toBe('focus');
  });

  it.each([
    [0, '00:00'],
    [-5, '00:00'],
    [1, '00:01'],
    [200, '00:01'],
    [59_001, '01:00'],
    [1_500_000, '25:00'],
    [120 * MIN, '120:00'],
    [125 * MIN, '125:00'],
  ])('writes %d ms as %s', (ms, text) => {
    expect(formatCountdown(ms)).toBe(text);
  });
});
