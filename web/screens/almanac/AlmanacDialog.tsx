// The daily almanac (黄历): one day at a time, stepped with the arrows or typed in.
import { useState, type ChangeEvent, type FocusEvent } from 'react';
import { getDayLabel, getLunarDayInfo } from '../../core/domain/almanac';
import { addDays, startOfLocalDay } from '../../core/domain/dates';
import { Icon } from '../ui/Icon';
import { useIsMobile } from '../ui/useIsMobile';
import { AlmanacList } from './AlmanacList';
import { digitsOnly, enteredDay } from './dateEntry';

export interface AlmanacDialogProps {
  /** The day shown when it opens. */
  initial: Date;
  /** Without it there is no backdrop and no close button. */
  onClose?: () => void;
}

interface Entry {
  year: string;
  month: string;
  day: string;
}

const entryOf = (d: Date): Entry => ({ year: String(d.getFullYear()), month: String(d.getMonth() + 1), day: String(d.getDate()) });

const sameDay = (a: Date, b: Date) =>
  a.getFullYear() === b.getFullYear() && a.getMonth() === b.getMonth() && a.getDate() === b.getDate();

const fieldClass =
  'rounded-md border border-slate-300 px-1 py-1 text-center text-xs text-slate-700 outline-none focus:border-brand-500 focus:ring-2 focus:ring-brand-100';
const stepClass = 'flex min-h-11 min-w-11 items-center justify-center rounded-md text-sm text-slate-500 hover:bg-slate-100 sm:min-h-0 sm:min-w-0 sm:px-2 sm:py-1';
const chipClass = 'rounded px-2 py-0.5 text-xs';

const selectAll = (e: FocusEvent<HTMLInputElement>) => e.currentTarget.select();

export function AlmanacDialog({ initial, onClose }: AlmanacDialogProps) {
  const narrow = useIsMobile();
  const [shown, setShown] = useState(() => startOfLocalDay(initial));
  const [entry, setEntry] = useState<Entry>(() => entryOf(startOfLocalDay(initial)));

  const show = (day: Date) => {
    setShown(day);
    setEntry(entryOf(day));
  };

  const onField = (key: keyof Entry, max: number) => (e: ChangeEvent<HTMLInputElement>) => {
    const next = { ...entry, [key]: digitsOnly(e.target.value, max) };
    const day = enteredDay(next.year, next.month, next.day);
    if (day) show(day);
    else setEntry(next);
  };

  const info = getLunarDayInfo(shown);
  const badge = getDayLabel(info).text;
  const labels = [...info.solarFestivals, ...info.lunarFestivals, info.memorial, info.jieQi, info.fu].filter((l) => l !== '');
  const more = labels.filter((l) => l !== badge);
  const isToday = sameDay(shown, new Date());

  const panelClass = narrow
    ? 'fixed inset-x-0 bottom-0 z-40 flex max-h-[82dvh] flex-col rounded-t-2xl border-t border-slate-200 bg-white shadow-pop'
    : 'flex min-h-96 w-72 shrink-0 flex-col rounded-xl border border-slate-200 bg-white shadow-sm';

  return (
    <>
      {narrow && onClose ? (
        <div className="overlay-in fixed inset-0 z-30 bg-slate-900/40 dark:bg-slate-900/75" onClick={onClose} data-almanac-backdrop="" />
      ) : null}
      <section className={panelClass} aria-label="黄历" data-almanac="">
        {narrow ? (
          <div className="relative flex shrink-0 justify-center pt-2">
            <span className="h-1.5 w-10 rounded-full bg-slate-300" aria-hidden="true" />
            {onClose ? (
              <button type="button" className="btn-icon absolute top-1 right-2" aria-label="关闭黄历" onClick={onClose}>
                <Icon name="close" size={16} />
              </button>
            ) : null}
          </div>
        ) : null}
        <div className="shrink-0 border-b border-slate-200 px-3 py-2">
          <div className="flex items-center justify-center gap-1 text-xs text-slate-600">
            <button type="button" className={stepClass} aria-label="上一天" onClick={() => show(addDays(shown, -1))}>
              ‹
            </button>
            <input className={`${fieldClass} w-14`} inputMode="numeric" placeholder="年" aria-label="年" value={entry.year} onFocus={selectAll} onChange={onField('year', 4)} />
            年
            <input className={`${fieldClass} w-10`} inputMode="numeric" placeholder="月" aria-label="月" value={entry.month} onFocus={selectAll} onChange={onField('month', 2)} />
            月
            <input className={`${fieldClass} w-10`} inputMode="numeric" placeholder="日" aria-label="日" value={entry.day} onFocus={selectAll} onChange={onField('day', 2)} />
            日
            <button type="button" className={stepClass} aria-label="下一天" onClick={() => show(addDays(shown, 1))}>
              ›
            </button>
          </div>
          <p className="mt-1 text-center text-xs text-slate-400" data-almanac-date="">
            {shown.getFullYear()}年{shown.getMonth() + 1}月{shown.getDate()}日 · 农历 {info.lunarMonth}月{info.lunarDay} · {info.ganzhiMonth}月{info.ganzhiDay}日
          </p>
        </div>
        <div className="flex min-h-0 flex-1 flex-col gap-3 overflow-y-auto px-3 py-4">
          <div className="flex flex-wrap gap-1.5" data-almanac-badges="">
            <span className={`${chipClass} bg-slate-100 text-slate-600`}>{info.ganzhiYear}年</span>
            {badge ? <span className={`${chipClass} bg-red-50 font-medium text-red-500`}>{badge}</span> : null}
            {isToday ? <span className={`${chipClass} bg-brand-50 text-brand-500`}>今天</span> : null}
          </div>
          {more.length > 0 ? (
            <div className="flex flex-wrap gap-1.5" data-almanac-labels="">
              {more.map((l) => (
                <span key={l} className={`${chipClass} bg-teal-50 text-teal-600`}>
                  {l}
                </span>
              ))}
            </div>
          ) : null}
          <AlmanacList title="宜" tone="text-emerald-600" items={info.yi} />
          <AlmanacList title="忌" tone="text-rose-500" items={info.ji} />
          <div className="border-t border-slate-100 pt-2 text-xs text-slate-400">冲：{info.chong}</div>
          <div className="flex justify-center">
            <button
              type="button"
              className="min-h-11 rounded-lg border border-slate-200 px-3 py-1.5 text-xs text-slate-600 hover:bg-slate-50 sm:min-h-0"
              onClick={() => show(startOfLocalDay(new Date()))}
            >
              回到今天
            </button>
          </div>
        </div>
      </section>
    </>
  );
}
