// While a user is logged in, a one-second ticker drives the focus timer: it ends phases
// (with a notice), keeps the ambience in step with a running focus and shows the time left
// in the window title.
import { useEffect } from 'react';
import { currentAmbience, getAmbience, getAmbienceAuto, playAmbience, stopAmbience, type AmbienceId } from '../audio/ambience';
import { usePomodoroStore, type PomodoroPhase } from '../stores/pomodoroStore';
import { notify } from './notify';

export const TITLE_TICK_MS = 1_000;

const PHASE_NAMES: Record<Exclude<PomodoroPhase, 'idle'>, string> = {
  focus: '专注',
  long: '长休息',
  break: '休息',
};

/** The notice for a phase change made by the timer itself, or null. */
export function phaseEndNotice(ended: PomodoroPhase, entered: PomodoroPhase): string | null {
  if (ended === 'focus' && entered === 'long') return '本轮专注完成（第 4 个番茄），进入长休息';
  if (ended === 'focus' && entered === 'break') return '专注完成，休息一下';
  if ((ended === 'break' || ended === 'long') && entered === 'focus') return '休息结束，开始新一轮专注';
  return null;
}

/** "MM:SS" of the time left, seconds rounded up; minutes grow past two digits when needed. */
export function formatCountdown(ms: number): string {
  const seconds = Math.max(0, Math.ceil(ms / 1000));
  const minutes = Math.floor(seconds / 60);
  return `${String(minutes).padStart(2, '0')}:${String(seconds % 60).padStart(2, '0')}`;
}

export function focusTitle(phase: Exclude<PomodoroPhase, 'idle'>, running: boolean, remainingMs: number): string {
  return `${running ? '▸' : '‖'}${formatCountdown(remainingMs)} ${PHASE_NAMES[phase]} - Merivane`;
}

/**
 * The ambience a running focus phase should have: the stored choice with automatic play on,
 * else only one picked by hand during this phase.
 */
export function wantedAmbience(): AmbienceId | '' {
  const { phase, endsAt, handAmbience } = usePomodoroStore.getState();
  if (phase !== 'focus' || endsAt === null) return '';
  return getAmbienceAuto() ? getAmbience() : handAmbience;
}

function syncAmbience(): void {
  const wanted = wantedAmbience();
  const playing = currentAmbience();
  if (wanted !== '' && wanted !== playing) playAmbience(wanted);
  else if (wanted === '' && playing !== '') stopAmbience();
}

export function useFocusTitleTicker(enabled: boolean): void {
  useEffect(() => {
    if (!enabled) return;
    const savedTitle = document.title;
    let lastPhase: PomodoroPhase = usePomodoroStore.getState().phase;

    const tick = () => {
      try {
        const store = usePomodoroStore.getState();
        const before = store.phase;
        const ended = store.tick();
        const state = usePomodoroStore.getState();
        if (ended && state.phase !== lastPhase) {
          const notice = phaseEndNotice(before, state.phase);
          if (notice !== null) void notify(notice);
        }
        syncAmbience();
        if (state.phase !== 'idle') {
          document.title = focusTitle(state.phase, state.endsAt !== null, state.remainingMs());
        } else if (lastPhase !== 'idle') {
          document.title = savedTitle;
        }
        lastPhase = state.phase;
      } catch {
        // One bad tick must not stop the timer.
      }
    };

    tick();
    const timer = setInterval(tick, TITLE_TICK_MS);
    return () => {
      clearInterval(timer);
      document.title = savedTitle;
    };
  }, [enabled]);
}
