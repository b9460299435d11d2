// The calendar's task filter and whether its panel is shown. Held in memory only:
// every load starts with no filter.
import { create } from 'zustand';
import type { TaskPriority } from '../db/types';
import { type CompletionFilter, type TaskFilter } from '../domain/taskFilter';

export { countTags, emptyTaskFilter, isFilterActive, matchesTaskFilter } from '../domain/taskFilter';
export type { CompletionFilter, TagCount, TaskFilter } from '../domain/taskFilter';

export interface TaskFilterState extends TaskFilter {
  open: boolean;
  setOpen: (open: boolean) => void;
  toggleTag: (tag: string) => void;
  togglePriority: (priority: TaskPriority) => void;
  cycleCompletion: () => void;
  /** Empties the filter; the panel stays as it is. */
  clear: () => void;
}

const NEXT_COMPLETION: Readonly<Record<CompletionFilter, CompletionFilter>> = {
  '': 'done',
  done: 'undone',
  undone: '',
};

function toggled<T>(list: readonly T[], value: T): T[] {
  return list.includes(value) ? list.filter((item) => item !== value) : [...list, value];
}

/** The filter part of the state, for `matchesTaskFilter` (a new object: select it with `useShallow`). */
export function selectTaskFilter(state: TaskFilterState): TaskFilter {
  return { tags: state.tags, priorities: state.priorities, completion: state.completion };
}

export const useTaskFilterStore = create<TaskFilterState>()((set) => ({
  tags: [],
  priorities: [],
  completion: '',
  open: false,

  setOpen: (open) => set({ open }),
  toggleTag: (tag) => set((state) => ({ tags: toggled(state.tags, tag) })),
  togglePriority: (priority) => set((state) => ({ priorities: toggled(state.priorities, priority) })),
  cycleCompletion: () => set((state) => ({ completion: NEXT_COMPLETION[state.completion] ?? '' })),
  clear: () => set({ tags: [], priorities: [], completion: '' }),
}));
