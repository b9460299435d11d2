// The focus timer: focus phases alternating with short breaks, a long break after every
// fourth finished focus. The store keeps only the phase and its end time; the title ticker
// calls `tick` once a second and each finished focus becomes a session in the focus history.
import { create } from 'zustand';
import type { AmbienceId } from '../audio/ambience';
import { formatYmd } from '../domain/dates';
import { useFocusStore } from './focusStore';

export interface PomodoroConfig {
  focusMin: number;
  breakMin: number;
  longBreakMin: number;
}

export type PomodoroPhase = 'idle' | 'focus' | 'break' | 'long';

export const POMODORO_CONFIG_KEY = 'calendar.pomodoro.config';
export const DEFAULT_POMODORO_CONFIG: Readonly<PomodoroConfig> = { focusMin: 25, breakMin: 5, longBreakMin: 15 };
/** Every this many finished focus phases a long break follows. */
export const ROUNDS_PER_LONG_BREAK = 4;

const MINUTE_MS = 60_000;

function fieldOf(raw: Record<string, unknown>, key: keyof PomodoroConfig): number {
  const value = raw[key];
  return typeof value === 'number' && Number.isFinite(value) && value >= 1 && value <= 120
    ? Math.round(value)
    : DEFAULT_POMODORO_CONFIG[key];
}

/** The stored configuration, field by field; anything unusable gives that field's default. */
export function readPomodoroConfig(): PomodoroConfig {
  let raw: unknown;
  try {
    const text = window.localStorage.getItem(POMODORO_CONFIG_KEY);
    raw = text === null ? null : JSON.parse(text);
  } catch {
    raw = null;
  }
  if (raw === null || typeof raw !== 'object' || Array.isArray(raw)) return { ...DEFAULT_POMODORO_CONFIG };
  const fields = raw as Record<string, unknown>;
  return {
    focusMin: fieldOf(fields, 'focusMin'),
    breakMin: fieldOf(fields, 'breakMin'),
    longBreakMin: fieldOf(fields, 'longBreakMin'),
  };
}

export interface PomodoroState {
  phase: PomodoroPhase;
  /** End of the running phase; null when idle or paused. */
  endsAt: number | null;
  /** Time left of a paused phase. */
  pausedRemaining: number | null;
  /** Focus phases finished in the current cycle of four. */
  focusRound: number;
  config: PomodoroConfig;
  taskContent: string | null;
  taskId: string | null;
  /**
   * An ambience the user picked during the current focus phase. It sounds for that phase even
   * with automatic play off; every phase change and a reset forget it.
   */
  handAmbience: AmbienceId | '';

  phaseDurationMs: (phase: PomodoroPhase) => number;
  remainingMs: () => number;
  start: () => void;
  pause: () => void;
  resume: () => void;
  skip: () => void;
  reset: () => void;
  setConfig: (partial: Partial<PomodoroConfig>) => void;
  setTaskContent: (content: string | null) => void;
  setTaskId: (id: string | null) => void;
  setHandAmbience: (id: AmbienceId | '') => void;
  /** Ends the running phase when its time is up and enters the next; true when it did. */
  tick: () => boolean;
}

export const usePomodoroStore = create<PomodoroState>()((set, get) => {
  const enter = (phase: PomodoroPhase, round: number, now: number) =>
    set({ phase, focusRound: round, endsAt: now + get().phaseDurationMs(phase), pausedRemaining: null, handAmbience: '' });

  return {
    phase: 'idle',
    endsAt: null,
    pausedRemaining: null,
    focusRound: 0,
    config: readPomodoroConfig(),
    taskContent: null,
    taskId: null,
    handAmbience: '',

    phaseDurationMs(phase) {
      const { focusMin, breakMin, longBreakMin } = get().config;
      const minutes = phase === 'break' ? breakMin : phase === 'long' ? longBreakMin : focusMin;
      return minutes * MINUTE_MS;
    },

    remainingMs() {
      const { phase, endsAt, pausedRemaining } = get();
      if (endsAt !== null) return Math.max(0, endsAt - Date.now());
      if (pausedRemaining !== null) return pausedRemaining;
      return get().phaseDurationMs(phase === 'idle' ? 'focus' : phase);
    },

    start() {
      set({ phase: 'focus', endsAt: Date.now() + get().phaseDurationMs('focus'), pausedRemaining: null, handAmbience: '' });
    },

    pause() {
      const { endsAt } = get();
      if (endsAt === null) return;
      set({ pausedRemaining: Math.max(0, endsAt - Date.now()), endsAt: null });
    },

    resume() {
      const { endsAt, pausedRemaining } = get();
      if (endsAt !== null || pausedRemaining === null) return;
      set({ endsAt: Date.now() + pausedRemaining, pausedRemaining: null });
    },

    skip() {
      const { phase, focusRound } = get();
      if (phase === 'idle') return;
      // A skipped focus is not counted, so it never brings the long break closer.
      enter(phase === 'focus' ? 'break' : 'focus', focusRound, Date.now());
    },

    reset() {
      set({ phase: 'idle', endsAt: null, pausedRemaining: null, focusRound: 0, handAmbience: '' });
    },

    setConfig(partial) {
      const config = { ...get().config, ...partial };
      try {
        window.localStorage.setItem(POMODORO_CONFIG_KEY, JSON.stringify(config));
      } catch {
        // Lasts for this page only.
      }
      set({ config });
    },

    setTaskContent: (taskContent) => set({ taskContent }),
    setTaskId: (taskId) => set({ taskId }),
    setHandAmbience: (handAmbience) => set({ handAmbience }),

    tick() {
      const { phase, endsAt, focusRound, config, taskId } = get();
      const now = Date.now();
      if (phase === 'idle' || endsAt === null || now < endsAt) return false;
      if (phase === 'focus') {
        // The configured length, not the wall-clock span: pauses make the start look later.
        const session = { s: endsAt - config.focusMin * MINUTE_MS, m: config.focusMin, t: taskId };
        try {
          useFocusStore
            .getState()
            .appendSession(formatYmd(new Date(now)), session)
            .catch(() => undefined);
        } catch {
          // The session is lost; the timer goes on.
        }
        const round = focusRound + 1;
        if (round % ROUNDS_PER_LONG_BREAK === 0) enter('long', 0, now);
        else enter('break', round, now);
      } else {
        enter('focus', focusRound, now);
      }
      return true;
    },
  };
});
