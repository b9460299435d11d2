/**
 * Installations of the page core in one Node process, each with its own module instances
 * (stores, engine, client), its own IndexedDB (fake-indexeddb), its own device id and session,
 * all talking to the real server through a transport the test can break.
 *
 *   const device = await openDevice(() => server, account);
 *   device.intercept = async (request, send) => {  // optional: lose, delay, repeat requests
 *     if (request.path === '/sync/pull') { await send(); return 'lost'; }  // the reply never arrives
 *     return send();
 *   };
 *   await device.sync();
 *   device.m.tasks.useTaskStore.getState().createTask(...);
 *
 *   // Or two devices of one new account on a server of the test file's own:
 *   twoDevicesPerFile(new Date(2026, 10, 1), (opened) => ({ server, account, a, b } = opened));
 *
 * The server is looked up on every request, so a server restarted on another port is reached
 * by the next request.
 */
import { AxiosError, AxiosHeaders, type AxiosAdapter, type AxiosResponse } from 'axios';
import Dexie from 'dexie';
import { IDBFactory, IDBKeyRange } from 'fake-indexeddb';
import { afterAll, beforeAll, beforeEach, vi } from 'vitest';
import { createVerifiedAccount, solveCaptcha, type TestAccount } from './account';
import { startServer, type RunningServer } from './server';

export type DeviceModules = {
  url: typeof import('../../core/api/url');
  client: typeof import('../../core/api/client');
  auth: typeof import('../../core/stores/authStore');
  engine: typeof import('../../core/sync/engine');
  pushWatch: typeof import('../../core/sync/pushWatch');
  hydrate: typeof import('../../core/hydrate/hydrate');
  tasks: typeof import('../../core/stores/taskStore');
  anniversaries: typeof import('../../core/stores/anniversaryStore');
  reminders: typeof import('../../core/stores/reminderStore');
  notes: typeof import('../../core/stores/noteStore');
  classes: typeof import('../../core/stores/classStore');
  habits: typeof import('../../core/stores/habitStore');
  focus: typeof import('../../core/stores/focusStore');
  conflicts: typeof import('../../core/stores/conflictStore');
  db: typeof import('../../core/db/database');
  repository: typeof import('../../core/db/repository');
  logout: typeof import('../../core/session/logout');
  history: typeof import('../../core/api/history');
  workspaces: typeof import('../../core/stores/workspaceStore');
};

/** A request as it leaves the device. */
export interface OutgoingRequest {
  method: string;
  path: string;
  /** The JSON text of the body, exactly as sent. */
  body: string | undefined;
  authorization: string | undefined;
}

export interface ServerReply {
  status: number;
  data: unknown;
}

/** Sends the request to the server as it is now; the reply as received. */
export type Send = () => Promise<ServerReply>;

/** Decides the fate of one request: a reply to hand back, or 'lost' (the device sees a network error). */
export type Intercept = (request: OutgoingRequest, send: Send) => Promise<ServerReply | 'lost'>;

export interface Device {
  m: DeviceModules;
  /** Set to break the transport; null sends every request as it is. */
  intercept: Intercept | null;
  /** Waits for a sync a change timer may have started, then runs one. */
  sync(): Promise<void>;
  /** Waits until no sync runs, one its timers or a sync's end started included. */
  settled(): Promise<void>;
  /** The task as this device shows it. */
  shownTask(id: string): import('../../core/db/types').TaskRecord | undefined;
  close(): void;
}

/** Sends one request as the device would; for replaying a request later. */
export async function sendRaw(apiBase: string, request: OutgoingRequest): Promise<ServerReply> {
  // A connection of its own, as `apiCall`'s.
  const headers: Record<string, string> = { 'Content-Type': 'application/json', Connection: 'close' };
  if (request.authorization) headers.Authorization = request.authorization;
  const res = await fetch(`${apiBase}${request.path}`, { method: request.method, headers, body: request.body });
  const text = await res.text();
  let data: unknown = text;
  try {
    data = JSON.parse(text);
  } catch {
    /* not JSON: keep the text */
  }
  return { status: res.status, data };
}

/** The query the client adds to a path: null and absent values left out, the rest encoded. */
function withQuery(path: string, params: Record<string, unknown> | undefined): string {
  const query = new URLSearchParams();
  for (const [key, value] of Object.entries(params ?? {})) if (value !== null && value !== undefined) query.append(key, String(value));
  const text = query.toString();
  return text ? `${path}?${text}` : path;
}

function transport(apiBase: () => string, device: { intercept: Intercept | null }): AxiosAdapter {
  return async (config) => {
    const headers = config.headers instanceof AxiosHeaders ? config.headers : new AxiosHeaders(config.headers);
    const request: OutgoingRequest = {
      method: (config.method ?? 'get').toUpperCase(),
      path: withQuery(config.url ?? '', config.params),
      body: typeof config.data === 'string' ? config.data : config.data === undefined ? undefined : JSON.stringify(config.data),
      authorization: (headers.get('Authorization') as string | undefined) ?? undefined,
    };
    const send = () => sendRaw(apiBase(), request);
    let answer: ServerReply | 'lost';
    try {
      answer = device.intercept ? await device.intercept(request, send) : await send();
    } catch {
      answer = 'lost';
    }
    if (answer === 'lost') throw new AxiosError('Network Error', 'ERR_NETWORK', config);
    const response: AxiosResponse = {
      data: answer.data,
      status: answer.status,
      statusText: String(answer.status),
      headers: new AxiosHeaders(),
      config,
      request: null,
    };
    if (answer.status >= 200 && answer.status < 300) return response;
    throw new AxiosError(`Request failed with status code ${answer.status}`, undefined, config, null, response);
  };
}

/**
 * A fresh copy of the page core, logged in to `account` (a new device of it) and hydrated
 * the way the page does it; it follows the workspace and share lists as the page does (each pull
 * brings the share state up to date for the stamp it names before it is filed).
 */
export async function openDevice(server: () => RunningServer, account: TestAccount): Promise<Device> {
  vi.resetModules();
  Dexie.dependencies.indexedDB = new IDBFactory();
  Dexie.dependencies.IDBKeyRange = IDBKeyRange;
  const m: DeviceModules = {
    url: await import('../../core/api/url'),
    client: await import('../../core/api/client'),
    auth: await import('../../core/stores/authStore'),
    engine: await import('../../core/sync/engine'),
    pushWatch: await import('../../core/sync/pushWatch'),
    hydrate: await import('../../core/hydrate/hydrate'),
    tasks: await import('../../core/stores/taskStore'),
    anniversaries: await import('../../core/stores/anniversaryStore'),
    reminders: await import('../../core/stores/reminderStore'),
    notes: await import('../../core/stores/noteStore'),
    classes: await import('../../core/stores/classStore'),
    habits: await import('../../core/stores/habitStore'),
    focus: await import('../../core/stores/focusStore'),
    conflicts: await import('../../core/stores/conflictStore'),
    db: await import('../../core/db/database'),
    repository: await import('../../core/db/repository'),
    logout: await import('../../core/session/logout'),
    history: await import('../../core/api/history'),
    workspaces: await import('../../core/stores/workspaceStore'),
  };
  // Bind this copy's database to its own factory before anything else opens it.
  m.db.getDatabase();
  m.url.setApiBaseUrl(server().apiBase);
  const device: Device = {
    m,
    intercept: null,
    async sync() {
      await device.settled();
      await m.engine.useSyncStore.getState().sync();
    },
    async settled() {
      while (m.engine.useSyncStore.getState().syncing) await new Promise((r) => setTimeout(r, 10));
    },
    shownTask: (id) => Object.values(m.tasks.useTaskStore.getState().tasksByDate).flat().find((t) => t.id === id),
    close: () => m.logout.logoutAndReset(),
  };
  m.client.apiClient.defaults.adapter = transport(() => server().apiBase, device);
  await m.auth.useAuthStore.getState().login(account.email, account.password, await solveCaptcha(server()));
  await m.hydrate.hydrate(m.auth.useAuthStore.getState().userId!);
  await m.workspaces.useWorkspaceStore.getState().hydrate();
  return device;
}

export interface DevicePair {
  server: RunningServer;
  account: TestAccount;
  a: Device;
  b: Device;
}

/**
 * Two devices of one new account on a server of the test file's own, both showing the tasks of
 * `month`: opened before the file's tests (handed to `opened`), closed after them, and each
 * test starts with both transports whole.
 */
export function twoDevicesPerFile(month: Date, opened: (pair: DevicePair) => void): void {
  let pair: DevicePair | undefined;
  beforeAll(async () => {
    const server = await startServer();
    const account = await createVerifiedAccount(server);
    const a = await openDevice(() => server, account);
    const b = await openDevice(() => server, account);
    for (const device of [a, b]) await device.m.tasks.useTaskStore.getState().fetchMonth(month);
    pair = { server, account, a, b };
    opened(pair);
  });

  afterAll(async () => {
    pair?.a.close();
    pair?.b.close();
    await pair?.server.stop();
  });

  beforeEach(() => {
    if (pair) pair.a.intercept = pair.b.intercept = null;
  });
}
