import type { IconName } from '../../screens/ui/Icon';

export interface HabitIconChoice {
  /** The value stored in the habit's `icon` field. */
  name: string;
  icon: IconName;
  label: string;
}

export const habitIcons: readonly HabitIconChoice[] = [
  { name: '', icon: 'check', label: '默认' },
  { name: 'run', icon: 'run', label: '跑步' },
  { name: 'book', icon: 'book', label: '读书' },
  { name: 'droplet', icon: 'droplet', label: '喝水' },
  { name: 'moon', icon: 'moon', label: '睡觉' },
  { name: 'pill', icon: 'pill', label: '吃药' },
  { name: 'leaf', icon: 'leaf', label: '冥想' },
  { name: 'letter', icon: 'letter', label: '背单词' },
  { name: 'dumbbell', icon: 'dumbbell', label: '健身' },
];

export const habitColors: readonly string[] = ['#14b8a6', '#0ea5e9', '#f59e0b', '#f43f5e', '#8b5cf6', '#64748b'];

/** The icon a habit is drawn with; an unknown stored name draws the check. */
export function habitIconOf(stored: string | null | undefined): IconName {
  return habitIcons.find((h) => h.name === (stored ?? ''))?.icon ?? 'check';
}
