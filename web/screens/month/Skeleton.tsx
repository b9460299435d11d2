import type { CSSProperties } from 'react';

export interface SkeletonProps {
  className?: string;
  style?: CSSProperties;
}

/** One pulsing placeholder block; invisible to assistive technology. */
export function Skeleton({ className = '', style }: SkeletonProps) {
  return <div aria-hidden="true" className={`animate-pulse rounded-md bg-slate-200/80 ${className}`} style={style} />;
}

const CELLS = Array.from({ length: 42 }, (_, i) => i);
const HEADS = Array.from({ length: 7 }, (_, i) => i);

/** The grid's frame with a fixed six-week placeholder, shown until the first sync has completed. */
export function MonthGridSkeleton() {
  return (
    <div className="card flex h-full min-h-0 flex-col overflow-hidden" data-calendar-grid="" data-skeleton="">
      <div className="grid shrink-0 grid-cols-7 border-b border-slate-200 bg-slate-50/70">
        {HEADS.map((i) => (
          <div key={i} className="flex justify-center py-2">
            <Skeleton className="h-3 w-4" />
          </div>
        ))}
      </div>
      <div className="grid min-h-0 flex-1 grid-cols-7 grid-rows-6">
        {CELLS.map((i) => (
          <div key={i} className="flex flex-col gap-1.5 border-r border-b border-slate-100 p-1.5">
            <Skeleton className="size-6 rounded-full" />
            <Skeleton className="h-2.5" style={{ width: '78%' }} />
            <Skeleton className="h-2.5" style={{ width: '52%' }} />
          </div>
        ))}
      </div>
    </div>
  );
}
