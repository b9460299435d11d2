// Task fixtures shared by the calendar screens' component tests.
import type { TaskRecord } from '../../core/db/types';
import { useTaskStore } from '../../core/stores/taskStore';

/** An open, one-off, all-day task named after its id, with every other field at its default. */
export function testTask(over: Partial<TaskRecord> & { id: string; date: string }): TaskRecord {
  return {
    user_id: 'u1',
    content: over.id,
    completed: false,
    sort_order: 0,
    postpone_count: 0,
    recurrence: '',
    count: null,
    finished: false,
    priority: '',
    time: '',
    subtasks: [],
    tags: [],
    sub_account_id: null,
    created_at: 1000,
    updated_at: 1000,
    ...over,
  };
}

/** Files the tasks by date into the task store, replacing what it held. */
export function putTasks(list: TaskRecord[]): void {
  const byDate: Record<string, TaskRecord[]> = {};
  for (const t of list) (byDate[t.date] ??= []).push(t);
  useTaskStore.setState({ tasksByDate: byDate });
}
