import { weekPatternLabels } from '../../core/domain/teachingWeek';
import type { WeekPattern } from '../../core/db/types';

/** "单周" or "双周" on a class card; nothing for a class held every week. */
export function PatternBadge({ pattern }: { pattern: string | null | undefined }) {
  if (!pattern || pattern === 'all' || !(pattern in weekPatternLabels)) return null;
  return (
    <span className="shrink-0 rounded bg-white/25 px-1 text-[10px] leading-4 text-white" data-pattern-badge="">
      {weekPatternLabels[pattern as WeekPattern]}
    </span>
  );
}
