// "课表设置": the term start, the number of teaching weeks and the periods of a school day.
// The dialog is an editor like any other (useOpenedVersion over the settings' entrance): it shows
// the configuration as stored, with what the user changed over it, so a setting left alone
// follows the stored one as it changes (another device's save, heard of at a sync). A save merges
// only the settings the user changed onto the newest version stored; where another device changed
// the same setting since, to something else, both values are shown and the user chooses.
import { useState, type ReactNode } from 'react';
import { classConfigId, entrances, SettingsNotStored } from '../../core/hooks/entrances';
import { useOpenedVersion } from '../../core/hooks/useOpenedVersion';
import { defaultTermWeeks, emptyClassConfig, type ClassConfigRecord, type SettingClash } from '../../core/stores/classConfigStore';
import { FullScreenDialog } from '../../account/frame/FullScreenDialog';
import { useEscapeLayer } from '../../screens/ui/escapeLayers';
import { Icon } from '../../screens/ui/Icon';
import { useIsMobile } from '../../screens/ui/useIsMobile';
import { appendedPeriod, copyDefaultPeriods, periodTimesValid, type PeriodTemplate } from './periods';
import { Backdrop } from '../../screens/ui/Backdrop';
import { OverlayLayer } from '../../screens/ui/OverlayLayer';
import { SettingsClashQuestion } from './SettingsClashQuestion';

export const periodTimesError = '节次时间不合法：需 HH:MM 且开始早于结束。';
export const termWeeksError = '总周数应在 1–60 之间。';
export const conflictText = '配置已被另一端更新，已为你刷新为最新版本，请确认后再保存。';
export const saveFailedText = '保存失败，请检查网络后重试。';

/** The weeks entry as a number: empty, 0 or not a number means the default, shown at once. */
export function termWeeksOf(entry: string): number {
  const n = Number(entry);
  return entry.trim() === '' || !Number.isFinite(n) || n === 0 ? defaultTermWeeks : n;
}

/** What the dialog edits of a configuration, as it shows it. */
function settingsOf(config: ClassConfigRecord) {
  return {
    term_start: config.term_start ?? '',
    term_weeks: config.term_weeks || defaultTermWeeks,
    periods: config.periods && config.periods.length > 0 ? config.periods.map((p) => ({ ...p })) : copyDefaultPeriods(),
  };
}

type Settings = ReturnType<typeof settingsOf>;

const settingsForm = { draftOf: settingsOf, empty: settingsOf(emptyClassConfig()) };

export function TimetableConfigDialog({ onClose }: { onClose: () => void }) {
  const mobile = useIsMobile();
  const editor = useOpenedVersion(entrances.classConfig, classConfigId, settingsForm);
  const form: Settings = editor.draft;
  const { term_start: termStart, term_weeks: weeks, periods } = form;
  const change = <F extends keyof Settings>(field: F, to: Settings[F]) => editor.setDraft((draft) => ({ ...draft, [field]: to }));
  const setTermStart = (term_start: string) => change('term_start', term_start);
  const setWeeks = (term_weeks: number) => change('term_weeks', term_weeks);
  const setPeriods = (next: PeriodTemplate[] | ((rows: PeriodTemplate[]) => PeriodTemplate[])) =>
    change('periods', typeof next === 'function' ? next(periods) : next);
  const [saving, setSaving] = useState(false);
  const [clashes, setClashes] = useState<SettingClash[]>([]);
  const [conflict, setConflict] = useState('');
  const [error, setError] = useState('');

  const changeRow = (index: number, field: keyof PeriodTemplate, value: string) =>
    setPeriods((rows) => rows.map((row, i) => (i === index ? { ...row, [field]: value } : row)));

  const save = async () => {
    if (saving) return;
    setConflict('');
    setError('');
    setClashes([]);
    if (!periodTimesValid(editor.draft.periods)) {
      setError(periodTimesError);
      return;
    }
    if (!(editor.draft.term_weeks >= 1 && editor.draft.term_weeks <= 60)) {
      setError(termWeeksError);
      return;
    }
    setSaving(true);
    try {
      await editor.saveToEnd();
      onClose();
    } catch (e) {
      if (!(e instanceof SettingsNotStored)) setError(saveFailedText);
      else if (e.clashes.length > 0) setClashes(e.clashes);
      else setConflict(conflictText);
    } finally {
      setSaving(false);
    }
  };

  /** Mine: my value now goes onto theirs. Theirs: the setting shows the stored one again. Either way the save goes on. */
  const answer = (keepMine: boolean) => {
    editor.answer(
      clashes.map((clash) => clash.field as keyof Settings),
      keepMine,
    );
    void save();
  };

  const body = (
    <div className="space-y-5 p-4" data-timetable-config="">
      {clashes.length > 0 ? <SettingsClashQuestion clashes={clashes} busy={saving} onAnswer={answer} /> : null}
      <section>
        <h3 className="text-sm font-semibold text-slate-700">学期</h3>
        <p className="mt-1 text-xs leading-5 text-slate-500">
          学期起始日填「第 1 周的周一」，用于计算「当前第几周」与单双周。留空 = 不按周过滤（每周都上课）。
        </p>
        <div className="mt-3 grid gap-3 sm:grid-cols-2">
          <label className="block text-xs text-slate-500">
            起始日（第 1 周周一）
            <input type="date" className="input mt-1 w-full" value={termStart} onChange={(e) => setTermStart(e.target.value)} />
          </label>
          <label className="block text-xs text-slate-500">
            总周数
            <input
              type="number"
              min={1}
              max={60}
              step={1}
              className="input mt-1 w-full"
              value={weeks}
              onChange={(e) => setWeeks(termWeeksOf(e.target.value))}
            />
          </label>
        </div>
      </section>
      <section>
        <div className="flex items-center justify-between">
          <h3 className="text-sm font-semibold text-slate-700">节次模板</h3>
          <button type="button" className="text-xs text-brand-600 hover:underline" onClick={() => setPeriods(copyDefaultPeriods())}>
            恢复默认
          </button>
        </div>
        <ul className="mt-2 space-y-2">
          {periods.map((row, i) => (
            // A phone puts the times under the name: three fields side by side would cut the
            // 12-hour clock's "AM"/"PM" off the times.
            <li key={i} className="grid grid-cols-[minmax(0,1fr)_auto] items-center gap-1.5 sm:flex" data-period-row="">
              <input
                className="input min-w-0 flex-1"
                placeholder={`第${i + 1}节`}
                aria-label={`第${i + 1}行名称`}
                value={row.name}
                onChange={(e) => changeRow(i, 'name', e.target.value)}
              />
              <div className="col-span-2 flex items-center gap-1.5">
                <input
                  type="time"
                  className="input min-w-0 flex-1 sm:w-32 sm:flex-none"
                  aria-label={`第${i + 1}行开始`}
                  value={row.start}
                  onChange={(e) => changeRow(i, 'start', e.target.value)}
                />
                <span className="text-slate-400">–</span>
                <input
                  type="time"
                  className="input min-w-0 flex-1 sm:w-32 sm:flex-none"
                  aria-label={`第${i + 1}行结束`}
                  value={row.end}
                  onChange={(e) => changeRow(i, 'end', e.target.value)}
                />
              </div>
              <button
                type="button"
                className="btn-icon col-start-2 row-start-1 shrink-0"
                aria-label="删除该节"
                onClick={() => setPeriods((rows) => rows.filter((_, j) => j !== i))}
              >
                <Icon name="close" size={16} />
              </button>
            </li>
          ))}
        </ul>
        <button
          type="button"
          className="btn btn-secondary mt-2 px-3 py-1.5 text-sm"
          onClick={() => setPeriods((rows) => [...rows, appendedPeriod(rows)])}
        >
          <Icon name="plus" size={16} /> 添加一节
        </button>
      </section>
      {conflict || error ? (
        <p className={`text-sm ${conflict ? 'text-amber-600' : 'text-red-600'}`} role="alert">
          {conflict || error}
        </p>
      ) : null}
    </div>
  );

  const footer = (
    <>
      <button type="button" className="btn btn-secondary px-4 py-2" onClick={onClose}>
        取消
      </button>
      <button type="button" className="btn btn-primary px-4 py-2" disabled={saving} onClick={() => void save()}>
        {saving ? '保存中…' : '保存'}
      </button>
    </>
  );

  const title = (
    <>
      <Icon name="settings" className="text-brand-600" />
      课表设置
    </>
  );

  if (mobile) {
    return (
      <FullScreenDialog title={title} label="课表设置" onClose={onClose} footer={footer}>
        {body}
      </FullScreenDialog>
    );
  }
  return <CentredDialog title={title} label="课表设置" onClose={onClose} footer={footer} body={body} />;
}

interface CentredDialogProps {
  title: ReactNode;
  label: string;
  onClose: () => void;
  footer: ReactNode;
  body: ReactNode;
}

function CentredDialog({ title, label, onClose, footer, body }: CentredDialogProps) {
  // No key closes the dialog; it holds Escape so nothing beneath it closes either.
  useEscapeLayer(null);
  return (
    <OverlayLayer className="flex items-center justify-center p-4">
      <Backdrop data-dialog-backdrop="" onClick={onClose} />
      <div role="dialog" aria-modal="true" aria-label={label} className="card dialog-in relative flex max-h-[90dvh] w-full max-w-lg flex-col overflow-hidden">
        <div className="flex shrink-0 items-center gap-2 border-b border-slate-100 px-4 py-3">
          <h2 className="flex min-w-0 flex-1 items-center gap-2 text-base font-semibold text-slate-800">{title}</h2>
          <button type="button" className="btn-icon" aria-label="关闭" onClick={onClose}>
            <Icon name="close" />
          </button>
        </div>
        <div className="min-h-0 flex-1 overflow-y-auto">{body}</div>
        <div className="flex shrink-0 justify-end gap-2 border-t border-slate-100 px-4 py-3">{footer}</div>
      </div>
    </OverlayLayer>
  );
}
