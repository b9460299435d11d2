// The user's log out from the menus: forget the session and every store's copy of the data.
import { useAnniversaryStore } from '../stores/anniversaryStore';
import { useAuthStore } from '../stores/authStore';
import { useClassConfigStore } from '../stores/classConfigStore';
import { useClassStore } from '../stores/classStore';
import { clearConflicts } from '../stores/conflictStore';
import { useFocusStore } from '../stores/focusStore';
import { useHabitStore } from '../stores/habitStore';
import { useNoteStore } from '../stores/noteStore';
import { useReminderStore } from '../stores/reminderStore';
import { useSyncStore } from '../stores/syncStore';
import { useTaskStore } from '../stores/taskStore';
import { useWorkspaceStore } from '../stores/workspaceStore';

/** Every store that holds a copy of a user's data; each forgets it by its `reset`. */
const USER_DATA_STORES: ReadonlyArray<{ getState(): { reset(): void } }> = [
  useTaskStore,
  useAnniversaryStore,
  useReminderStore,
  useNoteStore,
  useClassStore,
  useHabitStore,
  useFocusStore,
  useWorkspaceStore,
  useClassConfigStore,
];

/**
 * Synchronous and local: the tables, the queue and the history stay, so the same user
 * logging in again picks up where they left; another user's login wipes them first.
 */
export function logoutAndReset(): void {
  useAuthStore.getState().logout();
  // One failing reset must not leave the other stores showing the user's data.
  for (const store of USER_DATA_STORES) {
    try {
      store.getState().reset();
    } catch (error) {
      console.error('store reset failed', error);
    }
  }
  useSyncStore.getState().resetSession();
  clearConflicts();
}
