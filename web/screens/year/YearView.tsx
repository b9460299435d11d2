// The calendar's year view: twelve small heat maps of the tasks completed per day.
import { memo, useMemo } from 'react';
import { formatYmd } from '../../core/domain/dates';
import { useTaskSnapshot } from '../../core/hooks/useTaskSnapshot';
import { inWorkspace, useWorkspaceStore } from '../../core/stores/workspaceStore';
import { heatLevelClasses, yearHeatMonths } from './heat';

export interface YearViewProps {
  /** Any day of the year to show. */
  month: Date;
  onJumpMonth: (first: Date) => void;
}

function YearViewImpl({ month, onJumpMonth }: YearViewProps) {
  const year = month.getFullYear();
  const all = useTaskSnapshot();
  const currentId = useWorkspaceStore((s) => s.currentId);
  const tasks = useMemo(() => all.filter((t) => inWorkspace(t, currentId)), [all, currentId]);
  const months = useMemo(() => yearHeatMonths(tasks, year), [tasks, year]);
  const totals = useMemo(
    () => months.map((m) => m.cells.flat().reduce((sum, d) => sum + (d?.count ?? 0), 0)),
    [months],
  );
  const yearTotal = totals.reduce((a, b) => a + b, 0);
  const now = new Date();
  const today = formatYmd(now);

  return (
    <div className="card fade-up flex h-full min-h-0 flex-col overflow-hidden" data-year-grid="">
      <div className="flex shrink-0 items-center justify-between border-b border-slate-200 bg-slate-50/70 px-4 py-2">
        <span className="text-lg font-bold text-slate-800 nums">{year} 年</span>
        <span className="text-sm text-slate-500">
          全年完成 <span className="font-medium text-slate-600 nums" data-year-total="">{yearTotal}</span>{' '}
          <span className="text-xs text-slate-400">项</span>
        </span>
      </div>
      {/* Wide, the three rows share the card's height, so no empty band stays below them. */}
      <div className="grid min-h-0 flex-1 grid-cols-2 content-start gap-3 overflow-y-auto p-3 sm:grid-cols-3 lg:grid-cols-4 lg:grid-rows-[repeat(3,minmax(min-content,1fr))] lg:content-stretch">
        {months.map(({ start, cells }, i) => {
          const m = i + 1;
          const current = year === now.getFullYear() && i === now.getMonth();
          return (
            <button
              key={m}
              type="button"
              className="flex flex-col items-start gap-1.5 rounded-xl border border-slate-100 bg-white p-2.5 text-left transition-colors hover:border-brand-200 hover:bg-brand-50/40"
              title={`跳到 ${year} 年 ${m} 月`}
              data-year-month={m}
              onClick={() => onJumpMonth(start)}
            >
              <span className="flex w-full items-baseline justify-between">
                <span className={`text-sm font-medium ${current ? 'text-brand-700' : 'text-slate-600'}`}>{m} 月</span>
                <span className="text-[11px] text-slate-400 nums" data-month-total="">
                  {totals[i]}
                </span>
              </span>
              <span className="flex w-full flex-1 flex-col items-center justify-center gap-0.5">
                {cells.map((row, r) => (
                  <span key={r} className="flex gap-0.5">
                    {row.map((d, c) =>
                      d ? (
                        <span
                          key={c}
                          className={`size-[9px] rounded-[2px] ${heatLevelClasses[d.level]} ${
                            d.date === today ? 'ring-1 ring-brand-600' : ''
                          }`}
                          title={`${d.date} · 完成 ${d.count} 项`}
                          data-heat-day={d.date}
                          data-level={d.level}
                        />
                      ) : (
                        <span key={c} className="size-[9px]" />
                      ),
                    )}
                  </span>
                ))}
              </span>
            </button>
          );
        })}
      </div>
    </div>
  );
}

export const YearView = memo(YearViewImpl);
