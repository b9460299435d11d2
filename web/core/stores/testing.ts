// Test support for the stores: putting records straight into a store, as a start-up load would.
import type { TaskRecord } from '../db/types';
import { groupByDate } from './recordFamily';
import { useTaskStore } from './taskStore';

/** Files the tasks by date into the task store, replacing what it held. */
export function putTasks(list: TaskRecord[]): void {
  useTaskStore.setState({ tasksByDate: groupByDate(list) });
}
