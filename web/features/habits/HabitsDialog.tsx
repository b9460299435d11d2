// The habits module's one screen: create habits, check in for today, rename, archive, restore
// and delete. Every change goes through the habit store; the dialog keeps only its form.
import { useEffect, useMemo, useState, type KeyboardEvent } from 'react';
import type { HabitRecord, HabitSchedule } from '../../core/db/types';
import { formatYmd } from '../../core/domain/dates';
import { activeHabits } from '../../core/domain/habits';
import { entrances } from '../../core/hooks/entrances';
import { useOpenedVersion } from '../../core/hooks/useOpenedVersion';
import { useTypedDuringSave } from '../../core/hooks/typedDuringSave';
import { useHabitStore } from '../../core/stores/habitStore';
import { useRowsKeepingEdited } from '../../screens/editors/keptRow';
import { ConfirmDialog } from '../../screens/ui/ConfirmDialog';
import { DialogFrame } from '../../screens/ui/DialogFrame';
import { EmptyState } from '../../screens/ui/EmptyState';
import { Icon } from '../../screens/ui/Icon';
import { limitedField } from '../../screens/ui/lengthLimit';
import { HABIT_NAME_MAX, HabitCard } from './HabitCard';
import { habitColors, habitIconOf, habitIcons } from './habitIcons';
import { isActingEnter } from '../../screens/ui/enterKey';
import { useDrawnCount } from '../../screens/ui/useDrawnCount';

/** Cards drawn with the dialog: more than its tallest window shows. */
const FIRST_CARDS = 8;

const TARGETS = [1, 2, 3, 4, 5, 6, 7];

function choiceClass(on: boolean): string {
  return on ? 'bg-brand-600 text-white' : 'bg-slate-100 text-slate-600 hover:bg-slate-200';
}

const nameForm = { draftOf: (habit: HabitRecord) => ({ name: habit.name }), empty: { name: '' } };

export function HabitsDialog({ onClose }: { onClose: () => void }) {
  const habits = useHabitStore((s) => s.habits);
  const [name, setName] = useState('');
  const [icon, setIcon] = useState('');
  const [color, setColor] = useState(habitColors[0]);
  const [schedule, setSchedule] = useState<HabitSchedule>('daily');
  const [target, setTarget] = useState(3);
  const [error, setError] = useState('');
  const [busy, setBusy] = useState(false);
  const [renaming, setRenaming] = useState<string | null>(null);
  // The name being edited holds the version it opened (see useOpenedVersion).
  const renamer = useOpenedVersion(entrances.habit, renaming, nameForm);
  const editedName = renamer.draft.name;
  const setEditedName = (name: string) => renamer.setDraft({ name });
  const [deleting, setDeleting] = useState<string | null>(null);
  const [archivedOpen, setArchivedOpen] = useState(false);
  // The new habit's name: what was typed into it while a habit was created stays in it.
  const settleCreate = useTypedDuringSave(name);

  useEffect(() => {
    useHabitStore.getState().fetchAll().catch(() => undefined);
  }, []);

  const active = useMemo(() => activeHabits(habits), [habits]);
  // The cards are tall: the dialog opens with a screenful of them, the rest follow once it is painted.
  // The card being renamed stays drawn once its habit is archived or deleted elsewhere (see keptRow).
  const { rows, left } = useRowsKeepingEdited(active, renamer.held, renamer.stored);
  const drawn = rows.slice(0, useDrawnCount(rows.length, FIRST_CARDS));
  const archived = useMemo(() => habits.filter((h) => h.archived), [habits]);
  const today = formatYmd(new Date());
  const store = () => useHabitStore.getState();

  const create = async () => {
    const trimmed = name.trim();
    if (trimmed === '') {
      setError('请填写习惯名称');
      return;
    }
    if (busy) return;
    setBusy(true);
    setError('');
    try {
      await settleCreate(() => store().create({ name: trimmed, icon, color, schedule, weekly_target: target }), {
        untyped: () => setName(''),
      });
    } catch {
      setError('创建失败，请重试');
    } finally {
      setBusy(false);
    }
  };

  const saveRename = async () => {
    const id = renaming;
    const trimmed = editedName.trim();
    if (trimmed !== editedName) setEditedName(trimmed);
    if (trimmed === '' || !renamer.dirty()) {
      setRenaming(null);
      return;
    }
    try {
      await renamer.saveToEnd();
      // Its own renamer only: another habit's, opened meanwhile, stays with its typing.
      setRenaming((open) => (open === id ? null : open));
    } catch {
      setError('重命名失败，请重试');
    }
  };

  const archive = async (id: string) => {
    setError('');
    // A habit the user archives here takes its open renamer with it.
    if (id === renaming) setRenaming(null);
    try {
      await store().update(id, { archived: true });
    } catch {
      setError('归档失败，请重试');
    }
  };

  const confirmDelete = async () => {
    if (deleting === null) return;
    if (deleting === renaming) setRenaming(null);
    await store()
      .remove(deleting)
      .catch(() => undefined);
    setDeleting(null);
  };

  const onNameKey = (e: KeyboardEvent<HTMLInputElement>) => {
    if (isActingEnter(e)) {
      e.preventDefault();
      void create();
    }
  };

  const deletingName = habits.find((h) => h.id === deleting)?.name ?? '';

  return (
    <DialogFrame title="习惯打卡" icon="check" iconClass="text-brand-600" widthClass="max-w-md" onClose={onClose}>
      <div className="space-y-3 text-sm">
        <div className="space-y-2.5 rounded-xl bg-slate-50 p-3">
          <div className="flex gap-2">
            <input
              className="input min-w-0 flex-1"
              placeholder="新习惯名称，如：每天读书"
              aria-label="习惯名称"
              {...limitedField(name, HABIT_NAME_MAX, setName)}
              onKeyDown={onNameKey}
            />
            <button type="button" className="btn btn-primary shrink-0 px-4" disabled={busy || name.trim() === ''} onClick={() => void create()}>
              {busy ? '创建中…' : '创建'}
            </button>
          </div>
          <div className="flex flex-wrap gap-1">
            {habitIcons.map((h) => (
              <button
                key={h.name}
                type="button"
                aria-label={h.label}
                data-tip={h.label}
                aria-pressed={icon === h.name}
                className={`flex size-7 items-center justify-center rounded-lg transition-colors ${choiceClass(icon === h.name)}`}
                onClick={() => setIcon(h.name)}
              >
                <Icon name={h.icon} size={16} />
              </button>
            ))}
          </div>
          <div className="flex items-center gap-2">
            {habitColors.map((c) => (
              <button
                key={c}
                type="button"
                aria-label={`颜色 ${c}`}
                aria-pressed={color === c}
                className={`rounded-full transition-transform ${color === c ? 'size-7 ring-2 ring-slate-700 ring-offset-2' : 'size-6'}`}
                style={{ backgroundColor: c }}
                onClick={() => setColor(c)}
              />
            ))}
          </div>
          <div className="flex flex-wrap items-center gap-1.5 text-xs">
            {(
              [
                ['daily', '每天'],
                ['weekly', '每周'],
              ] as const
            ).map(([value, label]) => (
              <button
                key={value}
                type="button"
                aria-pressed={schedule === value}
                className={`rounded-lg px-3 py-1.5 transition-colors ${choiceClass(schedule === value)}`}
                onClick={() => setSchedule(value)}
              >
                {label}
              </button>
            ))}
            {schedule === 'weekly' ? (
              <span className="flex items-center gap-1.5">
                <span className="flex gap-1">
                  {TARGETS.map((n) => (
                    <button
                      key={n}
                      type="button"
                      aria-label={`每周 ${n} 天`}
                      aria-pressed={target === n}
                      className={`size-6 rounded-md transition-colors ${choiceClass(target === n)}`}
                      onClick={() => setTarget(n)}
                    >
                      {n}
                    </button>
                  ))}
                </span>
                <span className="text-slate-500">天 / 周</span>
              </span>
            ) : null}
          </div>
        </div>

        {error ? (
          <p className="text-red-600" role="alert">
            {error}
          </p>
        ) : null}

        {rows.length === 0 ? (
          <EmptyState icon="check" title="还没有习惯" hint="创建第一个习惯，在月历与日程里一键打卡。" className="py-8" />
        ) : (
          <ul className="space-y-2">
            {drawn.map((h) => (
              <HabitCard
                key={h.id}
                habit={h}
                todayStr={today}
                isEditing={renaming === h.id}
                editingName={editedName}
                editBegan={renaming === h.id ? (renamer.began?.name ?? '') : ''}
                onChangeEditingName={setEditedName}
                onStartEdit={() => setRenaming(h.id)}
                left={renaming === h.id ? left : null}
                onSaveEdit={() => void saveRename()}
                onCancelEdit={() => setRenaming(null)}
                onToggleToday={() => void store().toggle(h.id, today).catch(() => undefined)}
                onArchive={() => void archive(h.id)}
                onRemove={() => setDeleting(h.id)}
              />
            ))}
          </ul>
        )}

        {archived.length > 0 ? (
          <div>
            <button
              type="button"
              className="flex items-center gap-1 text-xs text-slate-500 hover:text-slate-700"
              aria-expanded={archivedOpen}
              onClick={() => setArchivedOpen((v) => !v)}
            >
              已归档（{archived.length}）
              <Icon name={archivedOpen ? 'chevronUp' : 'chevronDown'} size={14} />
            </button>
            {archivedOpen ? (
              <ul className="mt-2 space-y-1.5" data-archived-habits="">
                {archived.map((h) => (
                  <li key={h.id} className="flex items-center gap-2 rounded-lg px-2 py-1.5">
                    <span
                      className="flex size-7 shrink-0 items-center justify-center rounded-lg"
                      style={{ backgroundColor: `${h.color}1a`, color: h.color }}
                    >
                      <Icon name={habitIconOf(h.icon)} size={14} />
                    </span>
                    <span className="min-w-0 flex-1 truncate text-slate-500">{h.name}</span>
                    <button
                      type="button"
                      className="btn btn-ghost px-2 py-1 text-xs max-sm:min-h-11"
                      onClick={() => void store().update(h.id, { archived: false }).catch(() => undefined)}
                    >
                      恢复
                    </button>
                    <button type="button" className="btn btn-ghost px-2 py-1 text-xs text-red-600 max-sm:min-h-11" onClick={() => setDeleting(h.id)}>
                      删除
                    </button>
                  </li>
                ))}
              </ul>
            ) : null}
          </div>
        ) : null}
      </div>
      <ConfirmDialog
        open={deleting !== null}
        title="删除习惯"
        message={`确定删除「${deletingName}」？打卡历史将一并删除（可在历史记录中回溯）。`}
        confirmText="删除"
        danger
        onConfirm={() => void confirmDelete()}
        onCancel={() => setDeleting(null)}
      />
    </DialogFrame>
  );
}
