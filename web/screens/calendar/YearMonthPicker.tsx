// The page's month title, which opens a panel for choosing a year and month.
import { useEffect, useRef, useState, type ReactNode } from 'react';
import { digitsOnly, isEntryYear } from '../almanac/dateEntry';
import { Icon } from '../ui/Icon';
import { Sheet } from '../ui/Sheet';
import { useIsMobile } from '../ui/useIsMobile';

export interface YearMonthPickerProps {
  value: Date;
  /** Called with the first day (local midnight) of the chosen month. */
  onChange: (first: Date) => void;
}

export const MONTH_NAMES = ['一月', '二月', '三月', '四月', '五月', '六月', '七月', '八月', '九月', '十月', '十一月', '十二月'] as const;

const LABEL_CLASS = 'flex items-center gap-1 rounded-lg px-1.5 py-0.5 text-xl font-bold tracking-tight whitespace-nowrap nums';

export function YearMonthPicker({ value, onChange }: YearMonthPickerProps) {
  const narrow = useIsMobile();
  const [open, setOpen] = useState(false);
  const [year, setYear] = useState(value.getFullYear());
  const [yearText, setYearText] = useState(String(value.getFullYear()));
  const boxRef = useRef<HTMLDivElement>(null);
  const valueYear = value.getFullYear();
  const valueMonth = value.getMonth();

  const browse = (y: number) => {
    setYear(y);
    setYearText(String(y));
  };

  // Opening, and a new page date while open, start again from the page's year.
  useEffect(() => {
    if (open) browse(valueYear);
  }, [open, valueYear, valueMonth]);

  // The popover closes on a press anywhere outside the trigger and itself.
  useEffect(() => {
    if (!open || narrow) return;
    const onDown = (e: MouseEvent) => {
      if (boxRef.current && !boxRef.current.contains(e.target as Node)) setOpen(false);
    };
    document.addEventListener('mousedown', onDown);
    return () => document.removeEventListener('mousedown', onDown);
  }, [open, narrow]);

  const choose = (y: number, m: number) => {
    onChange(new Date(y, m, 1));
    setOpen(false);
  };

  const onYearText = (text: string) => {
    const digits = digitsOnly(text, 4);
    setYearText(digits);
    if (digits.length === 4 && isEntryYear(Number(digits))) setYear(Number(digits));
  };

  const content: ReactNode = (
    <div className="flex flex-col gap-3" data-month-picker="">
      <div className="flex items-center justify-center gap-2">
        <button type="button" className="btn-icon" aria-label="上一年" onClick={() => browse(year - 1)}>
          <Icon name="chevronLeft" size={16} />
        </button>
        <input
          className="w-16 rounded-md border border-slate-300 px-1 py-1 text-center text-sm font-semibold text-slate-700 outline-none nums focus:border-brand-500"
          inputMode="numeric"
          aria-label="年份"
          value={yearText}
          onFocus={(e) => e.currentTarget.select()}
          onChange={(e) => onYearText(e.target.value)}
        />
        <span className="text-sm text-slate-600">年</span>
        <button type="button" className="btn-icon" aria-label="下一年" onClick={() => browse(year + 1)}>
          <Icon name="chevronRight" size={16} />
        </button>
      </div>
      <div className="grid grid-cols-3 gap-1">
        {MONTH_NAMES.map((name, m) => {
          const marked = year === valueYear && m === valueMonth;
          return (
            <button
              key={name}
              type="button"
              aria-pressed={marked}
              className={`rounded-lg py-2.5 text-sm transition-colors ${
                marked ? 'bg-brand-600 font-medium text-white' : 'text-slate-600 hover:bg-brand-50 hover:text-brand-700'
              }`}
              onClick={() => choose(year, m)}
            >
              {name}
            </button>
          );
        })}
      </div>
      <div className="flex justify-center border-t border-slate-100 pt-2">
        <button
          type="button"
          className="btn btn-secondary px-3 py-1 text-xs"
          onClick={() => {
            const now = new Date();
            choose(now.getFullYear(), now.getMonth());
          }}
        >
          回到今天
        </button>
      </div>
    </div>
  );

  return (
    <div className="relative grid justify-items-start" ref={boxRef}>
      {/* The year's widest label, unseen (a two-digit month; the digits are all one width), sets
          the box's width, so the buttons after the box keep their place from month to month.
          Its text comes from the attribute, so the page's text holds the shown label alone; the
          empty span stands in for the chevron. */}
      <span
        className={`${LABEL_CLASS} invisible col-start-1 row-start-1 after:content-[attr(data-widest)]`}
        data-widest={`${valueYear} 年 12 月`}
        aria-hidden="true"
      >
        <span className="order-last size-4" />
      </span>
      <button
        type="button"
        className={`${LABEL_CLASS} col-start-1 row-start-1 text-slate-800 hover:bg-slate-200/60`}
        title="选择月份"
        aria-expanded={open}
        data-month-label=""
        onClick={() => setOpen((o) => !o)}
      >
        {valueYear} 年 {valueMonth + 1} 月
        <Icon
          name="chevronDown"
          size={16}
          strokeWidth={2}
          className={`text-slate-400 transition-transform duration-200 ${open ? 'rotate-180' : ''}`}
        />
      </button>
      {open && narrow ? (
        <Sheet title="选择月份" onClose={() => setOpen(false)} className="p-4">
          {content}
        </Sheet>
      ) : null}
      {open && !narrow ? (
        <div className="overlay-in absolute top-full left-0 z-40 mt-1.5 w-64 max-w-[calc(100vw-24px)] rounded-xl border border-slate-200/80 bg-white p-3 shadow-pop">
          {content}
        </div>
      ) : null}
    </div>
  );
}
