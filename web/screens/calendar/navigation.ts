// Which view the calendar shows and how its previous and next buttons step.
import { addDays, addMonths, subMonths } from '../../core/domain/dates';
import type { CalView } from '../../core/stores/uiStore';

export type NavUnit = 'month' | 'week' | 'year' | 'none';

/** Pinned and compact windows and the mobile layout always show the month. */
export function effectiveView(calView: CalView, opts: { mobile: boolean; pinned: boolean; compact: boolean }): CalView {
  if (opts.mobile || opts.pinned || opts.compact) return 'month';
  return calView;
}

export function navUnit(view: CalView): NavUnit {
  switch (view) {
    case 'week':
      return 'week';
    case 'year':
      return 'year';
    case 'quadrant':
      return 'none';
    default:
      return 'month';
  }
}

export const NAV_LABELS: Readonly<Record<Exclude<NavUnit, 'none'>, { prev: string; next: string }>> = {
  month: { prev: '上月', next: '下月' },
  week: { prev: '上一周', next: '下一周' },
  year: { prev: '上一年', next: '下一年' },
};

/** One step back (-1) or forward (+1); month steps keep the day or take the month's last. */
export function stepDate(date: Date, unit: NavUnit, direction: 1 | -1): Date {
  switch (unit) {
    case 'week':
      return addDays(date, 7 * direction);
    case 'year':
      return direction > 0 ? addMonths(date, 12) : subMonths(date, 12);
    case 'month':
      return direction > 0 ? addMonths(date, 1) : subMonths(date, 1);
    default:
      return date;
  }
}
