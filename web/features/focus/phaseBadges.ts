import type { PomodoroPhase } from '../../core/stores/pomodoroStore';

export interface PhaseBadge {
  label: string;
  cls: string;
}

export const phaseBadges: Record<PomodoroPhase, PhaseBadge> = {
  idle: { label: '准备专注', cls: 'bg-slate-100 text-slate-600' },
  focus: { label: '专注中', cls: 'bg-brand-600 text-white' },
  break: { label: '小憩', cls: 'bg-sky-500 text-white' },
  long: { label: '长休息', cls: 'bg-violet-500 text-white' },
};

/** How many of the cycle's four dots are lit: all four in the long break. */
export function litDots(phase: PomodoroPhase, focusRound: number): number {
  return phase === 'long' ? 4 : focusRound % 4;
}

/**
 * The round the dot row names: the focus under way (or about to start) counts as the next
 * round, a break belongs to the round just finished, the long break to the fourth.
 */
export function cycleRound(phase: PomodoroPhase, focusRound: number): number {
  if (phase === 'long') return 4;
  const finished = focusRound % 4;
  return phase === 'break' ? Math.max(1, finished) : finished + 1;
}
