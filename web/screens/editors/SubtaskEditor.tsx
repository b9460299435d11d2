import { useState, type KeyboardEvent } from 'react';
import type { SubtaskItem } from '../../core/db/types';
import { isActingEnter } from '../ui/enterKey';
import { limitedField } from '../ui/lengthLimit';

/** Subtask texts are capped in UTF-16 units like the other text fields. */
export const maxSubtaskLength = 200;

export interface SubtaskEditorProps {
  value: SubtaskItem[];
  onChange: (next: SubtaskItem[]) => void;
}

export function SubtaskEditor({ value, onChange }: SubtaskEditorProps) {
  const [draft, setDraft] = useState('');
  const done = value.filter((s) => s.done).length;

  const onKeyDown = (e: KeyboardEvent<HTMLInputElement>) => {
    if (!isActingEnter(e)) return;
    e.preventDefault();
    e.stopPropagation();
    const text = draft.trim().slice(0, maxSubtaskLength);
    if (!text) return;
    onChange([...value, { text, done: false }]);
    setDraft('');
  };

  const toggle = (index: number) =>
    onChange(value.map((s, i) => (i === index ? { ...s, done: !s.done } : s)));
  const remove = (index: number) => onChange(value.filter((_, i) => i !== index));

  return (
    <div className="flex flex-col gap-1.5">
      <div className="flex items-center justify-between text-xs text-slate-500">
        <span className="font-medium">子任务</span>
        {value.length > 0 ? (
          <span className="nums">
            {done}/{value.length}
          </span>
        ) : null}
      </div>
      {value.length > 0 ? (
        <ul className="flex flex-col gap-0.5">
          {value.map((s, i) => (
            <li key={i} className="group flex items-center gap-2 rounded-lg px-1 py-0.5 hover:bg-slate-50">
              <button
                type="button"
                aria-label={s.done ? `取消完成子任务：${s.text}` : `完成子任务：${s.text}`}
                onClick={() => toggle(i)}
                className={`flex size-4 shrink-0 items-center justify-center rounded border text-[10px] leading-none ${
                  s.done ? 'border-brand-600 bg-brand-600 text-white' : 'border-slate-300 bg-white text-transparent'
                }`}
              >
                ✓
              </button>
              <span className={`min-w-0 flex-1 truncate text-sm ${s.done ? 'text-slate-400 line-through' : 'text-slate-700'}`}>
                {s.text}
              </span>
              <button
                type="button"
                aria-label={`删除子任务：${s.text}`}
                onClick={() => remove(i)}
                className="shrink-0 rounded px-1 text-sm leading-none text-slate-400 opacity-0 group-hover:opacity-100 hover:text-red-500 focus-visible:opacity-100 max-lg:opacity-100"
              >
                ×
              </button>
            </li>
          ))}
        </ul>
      ) : null}
      <input
        className="input"
        placeholder="输入子任务，回车添加"
        aria-label="添加子任务"
        {...limitedField(draft, maxSubtaskLength, setDraft)}
        onKeyDown={onKeyDown}
      />
    </div>
  );
}
