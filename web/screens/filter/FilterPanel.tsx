// The "智能过滤" row of the calendar: chips choosing tags, priorities and a completion state.
// It hides nothing; the month grid dims the tasks that do not match.
import { useMemo } from 'react';
import { useShallow } from 'zustand/react/shallow';
import type { TaskPriority } from '../../core/db/types';
import { countTags, isFilterActive, selectTaskFilter, useTaskFilterStore, type CompletionFilter } from '../../core/stores/taskFilterStore';
import { useTaskStore } from '../../core/stores/taskStore';
import { priorityDotClass } from '../ui/priority';

export const filterPriorityChoices: readonly { value: TaskPriority; label: string }[] = [
  { value: 'high', label: '高' },
  { value: 'medium', label: '中' },
  { value: 'low', label: '低' },
];

export const completionFilterLabels: Readonly<Record<CompletionFilter, string>> = {
  '': '全部状态',
  done: '仅已完成',
  undone: '仅未完成',
};

const SHOWN_TAGS = 12;

const chipClass = (on: boolean) =>
  `inline-flex items-center gap-1 rounded-full border px-2 py-0.5 text-xs transition-colors ${
    on ? 'border-brand-600 bg-brand-600 text-white' : 'border-slate-200 bg-white text-slate-600 hover:bg-slate-50'
  }`;

const Divider = () => <span className="mx-1 h-4 w-px bg-slate-200" aria-hidden="true" />;

export function FilterPanel() {
  const filter = useTaskFilterStore(useShallow(selectTaskFilter));
  const { toggleTag, togglePriority, cycleCompletion, clear } = useTaskFilterStore(
    useShallow((s) => ({ toggleTag: s.toggleTag, togglePriority: s.togglePriority, cycleCompletion: s.cycleCompletion, clear: s.clear })),
  );
  const tasksByDate = useTaskStore((s) => s.tasksByDate);
  const tags = useMemo(() => countTags(Object.values(tasksByDate).flat()).slice(0, SHOWN_TAGS), [tasksByDate]);

  return (
    <div className="flex flex-wrap items-center gap-1.5 rounded-xl border border-slate-200/80 bg-white px-3 py-2 shadow-card" data-filter-panel="">
      <span className="text-xs font-medium text-slate-500">过滤</span>
      {tags.length === 0 ? (
        <span className="text-xs text-slate-400">暂无标签（在任务里 # 打标后这里可筛选）</span>
      ) : (
        tags.map(({ tag, count }) => {
          const on = filter.tags.includes(tag);
          return (
            <button key={tag} type="button" className={chipClass(on)} aria-pressed={on} title={`${count} 个任务`} onClick={() => toggleTag(tag)}>
              #{tag}
              <span className="opacity-60 nums">{count}</span>
            </button>
          );
        })
      )}
      <Divider />
      {filterPriorityChoices.map((p) => {
        const on = filter.priorities.includes(p.value);
        return (
          <button key={p.value} type="button" className={chipClass(on)} aria-pressed={on} onClick={() => togglePriority(p.value)}>
            <span className={`size-2 rounded-full ${priorityDotClass(p.value)}`} aria-hidden="true" />
            {p.label}
          </button>
        );
      })}
      <Divider />
      <button type="button" className={chipClass(filter.completion !== '')} aria-pressed={filter.completion !== ''} onClick={cycleCompletion}>
        {completionFilterLabels[filter.completion]}
      </button>
      {isFilterActive(filter) ? (
        <button type="button" className="ml-auto rounded-full px-2 py-0.5 text-xs text-brand-600 hover:bg-brand-50" onClick={clear}>
          清空过滤
        </button>
      ) : null}
    </div>
  );
}
