// The dialog of one class. It keeps nothing itself: the timetable owns the form and
// decides what saving and deleting do.
import { weekPatternLabels } from '../../core/domain/teachingWeek';
import { WorkspaceSelect } from '../../account/workspaces/WorkspaceSelect';
import { useEscapeLayer } from '../../screens/ui/escapeLayers';
import { Icon } from '../../screens/ui/Icon';
import { classColors, classWeekdayLabels, weekPatterns, type ClassForm } from './classForm';
import { periodAt, periodLabel, type PeriodTemplate } from './periods';
import { Backdrop } from '../../screens/ui/Backdrop';
import { OverlayLayer } from '../../screens/ui/OverlayLayer';

export interface ClassEditorProps {
  value: ClassForm;
  periods: readonly PeriodTemplate[];
  onChange: (form: ClassForm) => void;
  onSave: () => void;
  onDelete: () => void;
  onClose: () => void;
  saving: boolean;
  error?: string | null;
}

export function ClassEditor({ value, periods, onChange, onSave, onDelete, onClose, saving, error }: ClassEditorProps) {
  const set = <K extends keyof ClassForm>(field: K, next: ClassForm[K]) => onChange({ ...value, [field]: next });
  const title = value.id ? '编辑课程' : '添加课程';
  // No key closes the editor; it holds Escape so nothing beneath it closes either.
  useEscapeLayer(null);

  const choosePeriod = (n: number) => {
    const template = periodAt(periods, n);
    onChange(template ? { ...value, period: n, startTime: template.start, endTime: template.end } : { ...value, period: n });
  };

  return (
    <OverlayLayer className="flex items-center justify-center p-3 sm:p-4">
      <Backdrop data-dialog-backdrop="" onClick={onClose} />
      <div
        role="dialog"
        aria-modal="true"
        aria-label={title}
        className="card dialog-in relative flex max-h-[calc(100dvh-1.5rem)] w-full max-w-md flex-col overflow-hidden"
      >
        <div className="flex shrink-0 items-center gap-2 border-b border-slate-100 px-4 py-3">
          <h2 className="min-w-0 flex-1 truncate text-base font-semibold text-slate-800">{title}</h2>
          <button type="button" className="btn-icon" aria-label="关闭" onClick={onClose}>
            <Icon name="close" />
          </button>
        </div>
        <div className="min-h-0 flex-1 space-y-3 overflow-y-auto p-4">
          <input
            className="input w-full"
            placeholder="课程名称"
            aria-label="课程名称"
            value={value.name}
            onChange={(e) => set('name', e.target.value)}
          />
          <div className="grid grid-cols-2 gap-3">
            <label className="block text-xs text-slate-500">
              星期
              <select className="input mt-1 w-full" value={value.weekday} onChange={(e) => set('weekday', Number(e.target.value))}>
                {classWeekdayLabels.map((label, i) => (
                  <option key={label} value={i + 1}>
                    {label}
                  </option>
                ))}
              </select>
            </label>
            <label className="block text-xs text-slate-500">
              节次
              <select className="input mt-1 w-full" value={value.period} onChange={(e) => choosePeriod(Number(e.target.value))}>
                {periods.map((p, i) => (
                  <option key={i} value={i + 1}>
                    {periodLabel(p.name, i + 1)}
                  </option>
                ))}
              </select>
            </label>
          </div>
          <div className="grid grid-cols-2 gap-3">
            <label className="block text-xs text-slate-500">
              开始
              <input type="time" className="input mt-1 w-full" value={value.startTime} onChange={(e) => set('startTime', e.target.value)} />
            </label>
            <label className="block text-xs text-slate-500">
              结束
              <input type="time" className="input mt-1 w-full" value={value.endTime} onChange={(e) => set('endTime', e.target.value)} />
            </label>
          </div>
          <input
            className="input w-full"
            placeholder="上课地点"
            aria-label="上课地点"
            value={value.location}
            onChange={(e) => set('location', e.target.value)}
          />
          <input
            className="input w-full"
            placeholder="教师（可选）"
            aria-label="教师（可选）"
            value={value.teacher}
            onChange={(e) => set('teacher', e.target.value)}
          />
          <div>
            <p className="text-xs text-slate-500">单双周</p>
            <div className="mt-1 grid grid-cols-3 gap-2">
              {weekPatterns.map((pattern) => (
                <button
                  key={pattern}
                  type="button"
                  className={`btn px-2 py-1.5 text-sm ${value.weekPattern === pattern ? 'btn-primary' : 'btn-secondary'}`}
                  aria-pressed={value.weekPattern === pattern}
                  onClick={() => set('weekPattern', pattern)}
                >
                  {weekPatternLabels[pattern]}
                </button>
              ))}
            </div>
            <p className="mt-1 text-xs text-slate-400">单/双周需先在「课表设置」设学期起始日才生效。</p>
          </div>
          <WorkspaceSelect value={value.subAccountId} onChange={(id) => set('subAccountId', id)} />
          <div className="flex items-center gap-3">
            {classColors.map((color) => (
              <button
                key={color}
                type="button"
                aria-label={`选择 ${color}`}
                aria-pressed={value.color === color}
                className={`rounded-full ${value.color === color ? 'h-8 w-8 ring-2 ring-slate-400 ring-offset-2' : 'h-6 w-6'}`}
                style={{ backgroundColor: color }}
                onClick={() => set('color', color)}
              />
            ))}
          </div>
        </div>
        <div className="shrink-0 border-t border-slate-100 px-4 py-3">
          <div className="flex items-center gap-2">
            {value.id ? (
              <button type="button" className="btn btn-secondary px-3 py-2 text-red-600" disabled={saving} onClick={onDelete}>
                删除
              </button>
            ) : null}
            <span className="flex-1" />
            <button type="button" className="btn btn-secondary px-4 py-2" disabled={saving} onClick={onClose}>
              取消
            </button>
            <button
              type="button"
              className="btn btn-primary px-4 py-2"
              disabled={saving || value.name.trim() === ''}
              onClick={onSave}
            >
              {saving ? '保存中…' : '保存'}
            </button>
          </div>
          {error ? <p className="mt-2 text-right text-sm text-red-600">{error}</p> : null}
        </div>
      </div>
    </OverlayLayer>
  );
}
