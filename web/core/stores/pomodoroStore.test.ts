import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { useFocusStore } from './focusStore';
import { DEFAULT_POMODORO_CONFIG, readPomodoroConfig, usePomodoroStore } from './pomodoroStore';

const MIN = 60_000;
const appendSession = vi.fn(async () => undefined);

function at(time: string): void {
  vi.setSystemTime(new Date(time));
}

function runOut(): boolean {
  const { endsAt } = usePomodoroStore.getState();
  vi.setSystemTime(endsAt!);
  return usePomodoroStore.getState().tick();
}

describe('focus timer configuration', () => {
  beforeEach(() => localStorage.clear());

  it.each([
    [null, { focusMin: 25, breakMin: 5, longBreakMin: 15 }],
    ['not json', { focusMin: 25, breakMin: 5, longBreakMin: 15 }],
    ['[50]', { focusMin: 25, breakMin: 5, longBreakMin: 15 }],
    ['{"focusMin":0.5,"breakMin":7.6,"longBreakMin":121}', { focusMin: 25, breakMin: 8, longBreakMin: 15 }],
    ['{"focusMin":50,"breakMin":"10","longBreakMin":120}', { focusMin: 50, breakMin: 5, longBreakMin: 120 }],
    ['{"focusMin":1,"breakMin":null}', { focusMin: 1, breakMin: 5, longBreakMin: 15 }],
  ])('reads %j field by field', (stored, expected) => {
    if (stored !== null) localStorage.setItem('calendar.pomodoro.config', stored);
    expect(readPomodoroConfig()).toEqual(expected);
  });

  it('merges and stores a change without moving a running phase', () => {
    vi.useFakeTimers();
    at('2026-03-02T10:00:00');
    usePomodoroStore.setState({ config: { ...DEFAULT_POMODORO_CONFIG } });
    usePomodoroStore.getState().start();
    const endsAt = usePomodoroStore.getState().endsAt;
    usePomodoroStore.getState().setConfig({ focusMin: 40 });
    expect(usePomodoroStore.getState().config).toEqual({ focusMin: 40, breakMin: 5, longBreakMin: 15 });
    expect(JSON.parse(localStorage.getItem('calendar.pomodoro.config')!)).toEqual({
      focusMin: 40,
      breakMin: 5,
      longBreakMin: 15,
    });
    expect(usePomodoroStore.getState().endsAt).toBe(endsAt);
    vi.useRealTimers();
  });
});

describe('focus timer phases', () => {
  beforeEach(() => {
    vi.useFakeTimers();
    at('2026-03-02T10:00:00');
    appendSession.mockClear();
    useFocusStore.setState({ appendSession });
    usePomodoroStore.setState({ config: { ...DEFAULT_POMODORO_CONFIG }, taskId: 'task-1' });
    usePomodoroStore.getState().reset();
  });
  afterEach(() => vi.useRealTimers());

  it('gives three short breaks and then a long one, recording every finished focus', () => {
    const store = usePomodoroStore.getState;
    store().start();
    const seen: Array<[string, number]> = [];
    for (let i = 0; i < 4; i++) {
      expect(store().phase).toBe('focus');
      expect(runOut()).toBe(true);
      seen.push([store().phase, store().focusRound]);
      expect(store().endsAt).toBe(Date.now() + store().phaseDurationMs(store().phase));
      runOut();
    }
    expect(seen).toEqual([
      ['break', 1],
      ['break', 2],
      ['break', 3],
      ['long', 0],
    ]);
    expect(store().phase).toBe('focus');
    expect(appendSession).toHaveBeenCalledTimes(4);
    expect(seen.map(([phase]) => store().phaseDurationMs(phase as 'break' | 'long'))).toEqual([
      5 * MIN,
      5 * MIN,
      5 * MIN,
      15 * MIN,
    ]);
  });

  it('ends nothing before the end time or while paused or idle', () => {
    const store = usePomodoroStore.getState;
    expect(store().tick()).toBe(false);
    store().start();
    vi.setSystemTime(store().endsAt! - 1);
    expect(store().tick()).toBe(false);
    store().pause();
    vi.setSystemTime(Date.now() + 60 * MIN);
    expect(store().tick()).toBe(false);
    expect(appendSession).not.toHaveBeenCalled();
  });

  it('records nothing for a skipped focus and keeps the round', () => {
    const store = usePomodoroStore.getState;
    store().start();
    usePomodoroStore.setState({ focusRound: 3 });
    store().skip();
    expect(store().phase).toBe('break');
    expect(store().focusRound).toBe(3);
    expect(store().endsAt).toBe(Date.now() + 5 * MIN);
    store().skip();
    expect(store().phase).toBe('focus');
    expect(appendSession).not.toHaveBeenCalled();
    store().reset();
    store().skip();
    expect(store().phase).toBe('idle');
  });

  it('ends a paused phase its remaining time after the resume', () => {
    const store = usePomodoroStore.getState;
    store().start();
    vi.setSystemTime(store().endsAt! - 90_000);
    store().pause();
    expect(store().endsAt).toBeNull();
    expect(store().remainingMs()).toBe(90_000);
    vi.setSystemTime(Date.now() + 30 * MIN);
    expect(store().remainingMs()).toBe(90_000);
    store().resume();
    expect(store().endsAt).toBe(Date.now() + 90_000);
    vi.setSystemTime(Date.now() + 89_999);
    expect(store().tick()).toBe(false);
    vi.setSystemTime(Date.now() + 1);
    expect(store().tick()).toBe(true);
    // The recorded start is the configured length before the end, later than the real start.
    expect(appendSession).toHaveBeenCalledWith('2026-03-02', { s: Date.now() - 25 * MIN, m: 25, t: 'task-1' });
  });

  it('files a focus that crosses midnight under the new day', () => {
    at('2026-03-02T23:50:00');
    usePomodoroStore.getState().start();
    runOut();
    expect(appendSession).toHaveBeenCalledWith('2026-03-03', {
      s: new Date('2026-03-02T23:50:00').getTime(),
      m: 25,
      t: 'task-1',
    });
  });

  it('answers the remaining time of every state', () => {
    const store = usePomodoroStore.getState;
    usePomodoroStore.setState({ config: { focusMin: 30, breakMin: 5, longBreakMin: 15 } });
    expect(store().remainingMs()).toBe(30 * MIN);
    store().start();
    vi.setSystemTime(Date.now() + 31 * MIN);
    expect(store().remainingMs()).toBe(0);
  });

  it('survives a failing session write', () => {
    appendSession.mockRejectedValueOnce(new Error('disk full'));
    usePomodoroStore.getState().start();
    expect(runOut()).toBe(true);
    expect(usePomodoroStore.getState().phase).toBe('break');
  });
});
