// The user's log out from the menus: forget the session and every store's copy of the data.
import { clearConflicts } from '../stores/conflictStore';
import { useAuthStore } from '../stores/authStore';
import { useSyncStore } from '../stores/syncStore';
import { runResets } from './resetRegistry';

export { registerReset } from './resetRegistry';

/**
 * Synchronous and local: the tables, the queue and the history stay, so the same user
 * logging in again picks up where they left; another user's login wipes them first.
 */
export function logoutAndReset(): void {
  useAuthStore.getState().logout();
  runResets();
  useSyncStore.getState().resetSession();
  clearConflicts();
}
