// "/stats": a read-only review of task completion, coming countdown days and focus time, drawn
// from one read of the local tasks and focus records made when the page opens.
import { useEffect, useLayoutEffect, useMemo, useRef, useState, type ReactNode } from 'react';
import { Link } from 'react-router-dom';
import { getRepository } from '../../core/db/repository';
import type { FocusRecord, TaskRecord } from '../../core/db/types';
import { addDays, formatYmd, startOfWeekMonday } from '../../core/domain/dates';
import { useAnniversaryStore } from '../../core/stores/anniversaryStore';
import { useSyncStore } from '../../core/stores/syncStore';
import { PageHeader } from '../../screens/ui/PageHeader';
import { Skeleton } from '../../screens/month/Skeleton';
import { CardShadow, cardNoShadow } from '../../screens/ui/CardShadow';
import { EmptyState } from '../../screens/ui/EmptyState';
import { Icon } from '../../screens/ui/Icon';
import { heatLevelClasses } from '../../screens/year/heat';
import { barHeight, percentText } from './percent';
import {
  completionHeatmap,
  dailySeries,
  focusHeatmap,
  focusMinutesOn,
  focusSessionsOn,
  lastMonthCompletionRate,
  monthCompletionRate,
  shortDateLabel,
  upcomingHits,
  weekCompletionRate,
  weeklyFocusTotals,
  type HeatCell,
} from './statsSeries';

const subtitle = '任务完成与纪念日回顾。';
/** Coming countdown days listed. */
const shownHits = 8;

function readAll<T>(read: () => Promise<T[]>): Promise<T[]> {
  return read().catch(() => []);
}

export function StatsPage() {
  const [tasks, setTasks] = useState<TaskRecord[] | null>(null);
  const [focus, setFocus] = useState<FocusRecord[] | null>(null);
  const anniversaries = useAnniversaryStore((s) => s.anniversaries);
  const neverPulled = useSyncStore((s) => s.lastSyncAt === 0);
  const [today] = useState(() => new Date());

  // The reads start as the page's first frame is committed: the route changes in a transition,
  // whose passive effects run a task later, and the database works on the read (off this
  // thread) while the page is laid out and drawn.
  useLayoutEffect(() => {
    let current = true;
    const repo = getRepository();
    // The few focus records first: their card need not wait behind ten thousand tasks.
    void readAll(() => repo.allFocusSessions()).then((list) => current && setFocus(list));
    void readAll(() => repo.allTasks()).then((list) => current && setTasks(list));
    return () => {
      current = false;
    };
  }, []);
  useEffect(() => {
    useAnniversaryStore.getState().fetchAll().catch(() => undefined);
  }, []);

  const taskSeries = useMemo(() => {
    if (tasks === null) return null;
    return {
      heat: completionHeatmap(tasks, today),
      week: weekCompletionRate(tasks, today),
      month: monthCompletionRate(tasks, today),
      lastMonth: lastMonthCompletionRate(tasks, today),
      daily: dailySeries(tasks, today),
    };
  }, [tasks, today]);
  const hits = useMemo(() => upcomingHits(anniversaries, today, 90, shownHits), [anniversaries, today]);
  const focusSeries = useMemo(() => {
    if (focus === null) return null;
    const todayKey = formatYmd(today);
    const monday = startOfWeekMonday(today);
    let weekMinutes = 0;
    for (let i = 0; i < 7; i++) weekMinutes += focusMinutesOn(focus, formatYmd(addDays(monday, i)));
    return {
      todayMinutes: focusMinutesOn(focus, todayKey),
      todaySessions: focusSessionsOn(focus, todayKey),
      weekMinutes,
      heat: focusHeatmap(focus, today),
      weekly: weeklyFocusTotals(focus, today),
    };
  }, [focus, today]);
  const tasksShown = taskSeries !== null && !neverPulled ? taskSeries : null;

  return (
    <div className="min-h-dvh bg-canvas" data-screen="stats">
      <PageHeader
        title={
          <>
            <Icon name="chart" className="text-brand-600" />
            统计
          </>
        }
        subtitle={subtitle}
      />
      <div className="mx-auto max-w-5xl px-3 py-4 sm:px-4 lg:py-8">
        <div className="mb-6 hidden items-end justify-between gap-4 lg:flex">
          <div>
            <h1 className="flex items-center gap-2 text-xl font-semibold text-slate-800">
              <Icon name="chart" className="text-brand-600" />
              统计
            </h1>
            <p className="mt-1 text-sm text-slate-500">{subtitle}</p>
          </div>
          <Link to="/" className="btn btn-secondary min-h-9 px-3">
            <Icon name="arrowLeft" size={16} /> 返回日历
          </Link>
        </div>

        <div className="grid grid-cols-1 gap-4 md:grid-cols-2">
          <Card title="过去一年的完成热力" hint="每格一天，颜色越深完成越多。" wide>
            {tasksShown ? (
              <HeatMap weeks={tasksShown.heat} attribute="data-heat-cell" tip={(c) => `${shortDateLabel(c.date)} · 完成 ${c.count} 项`} />
            ) : (
              <Skeleton className="h-28 w-full" />
            )}
          </Card>

          <Card title="完成率" hint="完成数 ÷ 截至今天应完成数。">
            {tasksShown ? (
              <div className="grid grid-cols-2 gap-3">
                <Figure value={percentText(tasksShown.week.rate)} caption={`本周 ${tasksShown.week.done}/${tasksShown.week.total}`} />
                <Figure
                  value={percentText(tasksShown.month.rate)}
                  caption={
                    <>
                      本月 {tasksShown.month.done}/{tasksShown.month.total}
                      <MonthNote month={tasksShown.month.rate} lastMonth={tasksShown.lastMonth.rate} />
                    </>
                  }
                />
              </div>
            ) : (
              <Skeleton className="h-20 w-full" />
            )}
          </Card>

          <Card title="创建 vs 完成" hint="近 30 天，灰=创建、青=完成。">
            {tasksShown ? <CreatedCompleted days={tasksShown.daily} /> : <Skeleton className="h-28 w-full" />}
          </Card>

          <Card title="即将到来的纪念日" hint="未来 90 天内会命中的倒数日。" wide>
            {hits.length === 0 ? (
              <EmptyState icon="list" title="未来 90 天没有纪念日" hint="去日历页新建一个倒数日吧。" className="py-6" />
            ) : (
              <ul className="divide-y divide-slate-100" data-upcoming-hits="">
                {hits.map((hit, i) => (
                  <li key={`${hit.date}-${hit.title}-${i}`} className="flex items-center gap-2 py-2 text-sm">
                    <span className="size-2 shrink-0 rounded-full" style={{ backgroundColor: hit.color }} />
                    <span className="min-w-0 flex-1 truncate text-slate-800">{hit.title}</span>
                    <span className="shrink-0 text-xs text-slate-500 nums">{shortDateLabel(hit.date)}</span>
                    <span className="shrink-0 text-xs font-medium" style={{ color: hit.color }}>
                      {hit.text}
                    </span>
                  </li>
                ))}
              </ul>
            )}
          </Card>

          <Card
            title={
              <>
                <Icon name="timer" size={16} className="text-brand-600" /> 专注报表
              </>
            }
            hint="番茄钟专注记录（多端同步）。"
            wide
          >
            <div className="grid grid-cols-2 gap-3">
              <Figure
                value={focusSeries ? String(focusSeries.todayMinutes) : '—'}
                caption={`今日专注 ${focusSeries?.todaySessions ?? 0} 个番茄`}
              />
              <Figure value={focusSeries ? String(focusSeries.weekMinutes) : '—'} caption="本周专注分钟" />
            </div>
            {focusSeries ? (
              <div className="mt-4 space-y-4">
                <HeatMap
                  weeks={focusSeries.heat}
                  attribute="data-focus-heat-cell"
                  tip={(c) => `${shortDateLabel(c.date)} · 专注 ${c.count} 分钟`}
                />
                <FocusTrend weeks={focusSeries.weekly} />
              </div>
            ) : null}
          </Card>
        </div>
      </div>
    </div>
  );
}

function Card({ title, hint, wide, children }: { title: ReactNode; hint: string; wide?: boolean; children: ReactNode }) {
  return (
    <div className={`relative min-w-0 ${wide ? 'md:col-span-2' : ''}`}>
      <CardShadow beneath />
      <section className="card relative h-full p-4" style={cardNoShadow}>
        <h2 className="flex items-center gap-1.5 text-sm font-semibold text-slate-800">{title}</h2>
        <p className="mt-0.5 mb-3 text-xs text-slate-400">{hint}</p>
        {children}
      </section>
    </div>
  );
}

function Figure({ value, caption }: { value: string; caption: ReactNode }) {
  return (
    <div>
      <div className="text-3xl font-bold text-slate-800 nums">{value}</div>
      <div className="mt-1 text-xs text-slate-500">{caption}</div>
    </div>
  );
}

/** This month against the last: always last month's figure, up in brand colour, down in red. */
function MonthNote({ month, lastMonth }: { month: number | null; lastMonth: number | null }) {
  if (month === null || lastMonth === null) return null;
  const up = month >= lastMonth;
  return (
    <span className={`ml-1 ${up ? 'text-brand-600' : 'text-red-500'}`} data-month-note="">
      {up ? '↑ ' : '↓ '}
      {percentText(lastMonth)}
    </span>
  );
}

function HeatMap({ weeks, attribute, tip }: { weeks: HeatCell[][]; attribute: string; tip: (cell: HeatCell) => string }) {
  // A narrow card opens on the current week, at the right end, rather than a year ago.
  const scroller = useRef<HTMLDivElement>(null);
  useLayoutEffect(() => {
    const box = scroller.current;
    if (!box) return;
    const toEnd = () => {
      box.scrollLeft = box.scrollWidth;
    };
    toEnd();
    // Also when the card narrows later (a window turned or resized).
    if (typeof ResizeObserver === 'undefined') return;
    const observer = new ResizeObserver(toEnd);
    observer.observe(box);
    return () => observer.disconnect();
  }, [weeks]);
  return (
    <div>
      <div ref={scroller} className="overflow-x-auto pb-1">
        <div className="flex w-max gap-[3px]">
          {weeks.map((week) => (
            <div key={week[0].date} className="flex flex-col gap-[3px]">
              {week.map((cell) => (
                <div
                  key={cell.date}
                  className={`size-[11px] rounded-sm ${heatLevelClasses[cell.level]}`}
                  title={tip(cell)}
                  {...{ [attribute]: cell.date }}
                />
              ))}
            </div>
          ))}
        </div>
      </div>
      <div className="mt-2 flex items-center justify-end gap-1 text-[10px] text-slate-400">
        少
        {heatLevelClasses.map((cls) => (
          <span key={cls} className={`size-[11px] rounded-sm ${cls}`} />
        ))}
        多
      </div>
    </div>
  );
}

function CreatedCompleted({ days }: { days: { date: string; created: number; completed: number }[] }) {
  const scale = Math.max(1, ...days.map((d) => Math.max(d.created, d.completed)));
  return (
    <div>
      <div className="flex h-28 items-end gap-0.5">
        {days.map((d) => (
          <div
            key={d.date}
            className="flex h-full flex-1 flex-col justify-end"
            data-created-completed={d.date}
            title={`${shortDateLabel(d.date)} · 创建 ${d.created} / 完成 ${d.completed}`}
          >
            <div className="rounded-t-sm bg-slate-300" style={{ height: barHeight(d.created, scale) }} />
            <div className="bg-brand-500" style={{ height: barHeight(d.completed, scale) }} />
          </div>
        ))}
      </div>
      <div className="mt-1 flex justify-between text-[10px] text-slate-400">
        <span>{shortDateLabel(days[0].date)}</span>
        <span>今天</span>
      </div>
    </div>
  );
}

function FocusTrend({ weeks }: { weeks: { weekStart: string; minutes: number; count: number }[] }) {
  const scale = Math.max(1, ...weeks.map((w) => w.minutes));
  return (
    <div>
      <div className="flex h-24 items-end gap-1">
        {weeks.map((w) => (
          <div
            key={w.weekStart}
            className="flex h-full flex-1 flex-col justify-end"
            data-focus-trend={w.weekStart}
            title={`${w.weekStart} 起 · 专注 ${w.minutes} 分钟 / ${w.count} 番茄`}
          >
            <div className="rounded-t-sm bg-brand-500" style={{ height: barHeight(w.minutes, scale) }} />
            <div className="bg-slate-300" style={{ height: barHeight(w.count, scale) }} />
          </div>
        ))}
      </div>
      <div className="mt-1 flex justify-between text-[10px] text-slate-400">
        <span>{shortDateLabel(weeks[0].weekStart)}</span>
        <span>本周</span>
      </div>
    </div>
  );
}
