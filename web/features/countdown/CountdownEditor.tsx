// Creating or editing a countdown day: title, target date (solar, or the solar day of a
// lunar date), reminder rules, category, colour, workspace and, once it exists, its photo.
// Editing holds the version opened: an untouched form shows the countdown day as stored, and
// a save is an edit from that version (only the fields changed in the form).
import { useState } from 'react';
import { errorMessage } from '../../core/api/errors';
import type { AnniversaryCategory, AnniversaryRecord, AnniversaryRuleKind, CalendarKind } from '../../core/db/types';
import { countdownCategories, getCategory } from '../../core/domain/countdown';
import { entrances } from '../../core/hooks/entrances';
import { useOpenedVersion } from '../../core/hooks/useOpenedVersion';
import { useTypedDuringSave } from '../../core/hooks/typedDuringSave';
import { useAnniversaryStore } from '../../core/stores/anniversaryStore';
import { ALL_WORKSPACES, useWorkspaceStore } from '../../core/stores/workspaceStore';
import { WorkspaceSelect, workspaceIdOf } from '../../account/workspaces/WorkspaceSelect';
import { HistoryDialog } from '../../account/history/HistoryDialog';
import { DialogFrame } from '../../screens/ui/DialogFrame';
import { limitedField } from '../../screens/ui/lengthLimit';
import { CountdownDatePicker } from './CountdownDatePicker';
import {
  countdownColors,
  countdownRuleOptions,
  lunarMonthlyTooltip,
  ruleEnabled,
  rulesForCalendar,
  toggleRule,
} from './countdownForm';
import { PhotoSection } from './PhotoSection';

/** The longest title the input takes. */
export const maxCountdownTitle = 100;

export interface CountdownEditorProps {
  editing?: AnniversaryRecord;
  onClose: () => void;
}

interface CountdownForm {
  title: string;
  targetDate: string | null;
  rules: AnniversaryRuleKind[];
  color: string;
  category: AnniversaryCategory;
  calendar: CalendarKind;
  subAccountId: string;
}

function initialForm(editing: AnniversaryRecord | undefined, currentWorkspace: string): CountdownForm {
  if (!editing) {
    return {
      title: '',
      targetDate: null,
      rules: [],
      color: countdownColors[0],
      category: 'default',
      calendar: 'solar',
      subAccountId: currentWorkspace === ALL_WORKSPACES ? '' : currentWorkspace,
    };
  }
  return {
    title: editing.title,
    targetDate: editing.target_date,
    rules: [...editing.rules],
    color: editing.color || countdownColors[0],
    category: getCategory(editing.category).value,
    calendar: editing.calendar === 'lunar' ? 'lunar' : 'solar',
    subAccountId: editing.sub_account_id ?? '',
  };
}

const formOf = (record: AnniversaryRecord) => initialForm(record, '');

/** The record's fields a valid form sets. */
function fieldsOf(form: CountdownForm) {
  return {
    title: form.title.trim(),
    target_date: form.targetDate as string,
    rules: form.rules,
    color: form.color,
    category: form.category,
    calendar: form.calendar,
    sub_account_id: workspaceIdOf(form.subAccountId),
  };
}

/** The first thing that keeps the form from being saved, or null. */
export function countdownFormError(form: Pick<CountdownForm, 'title' | 'targetDate' | 'rules'>): string | null {
  if (form.title.trim() === '') return '请填写倒数日名称';
  if (form.targetDate === null) return '请选择目标日期';
  if (form.rules.length === 0) return '请至少选择一种提醒方式';
  return null;
}

export function CountdownEditor({ editing, onClose }: CountdownEditorProps) {
  // Once opened, the editor shows the countdown as last stored, also after another device deleted it.
  const [shape] = useState(() => ({ draftOf: formOf, empty: initialForm(undefined, useWorkspaceStore.getState().currentId), fieldsOf }));
  // A new countdown day typed into while it was made stays open on it, as its editor.
  const [made, setMade] = useState<string | null>(null);
  const openId = editing?.id ?? made;
  const editor = useOpenedVersion(entrances.anniversary, openId, shape);
  const form = editor.draft;
  const settleCreate = useTypedDuringSave(form);
  const [error, setError] = useState('');
  const [busy, setBusy] = useState(false);
  const [historyOpen, setHistoryOpen] = useState(false);
  const title = openId ? '编辑倒数日' : '新建倒数日';
  const set = (patch: Partial<CountdownForm>) => editor.setDraft((f) => ({ ...f, ...patch }));
  const countingUp = form.rules.includes('countup');

  const save = async () => {
    const invalid = countdownFormError(form);
    if (invalid !== null) {
      setError(invalid);
      return;
    }
    setBusy(true);
    setError('');
    try {
      if (openId) {
        await editor.saveToEnd();
        onClose();
      } else {
        await settleCreate(() => useAnniversaryStore.getState().create(fieldsOf(form)), {
          untyped: onClose,
          // What was typed while it was made is an edit of the countdown day made, saved on 保存.
          typed: (created, now) => {
            editor.openWith(created.id, now);
            setMade(created.id);
          },
        });
      }
    } catch (e) {
      setError(errorMessage(e));
    } finally {
      setBusy(false);
    }
  };

  const historyButton = openId ? (
    <button type="button" className="btn btn-ghost min-h-9 px-2.5 text-sm" onClick={() => setHistoryOpen(true)}>
      历史
    </button>
  ) : null;

  return (
    <>
      <DialogFrame
        title={title}
        onClose={onClose}
        widthClass="max-w-md"
        actions={historyButton}
      >
        <div className="space-y-4" data-countdown-editor="">
          <input
            className="input"
            placeholder="倒数日名称，如：恋爱纪念"
            aria-label="倒数日名称"
            {...limitedField(form.title, maxCountdownTitle, (title) => set({ title }), editor.began?.title)}
          />

          <CountdownDatePicker
            calendar={form.calendar}
            onCalendarChange={(calendar) => set({ calendar, rules: rulesForCalendar(form.rules, calendar) })}
            value={form.targetDate}
            onChange={(targetDate) => set({ targetDate })}
          />

          <div className="grid grid-cols-1 gap-2 sm:grid-cols-3">
            {countdownRuleOptions.map((option) => {
              const chosen = form.rules.includes(option.value);
              const lunarMonthly = option.value === 'monthly' && form.calendar === 'lunar';
              return (
                <button
                  key={option.value}
                  type="button"
                  aria-pressed={chosen}
                  disabled={!ruleEnabled(option.value, form.rules, form.calendar)}
                  title={lunarMonthly ? lunarMonthlyTooltip : option.hint}
                  onClick={() => set({ rules: toggleRule(form.rules, option.value) })}
                  className={`rounded-xl border px-3 py-2.5 text-left text-sm disabled:cursor-not-allowed disabled:opacity-40 sm:text-center ${
                    chosen ? 'border-brand-500 bg-brand-50 font-medium text-brand-700' : 'border-slate-200 text-slate-700'
                  }`}
                >
                  {option.label}
                  <span className="text-xs text-slate-400 sm:hidden"> · {option.hint}</span>
                </button>
              );
            })}
          </div>

          <button
            type="button"
            aria-pressed={countingUp}
            onClick={() => set({ rules: toggleRule(form.rules, 'countup') })}
            className={`w-full rounded-xl border px-3 py-2.5 text-left text-sm ${
              countingUp ? 'border-brand-500 bg-brand-50 font-medium text-brand-700' : 'border-slate-200 text-slate-700'
            }`}
          >
            第 N 天<span className="text-xs text-slate-400"> · 正数累计（从目标日起每天计数，与倒数规则互斥）</span>
          </button>

          <div>
            <div className="mb-1.5 text-xs text-slate-500">分类</div>
            <div className="flex flex-wrap gap-1.5">
              {countdownCategories.map((c) => (
                <button
                  key={c.value}
                  type="button"
                  aria-pressed={form.category === c.value}
                  onClick={() => set({ category: c.value, color: c.color })}
                  className={`rounded-full border px-3 py-1 text-sm ${
                    form.category === c.value ? 'border-brand-500 bg-brand-50 text-brand-700' : 'border-slate-200 text-slate-600'
                  }`}
                >
                  {c.icon} {c.label}
                </button>
              ))}
            </div>
          </div>

          <div>
            <div className="mb-1.5 text-xs text-slate-500">颜色</div>
            <div className="flex gap-2.5">
              {countdownColors.map((color) => (
                <button
                  key={color}
                  type="button"
                  aria-label={`颜色 ${color}`}
                  aria-pressed={form.color === color}
                  onClick={() => set({ color })}
                  className={`size-7 rounded-full transition-transform ${form.color === color ? 'scale-110 ring-2 ring-slate-400 ring-offset-2' : ''}`}
                  style={{ backgroundColor: color }}
                />
              ))}
            </div>
          </div>

          <WorkspaceSelect value={form.subAccountId} onChange={(subAccountId) => set({ subAccountId })} />

          {openId ? <PhotoSection countdownId={openId} onError={setError} /> : null}

          {error !== '' ? (
            <p className="text-sm text-red-500" role="alert">
              {error}
            </p>
          ) : null}

          <button type="button" className="btn btn-primary w-full py-2.5" disabled={busy} onClick={save}>
            {busy ? '保存中…' : '保存'}
          </button>
        </div>
      </DialogFrame>
      {historyOpen && openId ? (
        <HistoryDialog filter={{ entity: 'anniversary', recordId: openId }} onClose={() => setHistoryOpen(false)} />
      ) : null}
    </>
  );
}
