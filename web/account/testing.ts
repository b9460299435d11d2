// Shared set-up of the account screens' tests: a session in the auth store and the server
// reached through a scripted transport. (The app frame has its own; the account screens may
// not reach into the frame.)
import { apiClient } from '../core/api/client';
import { fakeTransport, type Route, type SeenRequest } from '../core/api/testTransport';
import { useAuthStore } from '../core/stores/authStore';
import { logIn } from '../core/stores/testing';
import { useUiStore } from '../core/stores/uiStore';

/** Logs `userId` in on the device "device-1" with the address tester@example.com. */
export const signIn = logIn;

/** Every request goes to `route`; returns what the server saw. */
export function serveApi(route: Route): SeenRequest[] {
  const transport = fakeTransport(route);
  apiClient.defaults.adapter = transport.adapter;
  return transport.seen;
}

/** Logged out, no account screen open, the real network adapter back. */
export function resetAccountState(): void {
  useAuthStore.getState().logout();
  useUiStore.setState({ accountOpen: false });
  delete apiClient.defaults.adapter;
}
