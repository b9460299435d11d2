// Shared set-up of the app frame's tests: a logged-in or logged-out session, the start-up
// steps replaced by recorders, and the server reached through a scripted transport.
import { vi } from 'vitest';
import { apiClient } from '../core/api/client';
import { fakeTransport, type Route } from '../core/api/testTransport';
import { hydrate } from '../core/hydrate/hydrate';
import { useAuthStore } from '../core/stores/authStore';
import { autoPostpone } from '../core/stores/autoPostpone';
import { useClassConfigStore } from '../core/stores/classConfigStore';
import { useDisplaySettingsStore } from '../core/stores/displaySettingsStore';
import { useSyncStore } from '../core/stores/syncStore';
import { useTaskStore } from '../core/stores/taskStore';
import { useUiStore } from '../core/stores/uiStore';
import { useWorkspaceStore } from '../core/stores/workspaceStore';

export { logIn } from '../core/stores/testing';

export function logOut(): void {
  useAuthStore.getState().logout();
}

export interface StartupSteps {
  /** Names of the steps in the order they were called. */
  log: string[];
  hydrate: ReturnType<typeof vi.fn>;
  sync: ReturnType<typeof vi.fn>;
  autoPostpone: ReturnType<typeof vi.fn>;
  workspaces: ReturnType<typeof vi.fn>;
  classConfig: ReturnType<typeof vi.fn>;
}

/**
 * Replaces the steps the sync loop drives with recorders (hydrate resolves at once). The test
 * file mocks the two steps the loop calls by name, the start-up load and the daily postponing
 * run: `vi.mock('../core/hydrate/hydrate')`, `vi.mock('../core/stores/autoPostpone')`.
 */
export function recordStartup(): StartupSteps {
  const log: string[] = [];
  const step = (name: string) =>
    vi.fn(async (..._args: unknown[]) => {
      log.push(name);
    });
  const steps: StartupSteps = {
    log,
    hydrate: vi.mocked(hydrate).mockReset().mockImplementation(async () => {
      log.push('hydrate');
    }),
    sync: step('sync'),
    autoPostpone: vi.mocked(autoPostpone).mockReset().mockImplementation(async () => {
      log.push('autoPostpone');
    }),
    workspaces: step('workspaces'),
    classConfig: step('classConfig'),
  };
  useSyncStore.setState({ sync: steps.sync } as never);
  useWorkspaceStore.setState({ hydrate: steps.workspaces } as never);
  useClassConfigStore.setState({ hydrate: steps.classConfig } as never);
  return steps;
}

/** Every request goes to `route`; returns what the server saw. */
export function scriptServer(route: Route) {
  const transport = fakeTransport(route);
  apiClient.defaults.adapter = transport.adapter;
  return transport.seen;
}

const initial = {
  auth: useAuthStore.getState(),
  sync: useSyncStore.getState(),
  task: useTaskStore.getState(),
  workspace: useWorkspaceStore.getState(),
  classConfig: useClassConfigStore.getState(),
  display: useDisplaySettingsStore.getState(),
  ui: useUiStore.getState(),
};

/** Puts every store the frame touches back as it was at load. */
export function restoreStores(): void {
  useAuthStore.setState(initial.auth, true);
  useSyncStore.setState(initial.sync, true);
  useTaskStore.setState(initial.task, true);
  useWorkspaceStore.setState(initial.workspace, true);
  useClassConfigStore.setState(initial.classConfig, true);
  useDisplaySettingsStore.setState(initial.display, true);
  useUiStore.setState(initial.ui, true);
  delete apiClient.defaults.adapter;
}
