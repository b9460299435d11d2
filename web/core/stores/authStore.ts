// The login session: who is logged in and the tokens that authorise requests.
import { create } from 'zustand';
import { changePasswordRequest, loginRequest, refreshSession, type SessionPayload } from '../api/auth';
import { isNetworkError } from '../api/errors';
import { safeLocalStorage } from '../platform/storage';

export const AUTH_STORAGE_KEY = 'calendar.auth';

export interface AuthState {
  userId: string | null;
  username: string | null;
  email: string | null;
  role: string | null;
  deviceId: string | null;
  isAdmin: boolean;
  accessToken: string | null;
  refreshToken: string | null;
}

export interface AuthActions {
  loginWithTokens(payload: SessionPayload): void;
  login(email: string, password: string, captchaId: string): Promise<void>;
  changePassword(oldPassword: string, newPassword: string): Promise<void>;
  logout(): void;
  refresh(): Promise<string | null>;
}

/** The copy of the session kept in localStorage, keys in this order. */
export interface StoredSession {
  userId: string;
  username: string;
  email: string;
  role: string;
  deviceId: string;
  accessToken: string;
  refreshToken: string;
}

const LOGGED_OUT: AuthState = {
  userId: null,
  username: null,
  email: null,
  role: null,
  deviceId: null,
  isAdmin: false,
  accessToken: null,
  refreshToken: null,
};

function text(value: unknown): string | null {
  return typeof value === 'string' ? value : value === undefined || value === null ? null : String(value);
}

function fromPayload(payload: SessionPayload): AuthState {
  const role = text(payload.role);
  return {
    userId: text(payload.user_id),
    username: text(payload.username),
    email: text(payload.email),
    role,
    deviceId: text(payload.device_id),
    isAdmin: role === 'admin',
    accessToken: text(payload.access_token),
    refreshToken: text(payload.refresh_token),
  };
}

/** Writes the session, or removes it when it could not be restored into a usable login. */
export function writeStoredSession(state: AuthState): void {
  const store = safeLocalStorage();
  if (!store) return;
  try {
    if (state.accessToken && state.refreshToken && state.userId && state.username) {
      const stored: StoredSession = {
        userId: state.userId,
        username: state.username,
        email: state.email ?? '',
        role: state.role ?? 'user',
        deviceId: state.deviceId ?? '',
        accessToken: state.accessToken,
        refreshToken: state.refreshToken,
      };
      store.setItem(AUTH_STORAGE_KEY, JSON.stringify(stored));
    } else {
      store.removeItem(AUTH_STORAGE_KEY);
    }
  } catch {
    // A full or blocked storage only costs the session across reloads.
  }
}

/** The session stored by an earlier page, or the logged-out state. */
export function readStoredSession(): AuthState {
  const store = safeLocalStorage();
  let raw: string | null = null;
  try {
    raw = store ? store.getItem(AUTH_STORAGE_KEY) : null;
  } catch {
    raw = null;
  }
  if (raw === null) return { ...LOGGED_OUT };
  let parsed: unknown;
  try {
    parsed = JSON.parse(raw);
  } catch {
    return { ...LOGGED_OUT };
  }
  if (!parsed || typeof parsed !== 'object') return { ...LOGGED_OUT };
  const s = parsed as Record<string, unknown>;
  const role = text(s.role);
  return {
    userId: text(s.userId),
    username: text(s.username),
    email: text(s.email),
    role,
    deviceId: text(s.deviceId),
    isAdmin: role === 'admin',
    accessToken: text(s.accessToken),
    refreshToken: text(s.refreshToken),
  };
}

export const useAuthStore = create<AuthState & AuthActions>()((set, get) => ({
  ...readStoredSession(),

  loginWithTokens(payload) {
    const next = fromPayload(payload);
    set(next);
    writeStoredSession(next);
  },

  async login(email, password, captchaId) {
    const payload = await loginRequest(email, password, captchaId);
    get().loginWithTokens(payload);
  },

  async changePassword(oldPassword, newPassword) {
    await changePasswordRequest(oldPassword, newPassword);
  },

  logout() {
    set({ ...LOGGED_OUT });
    writeStoredSession(LOGGED_OUT);
  },

  async refresh() {
    const refreshToken = get().refreshToken;
    if (!refreshToken) return null;
    try {
      const payload = await refreshSession(refreshToken);
      // Logged out (or in as someone else) while the refresh ran: that choice stands.
      if (get().refreshToken !== refreshToken) return null;
      get().loginWithTokens(payload);
      return get().accessToken;
    } catch (error) {
      // Offline: keep working locally with the session we have. Any answer from
      // the server (refused, broken) means the session is gone.
      if (!isNetworkError(error) && get().refreshToken === refreshToken) get().logout();
      return null;
    }
  },
}));

/** Logged in means holding a non-empty access token. */
export function isLoggedIn(): boolean {
  return !!useAuthStore.getState().accessToken;
}
