// A day's tasks as a month cell lists them: the workspace's own, in the one task order.
// Day lists keep their identity until that day changes, so the sorted copy is kept per list:
// switching back to a month already seen sorts nothing again.
import type { TaskRecord } from '../../core/db/types';
import { sortTasks } from '../../core/domain/taskOrder';
import { inWorkspace } from '../../core/stores/workspaceStore';

const sortedByList = new WeakMap<readonly TaskRecord[], { currentId: string; sorted: TaskRecord[] }>();

/** The tasks of `dayTasks` in workspace `currentId`, sorted; the same array while neither changes. */
export function sortedDayTasks(dayTasks: readonly TaskRecord[], currentId: string): TaskRecord[] {
  const held = sortedByList.get(dayTasks);
  if (held && held.currentId === currentId) return held.sorted;
  const sorted = sortTasks(dayTasks.filter((t) => inWorkspace(t, currentId)));
  sortedByList.set(dayTasks, { currentId, sorted });
  return sorted;
}
