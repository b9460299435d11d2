// The question of a timetable setting changed here and, differently, on another device since the
// dialog showed it: each such setting with both values, and which to keep.
import { useEffect, useRef } from 'react';
import type { ClassConfigSetting } from '../../core/db/schema';
import type { SettingClash } from '../../core/stores/classConfigStore';
import type { PeriodTemplate } from './periods';
import { BothSides } from '../../screens/sync/BothSides';

export const settingLabels: Readonly<Record<ClassConfigSetting, string>> = {
  term_start: '学期起始日',
  term_weeks: '总周数',
  periods: '节次模板',
};

/** A setting's value as the dialog shows it. */
export function settingText(field: string, value: unknown): string {
  if (field === 'term_start') return typeof value === 'string' && value ? value : '未设置（每周都上课）';
  if (field === 'term_weeks') return `${String(value)} 周`;
  const periods = Array.isArray(value) ? (value as PeriodTemplate[]) : [];
  if (periods.length === 0) return '默认节次';
  return periods.map((p, i) => `${p.name || `第${i + 1}节`} ${p.start}–${p.end}`).join('\n');
}

interface Props {
  clashes: readonly SettingClash[];
  busy: boolean;
  onAnswer: (keepMine: boolean) => void;
}

export function SettingsClashQuestion({ clashes, busy, onAnswer }: Props) {
  const box = useRef<HTMLDivElement>(null);
  // The question may open below a long list of periods: bring it into view.
  useEffect(() => {
    box.current?.scrollIntoView?.({ block: 'nearest' });
  }, []);
  return (
    <div ref={box} role="group" aria-label="设置冲突" className="rounded-xl border border-amber-200 bg-amber-50/60 p-3" data-settings-clash="">
      <p className="mb-2 text-sm text-slate-700">以下设置在另一设备上也被修改，请选择保留哪一个。</p>
      <div className="mb-3 space-y-2">
        {clashes.map((clash) => (
          <div key={clash.field} className="rounded-lg bg-white/70 p-2" data-clash-field={clash.field}>
            <div className="mb-1 text-xs font-medium text-slate-500">{settingLabels[clash.field as ClassConfigSetting] ?? clash.field}</div>
            <BothSides mine={settingText(clash.field, clash.ours)} theirs={settingText(clash.field, clash.theirs)} />
          </div>
        ))}
      </div>
      <div className="flex gap-2">
        <button type="button" className="btn btn-primary min-h-11 flex-1 px-3 py-1.5 text-sm sm:min-h-0" disabled={busy} onClick={() => onAnswer(true)}>
          用我的
        </button>
        <button type="button" className="btn btn-secondary min-h-11 flex-1 px-3 py-1.5 text-sm sm:min-h-0" disabled={busy} onClick={() => onAnswer(false)}>
          保留（服务器版本）
        </button>
      </div>
    </div>
  );
}
