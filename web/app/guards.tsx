// Who may see a screen: a logged-in user, and for the optional modules only while they are on.
import type { ReactNode } from 'react';
import { Navigate } from 'react-router-dom';
import { useAuthStore } from '../core/stores/authStore';
import { useDisplaySettingsStore } from '../core/stores/displaySettingsStore';

export type ModuleFeature = 'notes' | 'timetable';

/** Subscribed to the token, so a log out anywhere sends every guarded screen to the login at once. */
export function RequireSession({ children }: { children: ReactNode }) {
  const loggedIn = useAuthStore((s) => !!s.accessToken);
  return loggedIn ? <>{children}</> : <Navigate to="/login" replace />;
}

/** Switching the module off while its page is open leaves the page at once. */
export function RequireModule({ feature, children }: { feature: ModuleFeature; children: ReactNode }) {
  const on = useDisplaySettingsStore((s) => (feature === 'notes' ? s.showNotes : s.showTimetable));
  return on ? <>{children}</> : <Navigate to="/" replace />;
}
