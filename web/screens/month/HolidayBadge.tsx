import type { HolidayMark } from '../../core/domain/holidays';

export interface HolidayBadgeProps {
  holiday: HolidayMark;
  className?: string;
  title?: string;
}

/** "休" on an official rest day, "班" on a make-up working day. */
export function HolidayBadge({ holiday, className = '', title }: HolidayBadgeProps) {
  const rest = holiday.kind === 'rest';
  return (
    <span
      className={`inline-flex shrink-0 items-center justify-center rounded px-1 text-[10px] leading-4 font-medium text-white ${
        rest ? 'bg-brand-600' : 'bg-amber-500'
      } ${className}`}
      title={title}
      data-holiday={holiday.kind}
    >
      {rest ? '休' : '班'}
    </span>
  );
}
