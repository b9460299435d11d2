// One active habit: today's check-in, the name (a field while renaming), streaks, the week's
// count and the 28-day strip. It holds no state; the dialog owns the rename and every change.
import { useEffect, useRef } from 'react';
import type { HabitRecord } from '../../core/db/types';
import { isCheckedIn, weeklyTarget } from '../../core/domain/habits';
import { LeftListNote, type LeftList } from '../../screens/editors/keptRow';
import { Icon } from '../../screens/ui/Icon';
import { limitedField } from '../../screens/ui/lengthLimit';
import { habitIconOf } from './habitIcons';
import { habitFigures } from './habitFigures';
import { isActingEnter } from '../../screens/ui/enterKey';

export const HABIT_NAME_MAX = 30;
const UNCHECKED = 'rgba(148,163,184,0.22)';

export interface HabitCardProps {
  habit: HabitRecord;
  todayStr: string;
  isEditing: boolean;
  editingName: string;
  /** The name the habit held when its rename began: the field's room while it stays open. */
  editBegan: string;
  /** Where the habit being renamed went, once it left the list (null while it is in it). */
  left?: LeftList | null;
  onChangeEditingName: (name: string) => void;
  onStartEdit: () => void;
  onSaveEdit: () => void;
  onCancelEdit: () => void;
  onToggleToday: () => void;
  onArchive: () => void;
  onRemove: () => void;
}

export function HabitCard(props: HabitCardProps) {
  const { habit, todayStr, isEditing, editingName } = props;
  const field = useRef<HTMLInputElement>(null);
  useEffect(() => {
    if (isEditing) field.current?.focus();
  }, [isEditing]);

  const weekly = habit.schedule === 'weekly';
  const checked = isCheckedIn(habit, todayStr);
  const figures = habitFigures(habit, todayStr);
  const { current, best } = figures;
  const icon = habitIconOf(habit.icon);

  return (
    <li
      // Cards out of sight are neither laid out nor painted: the dialog opens with every card drawn.
      className="rounded-xl border border-slate-200 p-3 [contain-intrinsic-size:auto_9rem] [content-visibility:auto]"
      data-habit-card={habit.id}
    >
      <div className="flex items-center gap-3">
        <button
          type="button"
          aria-label={checked ? '撤销今日打卡' : '今日打卡'}
          className={`flex size-10 shrink-0 items-center justify-center rounded-full transition-colors ${
            checked ? 'text-white' : 'bg-white text-slate-400 ring-1 ring-slate-300 hover:text-brand-600 hover:ring-brand-500'
          }`}
          style={checked ? { backgroundColor: habit.color } : undefined}
          onClick={props.onToggleToday}
        >
          <Icon name={icon} size={20} />
        </button>
        <div className="min-w-0 flex-1">
          {isEditing && props.left ? <LeftListNote left={props.left} elsewhere="已被另一设备归档，保存后仍存入这个习惯" /> : null}
          {isEditing ? (
            <input
              ref={field}
              className="input w-full py-1 text-sm"
              aria-label="修改习惯名称"
              {...limitedField(editingName, HABIT_NAME_MAX, props.onChangeEditingName, props.editBegan)}
              onKeyDown={(e) => {
                if (isActingEnter(e)) {
                  e.preventDefault();
                  props.onSaveEdit();
                } else if (e.key === 'Escape') {
                  // Ends the rename only; the dialog around stays.
                  e.preventDefault();
                  e.stopPropagation();
                  props.onCancelEdit();
                }
              }}
            />
          ) : (
            <button
              type="button"
              data-tip="点击改名"
              className="block max-w-full truncate text-left text-sm font-medium text-slate-800"
              onClick={props.onStartEdit}
            >
              {habit.name}
            </button>
          )}
          <p className="mt-0.5 text-xs text-slate-400">
            连续 {current} {weekly ? '周' : '天'}
            {best > current ? ` · 最长 ${best}` : ''}
            {weekly ? ` · 本周 ${figures.thisWeek}/${weeklyTarget(habit)}` : ''}
          </p>
        </div>
        <div className="flex shrink-0 gap-1 text-xs">
          <button type="button" className="btn btn-ghost px-2 py-1 max-sm:min-h-11" data-tip="归档（不再显示，保留历史）" onClick={props.onArchive}>
            归档
          </button>
          <button type="button" className="btn btn-ghost px-2 py-1 text-red-600 max-sm:min-h-11" data-tip="删除" onClick={props.onRemove}>
            删除
          </button>
        </div>
      </div>
      <div
        aria-hidden="true"
        className="mt-2 ml-[52px] grid w-max grid-flow-col grid-rows-7 gap-[3px]"
        data-habit-strip=""
      >
        {figures.strip.map((d) => (
          <span
            key={d.ymd}
            title={d.checked ? `${d.ymd} · 已打卡` : d.ymd}
            data-checked={d.checked}
            className="size-[7px] rounded-[2px]"
            style={{ backgroundColor: d.checked ? habit.color : UNCHECKED }}
          />
        ))}
      </div>
    </li>
  );
}
