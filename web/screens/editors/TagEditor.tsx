import { useEffect, useMemo, useRef, useState, type KeyboardEvent } from 'react';
import type { TaskRecord } from '../../core/db/types';
import { maxTagLength, maxTagsPerTask } from '../../core/stores/taskStore';
import { isActingEnter } from '../ui/enterKey';
import { limitedField } from '../ui/lengthLimit';

/** What the add field accepts while typing (UTF-16 units); the tag itself is cut later. */
export const maxTagInput = 20;
const maxSuggestions = 8;
const blurCloseMs = 150;

export interface TagEditorProps {
  value: string[];
  onChange: (next: string[]) => void;
  /** The tasks whose tags are suggested, walked only while the suggestions are open. */
  allTasks: Iterable<Pick<TaskRecord, 'tags'>>;
}

const stripHash = (text: string) => (text.startsWith('#') ? text.slice(1) : text).trim();

/** Tags of other tasks not yet on this one, in first-seen order, filtered by the typed text. */
export function tagSuggestions(allTasks: Iterable<Pick<TaskRecord, 'tags'>>, value: readonly string[], typed: string): string[] {
  const query = stripHash(typed);
  const taken = new Set(value);
  const seen = new Set<string>();
  const out: string[] = [];
  for (const task of allTasks) {
    for (const tag of task.tags ?? []) {
      if (typeof tag !== 'string' || seen.has(tag) || taken.has(tag)) continue;
      seen.add(tag);
      if (query && !tag.includes(query)) continue;
      out.push(tag);
    }
  }
  return out.slice(0, maxSuggestions);
}

export function TagEditor({ value, onChange, allTasks }: TagEditorProps) {
  const [draft, setDraft] = useState('');
  const [message, setMessage] = useState('');
  const [open, setOpen] = useState(false);
  const blurTimer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const inputRef = useRef<HTMLInputElement>(null);

  useEffect(
    () => () => {
      if (blurTimer.current) clearTimeout(blurTimer.current);
    },
    [],
  );

  // Only an open list needs its suggestions: the panel around redraws on every change of any
  // day's tasks, and walking every task held for a list nobody sees is work for nothing.
  const suggestions = useMemo(() => (open ? tagSuggestions(allTasks, value, draft) : []), [open, allTasks, value, draft]);

  const add = (text: string) => {
    const stripped = stripHash(text);
    if (!stripped) return;
    // The limit counts code points, so a tag never ends in half a surrogate pair.
    const tag = Array.from(stripped).slice(0, maxTagLength).join('');
    if (value.includes(tag)) {
      setDraft('');
      return;
    }
    if (value.length >= maxTagsPerTask) {
      setMessage(`每条任务最多 ${maxTagsPerTask} 个标签`);
      return;
    }
    setMessage('');
    onChange([...value, tag]);
    setDraft('');
  };

  const onKeyDown = (e: KeyboardEvent<HTMLInputElement>) => {
    if (isActingEnter(e)) {
      e.preventDefault();
      e.stopPropagation();
      add(draft);
    } else if (e.key === 'Escape') {
      // Escape here only closes the suggestions; the dialog around stays open.
      e.preventDefault();
      e.stopPropagation();
      setOpen(false);
    }
  };

  const openSuggestions = () => {
    if (blurTimer.current) clearTimeout(blurTimer.current);
    blurTimer.current = null;
    setOpen(true);
  };

  const limited = limitedField(draft, maxTagInput, (text) => {
    setDraft(text);
    openSuggestions();
  });

  return (
    <div className="relative">
      <div className="flex flex-wrap items-center gap-1.5">
        {value.map((tag) => (
          <span key={tag} className="badge bg-brand-50 text-brand-700">
            #{tag}
            <button
              type="button"
              aria-label={`移除标签：${tag}`}
              onClick={() => onChange(value.filter((t) => t !== tag))}
              className="leading-none text-brand-700/70 hover:text-brand-700"
            >
              ×
            </button>
          </span>
        ))}
        <input
          ref={inputRef}
          className="input min-w-24 flex-1 sm:py-1.5"
          placeholder="#标签"
          aria-label="添加标签（回车确认）"
          {...limited}
          onFocus={openSuggestions}
          onBlur={(e) => {
            limited.onBlur(e);
            blurTimer.current = setTimeout(() => setOpen(false), blurCloseMs);
          }}
          onKeyDown={onKeyDown}
        />
      </div>
      {open && suggestions.length > 0 ? (
        <ul
          role="listbox"
          aria-label="标签建议"
          className="absolute top-full left-0 z-40 mt-1 max-h-56 w-full overflow-y-auto rounded-xl border border-slate-200 bg-white p-1 shadow-pop"
        >
          {suggestions.map((tag) => (
            <li key={tag} role="option" aria-selected="false">
              <button
                type="button"
                className="w-full rounded-lg px-2.5 py-1.5 text-left text-sm text-slate-700 hover:bg-slate-100"
                // Keep the focus in the field: adding a suggestion must not blur it.
                onMouseDown={(e) => e.preventDefault()}
                onClick={() => {
                  add(tag);
                  inputRef.current?.focus();
                }}
              >
                #{tag}
              </button>
            </li>
          ))}
        </ul>
      ) : null}
      {message ? <p className="mt-1 text-xs text-red-500">{message}</p> : null}
    </div>
  );
}
