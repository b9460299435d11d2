import type { HabitRecord } from '../../core/db/types';
import { addDays, formatYmd, startOfWeekMonday } from '../../core/domain/dates';
import { isCheckedIn } from '../../core/domain/habits';

export interface StripDay {
  ymd: string;
  checked: boolean;
}

/** 28 days: the three Monday-weeks before this one and the whole current week, future days too. */
export function habitStrip(habit: Pick<HabitRecord, 'records'>, now: Date): StripDay[] {
  const start = addDays(startOfWeekMonday(now), -21);
  return Array.from({ length: 28 }, (_, i) => {
    const ymd = formatYmd(addDays(start, i));
    return { ymd, checked: isCheckedIn(habit, ymd) };
  });
}
