// Which tasks the calendar singles out while a filter is set: tags and priorities
// each match when any chosen one applies; the parts must all hold.
import type { TaskPriority } from '../db/types';

export type CompletionFilter = '' | 'done' | 'undone';

export interface TaskFilter {
  tags: string[];
  priorities: TaskPriority[];
  completion: CompletionFilter;
}

export interface TagCount {
  tag: string;
  count: number;
}

export const emptyTaskFilter: Readonly<TaskFilter> = Object.freeze({
  tags: [],
  priorities: [],
  completion: '',
}) as Readonly<TaskFilter>;

export function isFilterActive(filter: TaskFilter): boolean {
  return filter.tags.length > 0 || filter.priorities.length > 0 || filter.completion !== '';
}

type FilterableTask = { tags?: readonly string[] | null; priority?: string | null; completed?: boolean };

export function matchesTaskFilter(task: FilterableTask, filter: TaskFilter): boolean {
  if (filter.tags.length > 0) {
    const tags = task.tags ?? [];
    if (!filter.tags.some((tag) => tags.includes(tag))) return false;
  }
  if (filter.priorities.length > 0 && !(filter.priorities as readonly string[]).includes(task.priority ?? '')) {
    return false;
  }
  if (filter.completion === 'done' && !task.completed) return false;
  if (filter.completion === 'undone' && task.completed) return false;
  return true;
}

/** The tags in use, most used first, ties in the locale's order. */
export function countTags(tasks: readonly FilterableTask[]): TagCount[] {
  const counts = new Map<string, number>();
  for (const task of tasks) {
    for (const tag of task.tags ?? []) counts.set(tag, (counts.get(tag) ?? 0) + 1);
  }
  return Array.from(counts, ([tag, count]) => ({ tag, count })).sort(
    (a, b) => b.count - a.count || a.tag.localeCompare(b.tag),
  );
}
