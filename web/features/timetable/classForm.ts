// The class editor's working copy of a class, the small tables the timetable shares,
// and the test for a slot that is already taken.
import type { ClassRecord, WeekPattern } from '../../core/db/types';
import type { ClassDraft } from '../../core/stores/classStore';
import { weekPatternsOverlap } from '../../core/domain/teachingWeek';
import { ALL_WORKSPACES } from '../../core/stores/workspaceStore';
import type { PeriodTemplate } from './periods';

export interface ClassForm {
  id: string;
  name: string;
  weekday: number;
  period: number;
  startTime: string;
  endTime: string;
  location: string;
  teacher: string;
  color: string;
  weekPattern: WeekPattern;
  /** "" for the main workspace. */
  subAccountId: string;
}

export const classWeekdayLabels = ['周一', '周二', '周三', '周四', '周五', '周六', '周日'] as const;
export const weekPatterns: readonly WeekPattern[] = ['all', 'odd', 'even'];
export const classColors = ['#0d9488', '#4f46e5', '#be123c', '#b45309', '#7e22ce'] as const;

/** A new class on Monday in the first period, in the shown workspace (the main one under "all"). */
export function newClassForm(periods: readonly PeriodTemplate[], currentSubId: string): ClassForm {
  const first = periods[0];
  return {
    id: '',
    name: '',
    weekday: 1,
    period: 1,
    startTime: first?.start ?? '',
    endTime: first?.end ?? '',
    location: '',
    teacher: '',
    color: classColors[0],
    weekPattern: 'all',
    subAccountId: currentSubId === ALL_WORKSPACES ? '' : currentSubId,
  };
}

export function classToForm(c: ClassRecord): ClassForm {
  return {
    id: c.id,
    name: c.name,
    weekday: c.weekday,
    period: c.period,
    startTime: c.start_time,
    endTime: c.end_time,
    location: c.location ?? '',
    teacher: c.teacher ?? '',
    color: c.color,
    weekPattern: (c.week_pattern || 'all') as WeekPattern,
    subAccountId: c.sub_account_id ?? '',
  };
}

export function formToClassFields(form: ClassForm): ClassDraft {
  return {
    name: form.name.trim(),
    weekday: form.weekday,
    period: form.period,
    start_time: form.startTime,
    end_time: form.endTime,
    location: form.location,
    teacher: form.teacher,
    color: form.color,
    week_pattern: form.weekPattern,
    sub_account_id: form.subAccountId === '' ? null : form.subAccountId,
  };
}

/**
 * The first other class, in any workspace, in the form's weekday and period whose week
 * pattern can meet the form's. Times do not matter: the slot is the period.
 */
export function findSlotClash(classes: readonly ClassRecord[], form: ClassForm): ClassRecord | undefined {
  return classes.find(
    (c) =>
      c.id !== form.id &&
      c.period === form.period &&
      c.weekday === form.weekday &&
      weekPatternsOverlap(c.week_pattern ?? 'all', form.weekPattern),
  );
}
