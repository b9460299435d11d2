import { useState, type ChangeEvent } from 'react';
import type { RecurrenceRule } from '../../core/db/types';
import {
  EVERY_N_DAYS_MAX,
  EVERY_N_DAYS_MIN,
  everyNDaysRule,
  parseRecurrence,
  weekdayNames,
  yearlyNthWeekRule,
} from '../../core/domain/recurrence';

type Kind = 'every_n_days' | 'monthly_last' | 'yearly_nth_week';

const KINDS: ReadonlyArray<{ kind: Kind; label: string }> = [
  { kind: 'every_n_days', label: '每 N 天' },
  { kind: 'monthly_last', label: '每月最后一天' },
  { kind: 'yearly_nth_week', label: '每年第 X 个周几' },
];

export interface CustomRecurrencePickerProps {
  /** A parameterised rule, or "" when there is none yet. */
  value: RecurrenceRule;
  onChange: (rule: RecurrenceRule) => void;
  onClose: () => void;
}

/** The typed interval as a valid day count: whole part, 2 for 0 or junk, clamped to 2-365. */
export function clampInterval(typed: string): number {
  const n = Math.trunc(Number(typed));
  if (!Number.isFinite(n) || n === 0 || typed.trim() === '') return EVERY_N_DAYS_MIN;
  return Math.min(EVERY_N_DAYS_MAX, Math.max(EVERY_N_DAYS_MIN, n));
}

export function CustomRecurrencePicker({ value, onChange, onClose }: CustomRecurrencePickerProps) {
  // Seeded once from the given rule; later changes of `value` are the picker's own reports.
  const [init] = useState(() => parseRecurrence(value));
  const [kind, setKind] = useState<Kind>(init?.kind ?? 'every_n_days');
  const [n, setN] = useState(init?.kind === 'every_n_days' ? init.n : 2);
  const [month, setMonth] = useState(init?.kind === 'yearly_nth_week' ? init.month : 6);
  const [week, setWeek] = useState(init?.kind === 'yearly_nth_week' ? init.week : 3);
  const [weekday, setWeekday] = useState(init?.kind === 'yearly_nth_week' ? init.weekday : 7);

  const build = (k: Kind, v = { n, month, week, weekday }): RecurrenceRule =>
    k === 'every_n_days' ? everyNDaysRule(v.n) : k === 'monthly_last' ? 'monthly_last' : yearlyNthWeekRule(v.month, v.week, v.weekday);

  const pickKind = (k: Kind) => {
    setKind(k);
    onChange(build(k));
  };

  const onInterval = (e: ChangeEvent<HTMLInputElement>) => {
    const next = clampInterval(e.target.value);
    setN(next);
    onChange(build('every_n_days', { n: next, month, week, weekday }));
  };

  const onYearly = (part: 'month' | 'week' | 'weekday') => (e: ChangeEvent<HTMLSelectElement>) => {
    const v = { n, month, week, weekday, [part]: Number(e.target.value) };
    if (part === 'month') setMonth(v.month);
    if (part === 'week') setWeek(v.week);
    if (part === 'weekday') setWeekday(v.weekday);
    onChange(build('yearly_nth_week', v));
  };

  const selectClass = 'input w-auto px-2 py-1.5 sm:py-1';

  return (
    <div className="flex flex-col gap-3 rounded-xl border border-slate-200 bg-white p-3" data-custom-recurrence-panel="">
      <div className="flex flex-wrap gap-1.5">
        {KINDS.map((k) => (
          <button
            key={k.kind}
            type="button"
            aria-pressed={kind === k.kind}
            onClick={() => pickKind(k.kind)}
            className={`btn px-3 py-1.5 text-xs ${kind === k.kind ? 'btn-primary' : 'btn-secondary'}`}
          >
            {k.label}
          </button>
        ))}
      </div>

      {kind === 'every_n_days' ? (
        <label className="flex items-center gap-2 text-sm text-slate-700">
          每
          <input
            type="number"
            className="input w-20 px-2 py-1.5 text-center sm:py-1"
            min={EVERY_N_DAYS_MIN}
            max={EVERY_N_DAYS_MAX}
            aria-label="间隔天数（2-365）"
            value={n}
            onChange={onInterval}
          />
          天
        </label>
      ) : null}

      {kind === 'monthly_last' ? (
        <p className="text-xs text-slate-500">小月自动落当月最后一天（2 月 → 28/29 日）</p>
      ) : null}

      {kind === 'yearly_nth_week' ? (
        <div className="flex flex-wrap items-center gap-2 text-sm text-slate-700">
          每年
          <select className={selectClass} aria-label="月份" value={month} onChange={onYearly('month')}>
            {Array.from({ length: 12 }, (_, i) => (
              <option key={i + 1} value={i + 1}>
                {i + 1} 月
              </option>
            ))}
          </select>
          第
          <select className={selectClass} aria-label="第几个" value={week} onChange={onYearly('week')}>
            {[1, 2, 3, 4, 5].map((w) => (
              <option key={w} value={w}>
                {w}
              </option>
            ))}
          </select>
          个
          <select className={selectClass} aria-label="周几" value={weekday} onChange={onYearly('weekday')}>
            {[1, 2, 3, 4, 5, 6, 7].map((d) => (
              <option key={d} value={d}>
                {weekdayNames[d]}
              </option>
            ))}
          </select>
        </div>
      ) : null}

      <div className="flex justify-end">
        <button type="button" className="btn btn-primary px-4 py-1.5" onClick={onClose}>
          完成
        </button>
      </div>
    </div>
  );
}
