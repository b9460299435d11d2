import { useEffect, useRef } from 'react';
import type { ReminderRecord } from '../../core/db/types';
import { LeftListNote, type LeftList } from '../../screens/editors/keptRow';
import { MaskIcon } from '../../screens/ui/Icon';
import { advanceDaysLabel, formatDateTime, reminderRepeatLabel } from './reminderLabels';
import { isActingEnter } from '../../screens/ui/enterKey';
import { limitedField } from '../../screens/ui/lengthLimit';

export const REMINDER_TEXT_MAX = 500;

export interface ReminderRowProps {
  reminder: ReminderRecord;
  isEditing: boolean;
  editingContent: string;
  /** The text the reminder held when its editor opened: the edit box's room while it stays open. */
  editBegan: string;
  onChangeEditingContent: (text: string) => void;
  onStartEdit: () => void;
  onSaveEdit: () => void;
  onCancelEdit: () => void;
  updating: boolean;
  /** Where the reminder being edited went, once it left the list (null while it is in it). */
  left?: LeftList | null;
  onRemove: () => void;
}

/** Grows the box to its text, so a long reminder is edited without a scroll bar. */
function fit(box: HTMLTextAreaElement | null): void {
  if (!box) return;
  box.style.height = 'auto';
  box.style.height = `${box.scrollHeight}px`;
}

export function ReminderRow(props: ReminderRowProps) {
  const { reminder, isEditing, editingContent, updating } = props;
  const box = useRef<HTMLTextAreaElement>(null);
  useEffect(() => {
    if (!isEditing) return;
    box.current?.focus();
    fit(box.current);
  }, [isEditing]);

  const past = reminder.trigger_at <= Date.now();
  const repeat = reminderRepeatLabel(reminder);
  const advance = advanceDaysLabel(reminder);
  const action = 'btn btn-ghost px-2 py-1 text-xs max-sm:min-h-11';

  return (
    <li
      // Rows out of sight are neither laid out nor painted: hundreds of them open at once.
      className={`flex items-start gap-2.5 rounded-lg border px-2.5 py-2 [contain-intrinsic-size:auto_3.5rem] [content-visibility:auto] ${isEditing ? 'border-brand-500' : 'border-slate-200'}`}
      data-reminder-row={reminder.id}
      data-past={past}
    >
      <span
        className={`mt-0.5 flex size-7 shrink-0 items-center justify-center rounded-lg ${
          past ? 'bg-slate-100 text-slate-400' : 'bg-amber-100 text-amber-600'
        }`}
      >
        <MaskIcon name="bell" size={14} />
      </span>
      <div className="min-w-0 flex-1">
        {isEditing && props.left ? <LeftListNote left={props.left} /> : null}
        {isEditing ? (
          <textarea
            ref={box}
            rows={1}
            className="input w-full resize-none py-1 text-sm"
            aria-label="修改提醒内容"
            {...limitedField(editingContent, REMINDER_TEXT_MAX, (text, field: HTMLTextAreaElement) => {
              props.onChangeEditingContent(text);
              fit(field);
            }, props.editBegan)}
            onKeyDown={(e) => {
              if (isActingEnter(e) && !e.shiftKey) {
                e.preventDefault();
                props.onSaveEdit();
              } else if (e.key === 'Escape') {
                // Ends the edit only; the dialog around stays.
                e.preventDefault();
                e.stopPropagation();
                if (!updating) props.onCancelEdit();
              }
            }}
          />
        ) : (
          <p className={`text-sm break-words whitespace-pre-wrap ${past ? 'text-slate-400 line-through' : 'text-slate-800'}`}>
            {reminder.content}
          </p>
        )}
        <p className="mt-0.5 text-xs text-slate-500">
          <span className="nums">{formatDateTime(reminder.trigger_at)}</span>
          {repeat ? <span className="text-amber-600"> · {repeat}</span> : null}
          {advance ? <span className="text-brand-600"> · {advance}</span> : null}
        </p>
      </div>
      <div className="flex shrink-0 gap-0.5">
        {isEditing ? (
          <>
            <button type="button" className={action} disabled={updating || editingContent.trim() === ''} onClick={props.onSaveEdit}>
              保存
            </button>
            <button type="button" className={action} disabled={updating} onClick={props.onCancelEdit}>
              取消
            </button>
          </>
        ) : (
          <>
            <button type="button" className={action} onClick={props.onStartEdit}>
              修改
            </button>
            <button type="button" className={`${action} text-red-600`} onClick={props.onRemove}>
              删除
            </button>
          </>
        )}
      </div>
    </li>
  );
}
