// What a habit card shows besides its name: the streaks, this week's count and the 28-day strip.
import type { HabitRecord } from '../../core/db/types';
import { startOfWeekMonday } from '../../core/domain/dates';
import { bestStreak, currentStreak, weekCheckIns } from '../../core/domain/habits';
import { habitStrip, type StripDay } from './habitStrip';

export interface HabitFigures {
  current: number;
  best: number;
  thisWeek: number;
  strip: StripDay[];
}

const kept = new WeakMap<HabitRecord, { today: string; figures: HabitFigures }>();

/**
 * A habit's figures on `today` (the YYYY-MM-DD of now). Years of check-ins make the streaks the
 * costly part of a card. Store records are replaced on every change, never edited in place, so
 * each record's figures are counted once a day: not again each time the dialog opens, nor when
 * another card is checked in or renamed.
 */
export function habitFigures(habit: HabitRecord, today: string): HabitFigures {
  const held = kept.get(habit);
  if (held && held.today === today) return held.figures;
  const now = new Date();
  const figures = {
    current: currentStreak(habit, now),
    best: bestStreak(habit),
    thisWeek: weekCheckIns(habit, startOfWeekMonday(now)),
    strip: habitStrip(habit, now),
  };
  kept.set(habit, { today, figures });
  return figures;
}
