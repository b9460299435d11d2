// The tasks of one day: the list in the one task order, adding with smart date and time
// recognition, an optional reminder, inline editing, and bulk complete and delete. The inline
// editor holds the version it opened: untouched, it shows the task as stored, and its save is
// an edit from that version (only the fields changed in it).
import { memo, useCallback, useEffect, useMemo, useRef, useState, type KeyboardEvent, type MouseEvent, type ReactNode } from 'react';
import { flushSync } from 'react-dom';
import { errorMessage } from '../../core/api/client';
import type { RecurrenceRule, SubtaskItem, TaskPriority, TaskRecord } from '../../core/db/types';
import { isCustomRecurrence } from '../../core/domain/recurrence';
import { entrances } from '../../core/hooks/entrances';
import { useOpenedVersion } from '../../core/hooks/useOpenedVersion';
import { useTypedDuringSave } from '../../core/hooks/typedDuringSave';
import { parseSmartDateTime } from '../../core/domain/smartParse';
import { sortTasks } from '../../core/domain/taskOrder';
import { useDisplaySettingsStore } from '../../core/stores/displaySettingsStore';
import { useReminderStore } from '../../core/stores/reminderStore';
import { useTaskStore } from '../../core/stores/taskStore';
import { useUiStore } from '../../core/stores/uiStore';
import { CustomRecurrencePicker } from '../editors/CustomRecurrencePicker';
import { SubtaskEditor } from '../editors/SubtaskEditor';
import { TagEditor } from '../editors/TagEditor';
import { LeftListNote, useRowsKeepingEdited, type LeftList } from '../editors/keptRow';
import { beforeCatchUp } from '../ui/beneathDialogs';
import { DialogFrame } from '../ui/DialogFrame';
import { Icon } from '../ui/Icon';
import { limitedField } from '../ui/lengthLimit';
import { PrioritySelect, priorityDotClass } from '../ui/priority';
import { useDrawnCount } from '../ui/useDrawnCount';
import { localInstant, taskRepeatLabel } from './taskLabels';
import { isActingEnter } from '../ui/enterKey';
import { RecurrenceSelect } from '../editors/RecurrenceSelect';

/** Text fields of a task are capped in UTF-16 code units. */
export const maxTaskContent = 500;
/** The pause after typing before the text is recognised. */
export const smartParseDelayMs = 400;

const EMPTY_TASKS: TaskRecord[] = [];

/**
 * Every task held, day by day, for the tag fields' suggestions: walked when a suggestion list is
 * open, not copied into one list on every change of any day (an edit or a completion, while the
 * user waits for it to show).
 */
function everyHeldTask(tasksByDate: Readonly<Record<string, readonly TaskRecord[]>>): Iterable<TaskRecord> {
  return {
    *[Symbol.iterator]() {
      for (const list of Object.values(tasksByDate)) yield* list;
    },
  };
}

interface SmartParseUndo {
  raw: string;
  date?: string;
  prevTime: string;
  prevWithReminder: boolean;
}

interface ReminderRetry {
  content: string;
  triggerAt: number;
}

/** What the inline editor edits of a task. */
interface EditFields {
  content: string;
  priority: TaskPriority;
  time: string;
  subtasks: SubtaskItem[];
  tags: string[];
}

interface EditDraft extends EditFields {
  id: string;
}

const editFields = (task: TaskRecord): EditFields => ({
  content: task.content,
  priority: task.priority ?? '',
  time: task.time ?? '',
  subtasks: task.subtasks ?? [],
  tags: task.tags ?? [],
});
const editForm = { draftOf: editFields, empty: { content: '', priority: '', time: '', subtasks: [], tags: [] } as EditFields };

export interface DayTaskPanelProps {
  dateStr: string;
  onClose: () => void;
}

const stop = (e: MouseEvent) => e.stopPropagation();

export function DayTaskPanel({ dateStr, onClose }: DayTaskPanelProps) {
  const dayTasks = useTaskStore((s) => s.tasksByDate[dateStr] ?? EMPTY_TASKS);
  const tasksByDate = useTaskStore((s) => s.tasksByDate);
  const smartParse = useDisplaySettingsStore((s) => s.smartParse);
  const openReview = useUiStore((s) => s.openReview);

  const tasks = useMemo(() => sortTasks(dayTasks), [dayTasks]);
  const allTasks = useMemo(() => everyHeldTask(tasksByDate), [tasksByDate]);

  const [text, setText] = useState('');
  // An input method's composition open in the new-task field: its text is letters, not yet words
  // to recognise, and the field is not rewritten under it.
  const [composing, setComposing] = useState(false);
  const [rule, setRule] = useState<RecurrenceRule>('');
  const [pickerOpen, setPickerOpen] = useState(false);
  const [count, setCount] = useState('');
  const [priority, setPriority] = useState<TaskPriority>('');
  const [time, setTime] = useState('');
  const [tags, setTags] = useState<string[]>([]);
  const [withReminder, setWithReminder] = useState(false);
  const [recognition, setRecognition] = useState<SmartParseUndo | null>(null);
  const [error, setError] = useState('');
  const [retry, setRetry] = useState<ReminderRetry | null>(null);
  const [adding, setAdding] = useState(false);
  const [selected, setSelected] = useState<ReadonlySet<string>>(() => new Set());
  const [bulkBusy, setBulkBusy] = useState(false);
  const [editingId, setEditingId] = useState<string | null>(null);
  // The editors whose saves are under way: one editor's save ends only its own editor.
  const [saving, setSaving] = useState<ReadonlySet<string>>(() => new Set());
  // The task being edited wherever it is held: another device may move it to another day.
  const editor = useOpenedVersion(entrances.task, editingId, editForm);
  const edited = editor.held;
  // The row being edited stays drawn once its task left the day (see keptRow).
  const { rows, left } = useRowsKeepingEdited(tasks, edited, editor.stored);
  // A busy day holds dozens of tasks while the list shows about ten: the rows it can show come
  // with the panel, the rest in short steps right after its first paint.
  const drawnRows = useDrawnCount(rows.length);
  const editDraft = editor.draft;
  const edit = useMemo<EditDraft | null>(
    () => (editingId === null ? null : { id: editingId, ...editDraft }),
    [editingId, editDraft],
  );
  const setEditDraft = editor.setDraft;
  const onEditChange = useCallback(({ id: _id, ...fields }: EditDraft) => setEditDraft(fields), [setEditDraft]);

  const inputRef = useRef<HTMLInputElement>(null);
  // Busy flags as refs too: a second press in the same tick must see the first.
  const addingRef = useRef(false);
  const bulkRef = useRef(false);
  const savingRef = useRef(new Set<string>());
  const editingRef = useRef(editingId);
  editingRef.current = editingId;
  // The new task's text: what was typed into it while a task was added stays in it.
  const settleAdd = useTypedDuringSave(text);
  // The recognition timer reads the fields as they are when it fires.
  const timeRef = useRef(time);
  timeRef.current = time;
  const reminderRef = useRef(withReminder);
  reminderRef.current = withReminder;
  // After "撤销" the restored text stays unrecognised until the user edits it.
  const suppressedRef = useRef<string | null>(null);

  useEffect(() => {
    inputRef.current?.focus();
  }, []);

  // Tasks that leave the day leave the selection. With none selected nothing is asked of React:
  // an update asked from this effect, even one that changes nothing, rendered the whole panel
  // once more after every change of the day (a save's, between its two frames).
  const anySelected = selected.size > 0;
  useEffect(() => {
    if (!anySelected) return;
    setSelected((prev) => {
      const ids = new Set(dayTasks.map((t) => t.id));
      const kept = [...prev].filter((id) => ids.has(id));
      return kept.length === prev.size ? prev : new Set(kept);
    });
  }, [dayTasks, anySelected]);

  useEffect(() => {
    // Not while a task is added: the text it was added from stays as it is until then.
    if (!smartParse || recognition || adding || composing) return;
    const timer = setTimeout(() => {
      if (suppressedRef.current !== null && suppressedRef.current === text) return;
      const trimmed = text.trim();
      if (!trimmed) return;
      const result = parseSmartDateTime(trimmed, new Date());
      if (!result.date && !result.time) return;
      setRecognition({
        raw: text,
        date: result.date,
        prevTime: timeRef.current,
        prevWithReminder: reminderRef.current,
      });
      setText(result.remainder);
      if (result.time) {
        setTime(result.time);
        setWithReminder(true);
      }
    }, smartParseDelayMs);
    return () => clearTimeout(timer);
  }, [text, smartParse, recognition, adding, composing]);

  const onTextChange = (value: string, _field: unknown, open: boolean) => {
    suppressedRef.current = null;
    setText(value);
    setComposing(open);
  };

  const undoRecognition = () => {
    if (!recognition) return;
    suppressedRef.current = recognition.raw;
    setText(recognition.raw);
    setTime(recognition.prevTime);
    setWithReminder(recognition.prevWithReminder);
    setRecognition(null);
    inputRef.current?.focus();
  };

  const createReminder = (content: string, triggerAt: number) =>
    useReminderStore.getState().create({ content, trigger_at: triggerAt });

  const add = async () => {
    const content = text.trim();
    if (!content || addingRef.current) return;
    addingRef.current = true;
    setAdding(true);
    setError('');
    const day = recognition?.date ?? dateStr;
    try {
      try {
        await settleAdd(
          () =>
            beforeCatchUp(
              useTaskStore.getState().createTask(day, content, {
                recurrence: rule,
                count: count === '' ? null : Number(count),
                priority,
                time,
                tags,
              }),
            ),
          { untyped: () => setText('') },
        );
      } catch (err) {
        setError(errorMessage(err));
        return;
      }
      // The recognition was of the text added, whatever the field holds now.
      setRecognition(null);
      suppressedRef.current = null;
      if (time && withReminder) {
        const triggerAt = localInstant(day, time);
        try {
          await createReminder(content, triggerAt);
          setRetry(null);
        } catch {
          setRetry({ content, triggerAt });
          setError('任务已添加，但提醒创建失败');
        }
      }
      inputRef.current?.focus();
    } finally {
      addingRef.current = false;
      setAdding(false);
    }
  };

  const retryReminder = async () => {
    if (!retry || addingRef.current) return;
    addingRef.current = true;
    setAdding(true);
    setError('');
    try {
      await createReminder(retry.content, retry.triggerAt);
      setRetry(null);
    } catch (err) {
      setError(errorMessage(err));
    } finally {
      addingRef.current = false;
      setAdding(false);
    }
  };

  const chosen = tasks.filter((t) => selected.has(t.id));
  const allChosenDone = chosen.length > 0 && chosen.every((t) => t.completed);
  const allSelected = tasks.length > 0 && tasks.every((t) => selected.has(t.id));

  const runBulk = async (action: (picked: TaskRecord[]) => Promise<void>) => {
    if (bulkRef.current || chosen.length === 0) return;
    const picked = chosen;
    bulkRef.current = true;
    setBulkBusy(true);
    setError('');
    try {
      await beforeCatchUp(action(picked));
      setSelected(new Set());
    } catch (err) {
      setError(errorMessage(err));
    } finally {
      bulkRef.current = false;
      setBulkBusy(false);
    }
  };
  const bulkComplete = () => {
    const completed = !allChosenDone;
    return runBulk((picked) => useTaskStore.getState().completeMany(picked, completed));
  };
  const bulkDelete = () =>
    runBulk((picked) => {
      // A task the user deletes here takes its open editor with it.
      if (picked.some((t) => t.id === editingId)) closeEdit();
      return useTaskStore.getState().deleteMany(picked);
    });

  // The rows' handlers keep their identity across renders, so typing in the add field or
  // ticking one row draws that row alone, not all of the day's rows again.
  const toggleSelected = useCallback(
    (id: string) =>
      setSelected((prev) => {
        const next = new Set(prev);
        if (next.has(id)) next.delete(id);
        else next.add(id);
        return next;
      }),
    [],
  );

  const openEdit = useCallback((task: TaskRecord) => {
    setError('');
    setEditingId(task.id);
  }, []);

  // The focus leaves the editor's field before the editor goes: WebKitGTK takes some 150 ms over
  // a frame that removes the element holding the focus, against some 50 ms for the same frame
  // once the focus has left it. The focus ends on the page either way, as it always did; the
  // editor goes in the same task, so no frame shows it without the focus. `together` is a state
  // change made in the same render.
  const closeEdit = useCallback((together?: () => void) => {
    const focused = document.activeElement;
    if (focused instanceof HTMLElement && focused.closest('[data-task-editor]')) focused.blur();
    flushSync(() => {
      setEditingId(null);
      together?.();
    });
  }, []);

  const saveEdit = async () => {
    if (!edit || !edited || savingRef.current.has(edit.id)) return;
    const { id } = edit;
    const content = edit.content.trim();
    if (!content) return;
    if (content !== edit.content) editor.setDraft((draft) => ({ ...draft, content }));
    if (!editor.dirty()) {
      closeEdit();
      return;
    }
    savingRef.current.add(id);
    setSaving(new Set(savingRef.current));
    setError('');
    const ended = () => {
      savingRef.current.delete(id);
      setSaving(new Set(savingRef.current));
    };
    try {
      await beforeCatchUp(editor.saveToEnd());
    } catch (err) {
      ended();
      setError(errorMessage(err));
      return;
    }
    // The save ends its own editor only: another task's, opened meanwhile, stays with its typing.
    // The editor closes and the busy flag clears in one render, not a second one after it.
    if (editingRef.current === id) closeEdit(ended);
    else ended();
  };

  const onNewTaskKey = (e: KeyboardEvent<HTMLInputElement>) => {
    if (isActingEnter(e)) {
      e.preventDefault();
      void add();
    }
  };

  // Saving reads the draft and the day's tasks as they are when it runs.
  const saveEditRef = useRef(saveEdit);
  saveEditRef.current = saveEdit;
  const onSave = useCallback(() => void saveEditRef.current(), []);

  const onEditKey = useCallback((e: KeyboardEvent<HTMLInputElement>) => {
    if (isActingEnter(e)) {
      e.preventDefault();
      void saveEditRef.current();
    } else if (e.key === 'Escape') {
      // Closes the editor only; the panel stays.
      e.preventDefault();
      e.stopPropagation();
      closeEdit();
    }
  }, [closeEdit]);

  const onRuleChange = (value: RecurrenceRule) => {
    setRule(value);
    if (value === '') setCount('');
  };
  const onCountChange = (value: string) => {
    if (value.trim() === '') {
      setCount('');
      return;
    }
    const n = Math.trunc(Number(value));
    if (!Number.isFinite(n)) return;
    setCount(String(Math.max(1, n)));
  };
  const onTimeChange = (value: string) => {
    setTime(value);
    if (!value) setWithReminder(false);
  };

  const title = `${dateStr} 的任务`;
  const chipText = recognition ? [recognition.date ?? '', time].filter(Boolean).join(' ') : '';

  const bulkButtons =
    chosen.length > 0 ? (
      <div className="flex items-center gap-1.5" data-bulk-actions="">
        <button type="button" className="btn btn-secondary px-2.5 py-1 text-xs" disabled={bulkBusy} onClick={() => void bulkComplete()}>
          {allChosenDone ? `未完成（${chosen.length}）` : `完成（${chosen.length}）`}
        </button>
        <button type="button" className="btn btn-danger px-2.5 py-1 text-xs" disabled={bulkBusy} onClick={() => void bulkDelete()}>
          删除（{chosen.length}）
        </button>
      </div>
    ) : null;

  const body: ReactNode = (
    <div className="flex flex-col gap-3" data-day-panel={dateStr}>
      {tasks.length > 0 ? (
        <div className="flex items-center gap-2 text-xs">
          <button
            type="button"
            className="link"
            onClick={() => setSelected(allSelected ? new Set() : new Set(tasks.map((t) => t.id)))}
          >
            {allSelected ? '取消全选' : '全选'}
          </button>
          {selected.size > 0 ? <span className="text-slate-500">已选 {selected.size} 项</span> : null}
        </div>
      ) : null}
      {rows.length === 0 ? (
        <p className="py-3 text-center text-sm text-slate-400">还没有任务，在下面添加一条吧</p>
      ) : (
        <ul className="-mx-1 flex max-h-[55vh] flex-col gap-0.5 overflow-y-auto px-1 lg:max-h-72" aria-label="任务列表">
          {rows.slice(0, drawnRows).map((task) => {
            const editing = edit?.id === task.id;
            return (
              <TaskRow
                key={task.id}
                task={task}
                selected={selected.has(task.id)}
                onToggle={toggleSelected}
                edit={editing ? edit : null}
                editBegan={editing ? (editor.began?.content ?? '') : ''}
                onOpenEdit={openEdit}
                onEditChange={onEditChange}
                onSave={onSave}
                onEditKey={onEditKey}
                saving={editing && saving.has(task.id)}
                allTasks={editing ? allTasks : EMPTY_TASKS}
                left={editing ? left : null}
              />
            );
          })}
        </ul>
      )}
      {error ? (
        <p className="text-sm text-red-600" role="alert">
          {error}
        </p>
      ) : null}
      {retry ? (
        <button type="button" className="btn btn-secondary self-start px-3 py-1.5 text-xs" disabled={adding} onClick={() => void retryReminder()}>
          补建提醒（{retry.content}）
        </button>
      ) : null}
      <div className="flex gap-2">
        <input
          ref={inputRef}
          className="input min-w-0 flex-1"
          placeholder="输入任务，回车添加"
          aria-label="新任务"
          {...limitedField(text, maxTaskContent, onTextChange)}
          onKeyDown={onNewTaskKey}
        />
        <button type="button" className="btn btn-primary px-4" disabled={!text.trim() || adding} onClick={() => void add()}>
          添加
        </button>
      </div>
      {recognition ? (
        <div className="flex items-center gap-2 text-xs">
          <span className="badge bg-brand-50 text-brand-700" data-smart-chip="">
            <Icon name="sparkle" size={14} />
            {chipText}
          </span>
          <button
            type="button"
            className="link text-xs"
            data-tip="撤销识别，恢复原文"
            aria-label="撤销智能识别"
            onClick={undoRecognition}
          >
            撤销
          </button>
        </div>
      ) : null}
      <div className="flex flex-wrap items-center gap-2">
        <RecurrenceSelect
          rule={rule}
          label="重复规则"
          className="input w-auto sm:py-1.5"
          onRule={onRuleChange}
          onCustom={() => setPickerOpen(true)}
        />
        {rule !== '' ? (
          <input
            type="number"
            min={1}
            className="input w-36 sm:py-1.5"
            placeholder="次数（空=无限）"
            aria-label="重复次数"
            value={count}
            onChange={(e) => onCountChange(e.target.value)}
          />
        ) : null}
      </div>
      {pickerOpen ? (
        <CustomRecurrencePicker
          value={isCustomRecurrence(rule) ? rule : ''}
          onChange={setRule}
          onClose={() => setPickerOpen(false)}
        />
      ) : null}
      <div className="flex flex-wrap items-center gap-2">
        <PrioritySelect value={priority} onChange={setPriority} />
        <input
          type="time"
          className="input w-auto sm:py-1.5"
          aria-label="任务时间（空为全天）"
          value={time}
          onChange={(e) => onTimeChange(e.target.value)}
        />
        {time ? (
          <label className="flex items-center gap-1.5 text-sm text-slate-600">
            <input type="checkbox" checked={withReminder} onChange={(e) => setWithReminder(e.target.checked)} />
            同时创建提醒
          </label>
        ) : null}
      </div>
      <TagEditor value={tags} onChange={setTags} allTasks={allTasks} />
      <button type="button" className="link self-start text-xs" onClick={openReview}>
        按遗忘曲线生成复习计划 →
      </button>
    </div>
  );

  return (
    <DialogFrame title={title} widthClass="max-w-md" onClose={onClose} onEscape={onClose} actions={bulkButtons}>
      {body}
    </DialogFrame>
  );
}

interface TaskRowProps {
  task: TaskRecord;
  selected: boolean;
  onToggle: (id: string) => void;
  edit: EditDraft | null;
  /** The content the task held when its editor opened: the field's room while it stays open. */
  editBegan: string;
  onOpenEdit: (task: TaskRecord) => void;
  onEditChange: (draft: EditDraft) => void;
  onSave: () => void;
  onEditKey: (e: KeyboardEvent<HTMLInputElement>) => void;
  /** Whether this row's edit is being saved. */
  saving: boolean;
  /** The tasks whose tags the row's tag field suggests; only the row being edited needs them. */
  allTasks: Iterable<TaskRecord>;
  /** Where the task being edited went, once it left the day (null while it is on it). */
  left: LeftList | null;
}

const TaskRow = memo(function TaskRow({
  task,
  selected,
  onToggle,
  edit,
  editBegan,
  onOpenEdit,
  onEditChange,
  onSave,
  onEditKey,
  saving,
  allTasks,
  left,
}: TaskRowProps) {
  const tags = task.tags ?? [];
  const subtasks = task.subtasks ?? [];
  const done = subtasks.filter((s) => s.done).length;
  return (
    <li
      data-task-row={task.id}
      aria-selected={selected}
      onClick={() => onToggle(task.id)}
      className={`group flex cursor-pointer flex-col gap-2 rounded-lg px-2 py-1.5 transition-colors ${
        selected ? 'bg-brand-50' : 'hover:bg-slate-50'
      }`}
    >
      <div className="flex min-w-0 items-center gap-2 text-sm">
        <span
          className={`flex size-4 shrink-0 items-center justify-center rounded border text-[10px] leading-none ${
            selected ? 'border-brand-600 bg-brand-600 text-white' : 'border-slate-300 bg-white'
          }`}
          aria-hidden="true"
        >
          {selected ? '✓' : ''}
        </span>
        <span
          role="img"
          aria-label="优先级"
          className={`size-2 shrink-0 rounded-full ${priorityDotClass(task.priority) || 'bg-slate-300'}`}
        />
        {task.time ? <span className="shrink-0 text-xs text-slate-500 nums">{task.time}</span> : null}
        <span className={`min-w-0 flex-1 truncate ${task.completed ? 'text-slate-400 line-through opacity-70' : 'text-slate-800'}`}>
          {task.content}
        </span>
        {tags.slice(0, 2).map((tag) => (
          <span key={tag} className="badge shrink-0 bg-slate-100 text-slate-600">
            #{tag}
          </span>
        ))}
        {tags.length > 2 ? <span className="shrink-0 text-xs text-slate-400">+{tags.length - 2}</span> : null}
        {edit ? (
          <button
            type="button"
            className="btn btn-primary shrink-0 px-2.5 py-1 text-xs"
            disabled={!edit.content.trim() || saving}
            onClick={(e) => {
              e.stopPropagation();
              onSave();
            }}
          >
            保存
          </button>
        ) : (
          <button
            type="button"
            className="btn-icon shrink-0 lg:opacity-0 lg:group-hover:opacity-100 lg:focus-visible:opacity-100"
            aria-label="修改任务"
            data-tip="修改任务"
            onClick={(e) => {
              e.stopPropagation();
              onOpenEdit(task);
            }}
          >
            <Icon name="edit" size={16} />
          </button>
        )}
        {task.recurrence ? <span className="shrink-0 text-xs text-slate-400">{taskRepeatLabel(task)}</span> : null}
        {subtasks.length > 0 ? (
          <span className="shrink-0 text-xs text-slate-400 nums" title={`子任务 ${done}/${subtasks.length}`}>
            ✓{done}/{subtasks.length}
          </span>
        ) : null}
        {task.completed ? <span className="shrink-0 text-xs text-slate-400">已完成</span> : null}
      </div>
      {edit ? (
        <div className="flex flex-col gap-2 pl-6" onClick={stop} data-task-editor="">
          {left ? <LeftListNote left={left} elsewhere={`已被另一设备移到 ${task.date}，保存后仍存入这条任务`} /> : null}
          <input
            autoFocus
            className="input"
            aria-label="修改任务内容"
            {...limitedField(edit.content, maxTaskContent, (content) => onEditChange({ ...edit, content }), editBegan)}
            onKeyDown={onEditKey}
          />
          <div className="flex flex-wrap items-center gap-2">
            <PrioritySelect value={edit.priority} onChange={(priority) => onEditChange({ ...edit, priority })} />
            <input
              type="time"
              className="input w-auto sm:py-1.5"
              aria-label="任务时间（空为全天）"
              value={edit.time}
              onChange={(e) => onEditChange({ ...edit, time: e.target.value })}
            />
          </div>
          <SubtaskEditor value={edit.subtasks} onChange={(subtasks) => onEditChange({ ...edit, subtasks })} />
          <TagEditor value={edit.tags} onChange={(tags) => onEditChange({ ...edit, tags })} allTasks={allTasks} />
        </div>
      ) : null}
    </li>
  );
});
