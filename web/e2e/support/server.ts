/**
 * Starts the real sync server for a browser or node end-to-end test.
 *
 *   import { startServer } from './support/server';
 *   let server: RunningServer;
 *   beforeAll(async () => { server = await startServer(); });
 *   afterAll(async () => { await server?.stop(); });
 *   // server.origin  -> "http://127.0.0.1:<port>" (the page is served there, same origin as the API)
 *   // server.apiBase -> server.origin + "/api/v1"
 *   // server.dbPath, server.outboxDir -> the temp SQLite file and mail outbox (see account.ts)
 *
 * The binary is build/server/merivane-server (override with the environment variable
 * MERIVANE_SERVER_BIN). It listens on a free 127.0.0.1 port that it picks itself (port 0) and
 * prints; it gets a fresh temp directory for its database and outbox and serves web/dist at "/"
 * (override with `webRoot`). The process is started and stopped by its own PID. Cheap password
 * hashing and a high captcha allowance keep account-heavy tests fast; pass `extraArgs` to change
 * any flag (later flags win). `kill()` ends the process with SIGKILL, as a crash would;
 * `startServer({ dataDir: killed.dataDir })` starts a new one on its database.
 */
import { spawn, type ChildProcess } from 'node:child_process';
import { existsSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
export const repoRoot = path.resolve(here, '../../..');
export const defaultServerBin = path.join(repoRoot, 'build/server/merivane-server');
export const defaultWebRoot = path.join(repoRoot, 'web/dist');

export interface StartServerOptions {
  /** Directory served at "/"; default web/dist. */
  webRoot?: string;
  /** More command-line flags, e.g. ['--sync-interval', '5']. */
  extraArgs?: string[];
  /** Keep the temp directory after stop() (for debugging). Also set by MERIVANE_KEEP_E2E_DATA=1. */
  keepData?: boolean;
  /** Milliseconds to wait for the server to answer; default 15000. */
  startTimeoutMs?: number;
  /** Start on the data of an earlier server (its `dataDir`) instead of a fresh directory. */
  dataDir?: string;
}

export interface RunningServer {
  origin: string;
  apiBase: string;
  port: number;
  pid: number;
  dataDir: string;
  dbPath: string;
  outboxDir: string;
  /** Everything the server wrote on stderr so far (mail log lines, errors). */
  stderr(): string;
  stop(): Promise<void>;
  /** Kills the process with SIGKILL (as a crash would) and keeps its data for a restart. */
  kill(): Promise<void>;
}

const running = new Set<ChildProcess>();
let exitHookInstalled = false;

function installExitHook(): void {
  if (exitHookInstalled) return;
  exitHookInstalled = true;
  // A crashed test run must not leave servers behind.
  process.on('exit', () => {
    for (const child of running) {
      if (child.pid !== undefined && child.exitCode === null) {
        try {
          process.kill(child.pid, 'SIGKILL');
        } catch {
          /* already gone */
        }
      }
    }
  });
}

function waitForPort(child: ChildProcess, timeoutMs: number, stderr: () => string): Promise<number> {
  return new Promise((resolve, reject) => {
    let buffered = '';
    const timer = setTimeout(() => {
      reject(new Error(`merivane-server did not start within ${timeoutMs} ms\n${stderr()}`));
    }, timeoutMs);
    child.stdout?.setEncoding('utf8');
    child.stdout?.on('data', (chunk: string) => {
      buffered += chunk;
      const m = /listening on http:\/\/127\.0\.0\.1:(\d+)/.exec(buffered);
      if (m) {
        clearTimeout(timer);
        resolve(Number(m[1]));
      }
    });
    child.once('exit', (code, signal) => {
      clearTimeout(timer);
      reject(new Error(`merivane-server exited early (code ${code}, signal ${signal})\n${stderr()}`));
    });
    child.once('error', (err) => {
      clearTimeout(timer);
      reject(err);
    });
  });
}

async function waitUntilAnswering(origin: string, timeoutMs: number): Promise<void> {
  // The monotonic clock: a test may stand in for Date.now, and a wait must not move it.
  const deadline = performance.now() + timeoutMs;
  let lastError: unknown;
  while (performance.now() < deadline) {
    try {
      // Read to the end, on a connection of its own: a reply left unread keeps its connection
      // from the pool until it is collected, and a test's first call could then go out on it
      // after the server has closed it as idle.
      const res = await fetch(`${origin}/api/v1/settings/public`, { headers: { Connection: 'close' } });
      await res.arrayBuffer();
      if (res.ok) return;
      lastError = new Error(`status ${res.status}`);
    } catch (err) {
      lastError = err;
    }
    await new Promise((r) => setTimeout(r, 50));
  }
  throw new Error(`merivane-server at ${origin} does not answer: ${String(lastError)}`);
}

export async function startServer(options: StartServerOptions = {}): Promise<RunningServer> {
  const bin = process.env.MERIVANE_SERVER_BIN || defaultServerBin;
  if (!existsSync(bin)) {
    throw new Error(`merivane-server not found at ${bin}: build it first (make test / scripts/build) or set MERIVANE_SERVER_BIN`);
  }
  const dataDir = options.dataDir ?? mkdtempSync(path.join(tmpdir(), 'merivane-e2e-'));
  const dbPath = path.join(dataDir, 'server.sqlite');
  const outboxDir = path.join(dataDir, 'outbox');
  const args = [
    '--listen', '127.0.0.1:0',
    '--db', dbPath,
    '--outbox', outboxDir,
    '--web-root', options.webRoot ?? defaultWebRoot,
    '--captcha-per-minute', '100000',
    '--pwhash-ops', '1',
    '--pwhash-mem-kib', '8192',
    ...(options.extraArgs ?? []),
  ];
  let errText = '';
  const child = spawn(bin, args, { stdio: ['ignore', 'pipe', 'pipe'] });
  running.add(child);
  installExitHook();
  child.stderr?.setEncoding('utf8');
  child.stderr?.on('data', (chunk: string) => {
    errText += chunk;
  });
  const stderr = () => errText;
  // A guard for a server that never comes up; a loaded machine may take a while to start one.
  const timeout = options.startTimeoutMs ?? 60_000;

  const keep = options.keepData ?? process.env.MERIVANE_KEEP_E2E_DATA === '1';
  const stop = async (): Promise<void> => {
    if (child.exitCode === null && child.signalCode === null && child.pid !== undefined) {
      const exited = new Promise<void>((r) => child.once('exit', () => r()));
      process.kill(child.pid, 'SIGTERM');
      const timer = setTimeout(() => {
        if (child.exitCode === null && child.pid !== undefined) process.kill(child.pid, 'SIGKILL');
      }, 5_000);
      await exited;
      clearTimeout(timer);
    }
    running.delete(child);
    if (!keep) rmSync(dataDir, { recursive: true, force: true });
  };

  const kill = async (): Promise<void> => {
    if (child.exitCode === null && child.signalCode === null && child.pid !== undefined) {
      const exited = new Promise<void>((r) => child.once('exit', () => r()));
      process.kill(child.pid, 'SIGKILL');
      await exited;
    }
    running.delete(child);
  };

  try {
    const port = await waitForPort(child, timeout, stderr);
    const origin = `http://127.0.0.1:${port}`;
    await waitUntilAnswering(origin, timeout);
    return {
      origin,
      apiBase: `${origin}/api/v1`,
      port,
      pid: child.pid as number,
      dataDir,
      dbPath,
      outboxDir,
      stderr,
      stop,
      kill,
    };
  } catch (err) {
    await stop();
    throw err;
  }
}
