// The date box of the countdown editor: solar or lunar, a month grid with year and month
// pages, and the chosen date spelled out under it.
import { useState } from 'react';
import type { CalendarKind } from '../../core/db/types';
import { getLunarDayInfo, lunarDayText } from '../../core/domain/almanac';
import { addMonths, formatYmd, monthGridDays, parseYmd, subMonths } from '../../core/domain/dates';
import { lunarDateLabel } from './countdownForm';

const weekdayHeader = ['一', '二', '三', '四', '五', '六', '日'];
const yearPageSize = 12;

type PickerMode = 'day' | 'year' | 'month';

export interface CountdownDatePickerProps {
  calendar: CalendarKind;
  onCalendarChange: (calendar: CalendarKind) => void;
  value: string | null;
  onChange: (ymd: string) => void;
}

function monthStart(date: Date): Date {
  return new Date(date.getFullYear(), date.getMonth(), 1);
}

export function CountdownDatePicker({ calendar, onCalendarChange, value, onChange }: CountdownDatePickerProps) {
  // Opened on the target's month, or on today's for a new countdown; the value later
  // moves only by the user's own navigation.
  const [shown, setShown] = useState(() => monthStart(value ? parseYmd(value) : new Date()));
  const [mode, setMode] = useState<PickerMode>('day');
  const [yearStart, setYearStart] = useState(() => shown.getFullYear() - 5);
  const lunar = calendar === 'lunar';

  const step = (direction: 1 | -1) => {
    if (mode === 'day') setShown((m) => (direction > 0 ? addMonths(m, 1) : subMonths(m, 1)));
    else setYearStart((y) => y + direction * yearPageSize);
  };
  const toggleMode = (next: PickerMode) => setMode((m) => (m === next ? 'day' : next));

  return (
    <div className="rounded-xl border border-slate-200 p-3">
      <div className="mb-2 flex gap-1 rounded-lg bg-slate-100 p-1" role="group" aria-label="历法">
        {(['solar', 'lunar'] as const).map((kind) => (
          <button
            key={kind}
            type="button"
            aria-pressed={calendar === kind}
            onClick={() => onCalendarChange(kind)}
            className={`flex-1 rounded-md py-1.5 text-sm ${calendar === kind ? 'bg-white font-medium text-brand-700 shadow-sm' : 'text-slate-500'}`}
          >
            {kind === 'solar' ? '公历' : '农历'}
          </button>
        ))}
      </div>

      <div className="mb-2 flex items-center gap-1">
        <button type="button" className="btn-icon" aria-label="上一页" onClick={() => step(-1)}>
          ‹
        </button>
        <div className="flex flex-1 items-center justify-center gap-1">
          <button
            type="button"
            className={`rounded-md px-2 py-1 text-sm font-medium nums ${mode === 'year' ? 'bg-brand-50 text-brand-700' : 'text-slate-700 hover:bg-slate-100'}`}
            onClick={() => toggleMode('year')}
          >
            {shown.getFullYear()} 年
          </button>
          <button
            type="button"
            className={`rounded-md px-2 py-1 text-sm font-medium nums ${mode === 'month' ? 'bg-brand-50 text-brand-700' : 'text-slate-700 hover:bg-slate-100'}`}
            onClick={() => toggleMode('month')}
          >
            {shown.getMonth() + 1} 月
          </button>
        </div>
        <button type="button" className="btn-icon" aria-label="下一页" onClick={() => step(1)}>
          ›
        </button>
      </div>

      {mode === 'day' ? (
        <DayGrid shown={shown} lunar={lunar} value={value} onChange={onChange} />
      ) : mode === 'year' ? (
        <div className="grid grid-cols-4 gap-1" data-picker="year">
          {Array.from({ length: yearPageSize }, (_, i) => yearStart + i).map((year) => (
            <button
              key={year}
              type="button"
              className={`rounded-md py-2 text-sm nums ${year === shown.getFullYear() ? 'bg-brand-600 text-white' : 'text-slate-700 hover:bg-slate-100'}`}
              onClick={() => {
                setShown(new Date(year, shown.getMonth(), 1));
                setMode('day');
              }}
            >
              {year}
            </button>
          ))}
        </div>
      ) : (
        <div className="grid grid-cols-4 gap-1" data-picker="month">
          {Array.from({ length: 12 }, (_, i) => i).map((month) => (
            <button
              key={month}
              type="button"
              className={`rounded-md py-2 text-sm nums ${month === shown.getMonth() ? 'bg-brand-600 text-white' : 'text-slate-700 hover:bg-slate-100'}`}
              onClick={() => {
                setShown(new Date(shown.getFullYear(), month, 1));
                setMode('day');
              }}
            >
              {month + 1} 月
            </button>
          ))}
        </div>
      )}

      <p className="mt-2 text-xs text-slate-500" data-picked="">
        {value === null ? '点击选择目标日期' : `已选择：${value}${lunar ? `（${lunarDateLabel(value)}）` : ''}`}
      </p>
    </div>
  );
}

function DayGrid({ shown, lunar, value, onChange }: { shown: Date; lunar: boolean; value: string | null; onChange: (ymd: string) => void }) {
  const today = formatYmd(new Date());
  return (
    <div className="grid grid-cols-7 gap-0.5 text-center" data-picker="day">
      {weekdayHeader.map((w) => (
        <div key={w} className="py-1 text-xs text-slate-400">
          {w}
        </div>
      ))}
      {monthGridDays(shown).map((day) => {
        const ymd = formatYmd(day);
        const inMonth = day.getMonth() === shown.getMonth();
        const chosen = ymd === value;
        const lunarText = lunar && inMonth ? lunarDayText(getLunarDayInfo(day)) : null;
        let look = 'text-slate-700 hover:bg-slate-100';
        if (chosen) look = 'bg-brand-600 text-white';
        else if (!inMonth) look = 'text-slate-300 hover:bg-slate-50';
        return (
          <button
            key={ymd}
            type="button"
            data-ymd={ymd}
            aria-pressed={chosen}
            onClick={() => onChange(ymd)}
            className={`flex min-h-9 flex-col items-center justify-center rounded-md text-sm leading-tight nums ${look} ${
              ymd === today && !chosen ? 'ring-1 ring-brand-400' : ''
            }`}
          >
            {lunarText === null ? (
              day.getDate()
            ) : (
              <>
                <span className="text-xs">{lunarText}</span>
                <span className={`text-[10px] ${chosen ? 'text-white/80' : 'text-slate-400'}`}>{day.getDate()}</span>
              </>
            )}
          </button>
        );
      })}
    </div>
  );
}
