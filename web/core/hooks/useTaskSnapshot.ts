// Every task the task store holds (after hydrate: every live task), taken once when the
// calling view mounts. Views that sum or sort all tasks keep this copy while they stay
// shown, so a change made from a panel over them shows the next time they are opened.
import { useState } from 'react';
import type { TaskRecord } from '../db/types';
import { useTaskStore } from '../stores/taskStore';

export function allStoredTasks(): TaskRecord[] {
  return Object.values(useTaskStore.getState().tasksByDate).flat();
}

export function useTaskSnapshot(): readonly TaskRecord[] {
  const [tasks] = useState(allStoredTasks);
  return tasks;
}
