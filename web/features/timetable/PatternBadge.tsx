import { entryOf } from '../../core/domain/lookup';
import { weekPatternLabels } from '../../core/domain/teachingWeek';

/** "单周" or "双周" on a class card; nothing for a class held every week. */
export function PatternBadge({ pattern }: { pattern: string | null | undefined }) {
  const label = pattern === 'all' ? undefined : entryOf(weekPatternLabels, pattern);
  if (label === undefined) return null;
  return (
    <span className="shrink-0 rounded bg-white/25 px-1 text-[10px] leading-4 text-white" data-pattern-badge="">
      {label}
    </span>
  );
}
