import type { ReactNode } from 'react';
import { getDayLabel, getLunarDayInfo, lunarDayText } from '../../core/domain/almanac';
import { colorWithAlpha } from '../month/cellStyle';
import { Icon } from './Icon';

export interface AgendaSectionProps {
  title: string;
  count: number;
  children?: ReactNode;
}

/** A block of the mobile agenda: a small heading with its count, then the content. */
export function AgendaSection({ title, count, children }: AgendaSectionProps) {
  return (
    <section className="mb-4">
      <h3 className="mb-1.5 flex items-center gap-1.5 px-1 text-xs font-medium text-slate-500">
        {title}
        <span className="nums text-slate-400">{count}</span>
      </h3>
      {children}
    </section>
  );
}

/** The text under a day of the agenda's week strip: its label, else the lunar day when asked for. */
export function agendaDayLabel(day: Date, showLunar: boolean): string {
  const info = getLunarDayInfo(day);
  const label = getDayLabel(info, { fuOnlyFirst: true, date: day }).text;
  if (label) return label;
  return showLunar ? lunarDayText(info) : '';
}

/** "#rrggbb" with an alpha as rgba(); anything else falls back to the brand teal. */
export function tintColor(color: unknown, alpha: number): string {
  return colorWithAlpha(color, alpha, '13, 148, 136');
}

export interface AddTodayButtonProps {
  onClick: () => void;
}

/** The floating add button of the mobile layout, above the bottom navigation bar. */
export function AddTodayButton({ onClick }: AddTodayButtonProps) {
  return (
    <button
      type="button"
      aria-label="添加今日任务"
      onClick={onClick}
      className="fixed right-4 bottom-[calc(3.5rem+env(safe-area-inset-bottom)+0.75rem)] z-30 flex size-14 items-center justify-center rounded-full bg-brand-600 text-white shadow-pop transition-transform active:scale-95 lg:hidden"
    >
      <Icon name="plus" size={26} strokeWidth={2.4} />
    </button>
  );
}
