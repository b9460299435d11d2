import { HABIT_ICON_NAMES, type HabitIconName } from '../../core/domain/habits';
import type { IconName } from '../../screens/ui/Icon';

export interface HabitIconChoice {
  /** The value stored in the habit's `icon` field. */
  name: HabitIconName;
  icon: IconName;
  label: string;
}

const looks: Readonly<Record<HabitIconName, { icon: IconName; label: string }>> = {
  '': { icon: 'check', label: '默认' },
  run: { icon: 'run', label: '跑步' },
  book: { icon: 'book', label: '读书' },
  droplet: { icon: 'droplet', label: '喝水' },
  moon: { icon: 'moon', label: '睡觉' },
  pill: { icon: 'pill', label: '吃药' },
  leaf: { icon: 'leaf', label: '冥想' },
  letter: { icon: 'letter', label: '背单词' },
  dumbbell: { icon: 'dumbbell', label: '健身' },
};

export const habitIcons: readonly HabitIconChoice[] = HABIT_ICON_NAMES.map((name) => ({ name, ...looks[name] }));

export const habitColors: readonly string[] = ['#14b8a6', '#0ea5e9', '#f59e0b', '#f43f5e', '#8b5cf6', '#64748b'];

/** The icon a habit is drawn with; an unknown stored name draws the check. */
export function habitIconOf(stored: string | null | undefined): IconName {
  return habitIcons.find((h) => h.name === (stored ?? ''))?.icon ?? 'check';
}
