/**
 * The real sync server for all the tests of one file (or of one describe block, called inside it):
 * started before the first test, stopped after the last once the browsers that talk to it are closed.
 *
 *   const browsers: LaunchedBrowser[] = [];
 *   const server = serverForFile({ browsers });   // or { beforeStop: closeAll } for openSignedIn's
 *   beforeAll(async () => { account = await createVerifiedAccount(server); });   // runs once it is up
 *
 * It serves web/dist, or the page build MERIVANE_E2E_WEB_ROOT names (one made while working on the
 * page); the other options are startServer's. The returned server's fields are read from the
 * running one, so use them in tests and hooks, not while the file is being loaded.
 *
 * Its own file rather than server.ts: the benches start servers through server.ts outside vitest.
 */
import { afterAll, beforeAll } from 'vitest';
import type { LaunchedBrowser } from './browser';
import { startServer, type RunningServer, type StartServerOptions } from './server';

export interface ServerForFileOptions extends StartServerOptions {
  /** The browsers the file opens (it adds them as it goes): closed after the last test, before the server stops. */
  browsers?: LaunchedBrowser[];
  /** Runs after the last test, before the server stops: closes browsers the file keeps elsewhere. */
  beforeStop?: () => Promise<unknown>;
}

export function serverForFile({ browsers = [], beforeStop, ...start }: ServerForFileOptions = {}): RunningServer {
  let running: RunningServer | undefined;
  const up = (): RunningServer => {
    if (!running) throw new Error('the sync server starts in beforeAll: read it inside a test or a hook');
    return running;
  };

  beforeAll(async () => {
    running = await startServer({ webRoot: process.env.MERIVANE_E2E_WEB_ROOT || undefined, ...start });
  });

  afterAll(async () => {
    try {
      for (const b of browsers) await b.close();
      await beforeStop?.();
    } finally {
      await running?.stop();
      running = undefined;
    }
  });

  // Each field reads the running server's when used (the record makes the compiler ask for every field).
  const fields: Record<keyof RunningServer, true> = {
    origin: true,
    apiBase: true,
    port: true,
    pid: true,
    dataDir: true,
    dbPath: true,
    outboxDir: true,
    stderr: true,
    stop: true,
    kill: true,
  };
  const server = {} as RunningServer;
  for (const key of Object.keys(fields) as Array<keyof RunningServer>) {
    Object.defineProperty(server, key, { get: () => up()[key], enumerable: true });
  }
  return server;
}
