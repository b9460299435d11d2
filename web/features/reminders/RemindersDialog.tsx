// The reminders screen: a form for a new reminder (time, repetition, advance notices, text with
// smart recognition, workspace) above the list of every reminder with in-place text editing.
import { memo, useCallback, useEffect, useMemo, useRef, useState, type KeyboardEvent } from 'react';
import { errorMessage } from '../../core/api/client';
import type { RecurrenceRule, ReminderRecord } from '../../core/db/types';
import { isCustomRecurrence } from '../../core/domain/recurrence';
import { parseSmartDateTime } from '../../core/domain/smartParse';
import { entrances } from '../../core/hooks/entrances';
import { useOpenedVersion } from '../../core/hooks/useOpenedVersion';
import { useTypedDuringSave } from '../../core/hooks/typedDuringSave';
import { useDisplaySettingsStore } from '../../core/stores/displaySettingsStore';
import { useReminderStore } from '../../core/stores/reminderStore';
import { useWorkspaceStore } from '../../core/stores/workspaceStore';
import { WorkspaceSelect, workspaceIdOf } from '../../account/workspaces/WorkspaceSelect';
import { CustomRecurrencePicker } from '../../screens/editors/CustomRecurrencePicker';
import { useRowsKeepingEdited, type LeftList } from '../../screens/editors/keptRow';
import { DialogFrame } from '../../screens/ui/DialogFrame';
import { EmptyState } from '../../screens/ui/EmptyState';
import { Icon } from '../../screens/ui/Icon';
import { useDrawnCount } from '../../screens/ui/useDrawnCount';
import { REMINDER_TEXT_MAX, ReminderRow } from './ReminderRow';
import { isActingEnter } from '../../screens/ui/enterKey';
import { limitedField } from '../../screens/ui/lengthLimit';
import { RecurrenceSelect } from '../../screens/editors/RecurrenceSelect';

export const RECOGNITION_DELAY_MS = 400;
const PRESET_DAYS = [1, 3, 7];
const HOURS = Array.from({ length: 24 }, (_, i) => i);
const MINUTES = Array.from({ length: 60 }, (_, i) => i);
const two = (n: number) => String(n).padStart(2, '0');

/** The moment of opening plus one minute, on the whole minute. */
export function initialTrigger(now: Date): Date {
  const t = new Date(now.getTime() + 60_000);
  t.setSeconds(0, 0);
  return t;
}

function ymdOf(d: Date): string {
  return `${d.getFullYear()}-${two(d.getMonth() + 1)}-${two(d.getDate())}`;
}

interface Held {
  content: string;
  trigger: Date;
}

const textForm = { draftOf: (reminder: ReminderRecord) => ({ content: reminder.content }), empty: { content: '' } };

export function RemindersDialog({ onClose }: { onClose: () => void }) {
  const reminders = useReminderStore((s) => s.reminders);
  const smartParse = useDisplaySettingsStore((s) => s.smartParse);
  const [content, setContent] = useState('');
  const [trigger, setTrigger] = useState(() => initialTrigger(new Date()));
  const [rule, setRule] = useState<RecurrenceRule>('' as RecurrenceRule);
  const [count, setCount] = useState<number | null>(null);
  const [pickerOpen, setPickerOpen] = useState(false);
  const [advance, setAdvance] = useState<number[]>([]);
  const [customDays, setCustomDays] = useState('');
  const [workspace, setWorkspace] = useState(() => {
    const current = useWorkspaceStore.getState().currentId;
    return current === 'all' ? '' : current;
  });
  const [error, setError] = useState('');
  const [saving, setSaving] = useState(false);
  const [held, setHeld] = useState<Held | null>(null);
  const [editingId, setEditingId] = useState<string | null>(null);
  // The text being edited in place holds the version it opened (see useOpenedVersion).
  const editor = useOpenedVersion(entrances.reminder, editingId, textForm);
  const editingText = editor.draft.content;
  const { setDraft } = editor;
  const setEditingText = useCallback((content: string) => setDraft({ content }), [setDraft]);
  // The reminders whose text is being saved: one row's save ends only its own editor.
  const [updating, setUpdating] = useState<ReadonlySet<string>>(() => new Set());
  // The fields a new reminder's success clears: what was typed into them while it was added stays.
  const settleAdd = useTypedDuringSave({ content, rule, count, advance, customDays });
  // The content's version as the user last typed it: recognition runs 400 ms after a change.
  const [typed, setTyped] = useState(0);
  // An input method's composition open in the content: its text is letters, not yet words to
  // recognise, and the field is not rewritten under it.
  const [composing, setComposing] = useState(false);
  const triggerRef = useRef(trigger);
  triggerRef.current = trigger;

  useEffect(() => {
    useReminderStore.getState().fetchAll().catch(() => undefined);
  }, []);

  useEffect(() => {
    if (!smartParse || held || typed === 0 || composing) return;
    const timer = setTimeout(() => {
      const text = content.trim();
      if (text === '') return;
      const found = parseSmartDateTime(text, new Date());
      if (!found.date && !found.time) return;
      const before = triggerRef.current;
      const next = new Date(before);
      if (found.date) {
        const [y, m, d] = found.date.split('-').map(Number);
        next.setFullYear(y, m - 1, d);
      }
      if (found.time) {
        const [h, min] = found.time.split(':').map(Number);
        next.setHours(h, min, 0, 0);
      }
      setHeld({ content, trigger: before });
      setContent(found.remainder);
      setTrigger(next);
    }, RECOGNITION_DELAY_MS);
    return () => clearTimeout(timer);
    // Only a change by the user, the setting switched on, or a composition's end starts the wait.
  }, [typed, smartParse, composing]); // eslint-disable-line react-hooks/exhaustive-deps

  const sorted = useMemo(
    () => reminders.map((r, i) => [r, i] as const).sort((a, b) => a[0].trigger_at - b[0].trigger_at || a[1] - b[1]).map(([r]) => r),
    [reminders],
  );
  // The row being edited stays drawn once its reminder is deleted elsewhere (see keptRow).
  const { rows, left } = useRowsKeepingEdited(sorted, editor.held, editor.stored);
  // Hundreds of reminders are styled row by row: the dialog opens with its top rows, the rest
  // follow in steps once it is painted.
  const drawn = rows.slice(0, useDrawnCount(rows.length));

  const setDatePart = (value: string) => {
    const [y, m, d] = value.split('-').map(Number);
    if (!y) return;
    const next = new Date(triggerRef.current);
    next.setFullYear(y, (m ?? 1) - 1, d ?? 1);
    setTrigger(next);
  };
  const setTimePart = (hour: number | null, minute: number | null) => {
    const next = new Date(triggerRef.current);
    if (hour !== null) next.setHours(hour);
    if (minute !== null) next.setMinutes(minute);
    setTrigger(next);
  };

  const onRuleChange = (value: RecurrenceRule) => {
    setRule(value);
    if (value === '') setCount(null);
  };

  const toggleAdvance = (n: number) => setAdvance((list) => (list.includes(n) ? list.filter((d) => d !== n) : [...list, n]));

  const onCustomDaysKey = (e: KeyboardEvent<HTMLInputElement>) => {
    if (!isActingEnter(e)) return;
    e.preventDefault();
    const n = Number(customDays);
    if (!Number.isInteger(n) || n < 1 || n > 30) return;
    setAdvance((list) => (list.includes(n) ? list : [...list, n]));
    setCustomDays('');
  };

  const add = async () => {
    const text = content.trim();
    if (text === '') return setError('请填写提醒内容');
    if (Number.isNaN(trigger.getTime())) return setError('请选择有效的提醒时间');
    if (trigger.getTime() <= Date.now()) return setError('提醒时间需要晚于当前时间');
    setSaving(true);
    setError('');
    const draft = {
      content: text,
      trigger_at: trigger.getTime(),
      recurrence: rule,
      count,
      advance_days: [...advance].sort((a, b) => a - b),
      sub_account_id: workspaceIdOf(workspace),
    };
    try {
      await settleAdd(() => useReminderStore.getState().create(draft), {
        untyped: () => {
          setContent('');
          setRule('' as RecurrenceRule);
          setCount(null);
          setAdvance([]);
          setCustomDays('');
          setHeld(null);
        },
      });
    } catch (e) {
      setError(errorMessage(e));
    } finally {
      setSaving(false);
    }
  };

  const saveEdit = async () => {
    const text = editingText.trim();
    const id = editingId;
    if (id === null || text === '' || updating.has(id)) return;
    if (text !== editingText) setEditingText(text);
    if (!editor.dirty()) {
      setEditingId(null);
      return;
    }
    setUpdating((ids) => new Set(ids).add(id));
    setError('');
    try {
      await editor.saveToEnd();
      // Its own editor only: another reminder's, opened meanwhile, stays with its typing.
      setEditingId((open) => (open === id ? null : open));
    } catch (e) {
      setError(errorMessage(e));
    } finally {
      setUpdating((ids) => {
        const left = new Set(ids);
        left.delete(id);
        return left;
      });
    }
  };

  // The same actions from render to render, so a row is drawn again only when its own reminder or
  // edit changes (ListedReminder).
  const saveEditRef = useRef(saveEdit);
  saveEditRef.current = saveEdit;
  const rowActions = useMemo<RowActions>(
    () => ({
      startEdit: (r) => {
        setEditingId(r.id);
        setError('');
      },
      changeText: setEditingText,
      saveEdit: () => void saveEditRef.current(),
      cancelEdit: () => setEditingId(null),
      remove: (id) => void useReminderStore.getState().remove(id).catch(() => undefined),
    }),
    [],
  );

  const custom = isCustomRecurrence(rule);
  const label = 'mb-1 block text-xs text-slate-500';

  return (
    <DialogFrame title="闹铃提醒" icon="bell" iconClass="text-amber-500" widthClass="max-w-md" onClose={onClose}>
      <div className="space-y-3 text-sm">
        <div>
          <span className={label}>提醒时间（本地时区）</span>
          <div className="flex gap-2">
            <input
              type="date"
              className="input min-w-0 flex-1"
              aria-label="提醒日期"
              value={Number.isNaN(trigger.getTime()) ? '' : ymdOf(trigger)}
              onChange={(e) => setDatePart(e.target.value)}
            />
            <select className="input w-24" aria-label="时" value={trigger.getHours()} onChange={(e) => setTimePart(Number(e.target.value), null)}>
              {HOURS.map((h) => (
                <option key={h} value={h}>
                  {two(h)} 时
                </option>
              ))}
            </select>
            <select className="input w-24" aria-label="分" value={trigger.getMinutes()} onChange={(e) => setTimePart(null, Number(e.target.value))}>
              {MINUTES.map((m) => (
                <option key={m} value={m}>
                  {two(m)} 分
                </option>
              ))}
            </select>
          </div>
        </div>
        <div>
          <span className={label}>重复</span>
          <div className="flex gap-2">
            <RecurrenceSelect
              rule={rule}
              label="重复"
              className="input min-w-0 flex-1"
              onRule={onRuleChange}
              onCustom={() => setPickerOpen(true)}
            />
            {rule ? (
              <input
                type="number"
                min={1}
                className="input w-40"
                placeholder="重复次数（留空=无限）"
                aria-label="重复次数"
                value={count ?? ''}
                onChange={(e) => setCount(e.target.value === '' ? null : Math.max(1, Number(e.target.value)))}
              />
            ) : null}
          </div>
        </div>
        {pickerOpen ? (
          <CustomRecurrencePicker
            value={custom ? rule : ('' as RecurrenceRule)}
            onChange={(r) => setRule(r)}
            onClose={() => setPickerOpen(false)}
          />
        ) : null}
        <div>
          <span className={label}>提前提醒</span>
          <div className="flex flex-wrap items-center gap-1.5">
            {PRESET_DAYS.map((n) => (
              <button
                key={n}
                type="button"
                aria-pressed={advance.includes(n)}
                className={`rounded-lg px-2.5 py-1 text-xs max-sm:min-h-11 ${advance.includes(n) ? 'bg-brand-600 text-white' : 'bg-slate-100 text-slate-600'}`}
                onClick={() => toggleAdvance(n)}
              >
                提前 {n} 天
              </button>
            ))}
            <input
              type="number"
              min={1}
              max={30}
              className="input w-20 py-1 text-xs"
              placeholder="自定义"
              aria-label="自定义提前天数"
              value={customDays}
              onChange={(e) => setCustomDays(e.target.value)}
              onKeyDown={onCustomDaysKey}
            />
            {[...advance]
              .filter((n) => !PRESET_DAYS.includes(n))
              .sort((a, b) => a - b)
              .map((n) => (
                <button key={n} type="button" className="rounded-lg bg-brand-600 px-2.5 py-1 text-xs text-white max-sm:min-h-11" onClick={() => toggleAdvance(n)}>
                  提前 {n} 天 ×
                </button>
              ))}
          </div>
        </div>
        <div>
          <span className={label}>提醒内容</span>
          <textarea
            className="input w-full resize-none"
            rows={2}
            placeholder="到了时间要提醒你什么？（支持「明天9点」智能识别）"
            aria-label="提醒内容"
            {...limitedField(content, REMINDER_TEXT_MAX, (text, _field, open) => {
              setContent(text);
              setComposing(open);
              if (!open) setTyped((n) => n + 1);
            })}
          />
          {held ? (
            <div className="mt-1 flex items-center gap-2 text-xs">
              <span className="badge bg-brand-50 text-brand-700">
                <Icon name="sparkle" size={12} />
                已识别时间
              </span>
              <button
                type="button"
                className="link"
                data-tip="撤销识别，恢复原文"
                aria-label="撤销智能识别"
                onClick={() => {
                  setContent(held.content);
                  setTrigger(held.trigger);
                  setHeld(null);
                }}
              >
                撤销
              </button>
            </div>
          ) : null}
        </div>
        <WorkspaceSelect value={workspace} onChange={setWorkspace} />
        {error ? (
          <p className="flex items-center gap-1.5 rounded-lg bg-red-50 px-3 py-2 text-red-600" role="alert">
            <Icon name="alert" size={14} />
            {error}
          </p>
        ) : null}
        <button type="button" className="btn btn-primary w-full py-2" disabled={saving} onClick={() => void add()}>
          {saving ? '保存中…' : '添加提醒'}
        </button>

        <section>
          <h3 className="mb-2 text-xs font-medium text-slate-600">已设提醒</h3>
          {rows.length === 0 ? (
            <EmptyState icon="bell" title="还没有提醒" className="rounded-lg border border-dashed border-slate-200 py-6" />
          ) : (
            <ul className="space-y-1.5">
              {drawn.map((r) => {
                const isEditing = editingId === r.id;
                return (
                  <ListedReminder
                    key={r.id}
                    reminder={r}
                    isEditing={isEditing}
                    editingContent={isEditing ? editingText : ''}
                    editBegan={isEditing ? (editor.began?.content ?? '') : ''}
                    updating={isEditing && updating.has(r.id)}
                    left={isEditing ? left : null}
                    actions={rowActions}
                  />
                );
              })}
            </ul>
          )}
        </section>
      </div>
    </DialogFrame>
  );
}

/** What the list does for its rows; one object for the dialog's whole life. */
interface RowActions {
  startEdit: (reminder: ReminderRecord) => void;
  changeText: (text: string) => void;
  saveEdit: () => void;
  cancelEdit: () => void;
  remove: (id: string) => void;
}

interface ListedReminderProps {
  reminder: ReminderRecord;
  isEditing: boolean;
  /** The editing text and the busy flag reach only the row being edited (the others show neither). */
  editingContent: string;
  /** The text the reminder held when its editor opened. */
  editBegan: string;
  updating: boolean;
  /** Where the reminder being edited went, once it left the list. */
  left: LeftList | null;
  actions: RowActions;
}

/**
 * One row of the list, drawn again only when its own reminder or edit changes: typing into the
 * form above or into another row's text draws no row again.
 */
const ListedReminder = memo(function ListedReminder({ reminder, isEditing, editingContent, editBegan, updating, left, actions }: ListedReminderProps) {
  return (
    <ReminderRow
      reminder={reminder}
      isEditing={isEditing}
      editingContent={editingContent}
      editBegan={editBegan}
      onChangeEditingContent={actions.changeText}
      onStartEdit={() => actions.startEdit(reminder)}
      onSaveEdit={actions.saveEdit}
      onCancelEdit={actions.cancelEdit}
      updating={updating}
      left={left}
      onRemove={() => actions.remove(reminder.id)}
    />
  );
});
