/**
 * What one host test file runs: the sync server on the port the host is built to sync with, the
 * host and its Chromium mirror, each started by a test and all stopped after the file's last test
 * (the mirror, the host, then the server, whatever fails).
 *
 *   const rig = hostRigForFile('main-road-host');
 *   it('…', async (ctx) => {
 *     const server = await rig.serve(ctx);   // skips the test where a host cannot run here
 *     const h = await rig.startHost();
 *     rig.mirror = await rig.step(hostAndMirrorSignedIn(h, server, account, rig.failShot));
 *
 * A step that fails through `rig.step` leaves the host's screen as test-results/<name>-failure.png
 * and the mirror's as <name>-failure-mirror.png, and carries the host's log in its message.
 */
import { mkdirSync } from 'node:fs';
import path from 'node:path';
import { afterAll, type TestContext } from 'vitest';
import type { LaunchedBrowser } from './browser';
import { hostSkipReason, startHost, type RunningHost, type StartHostOptions } from './host';
import { shotsDir } from './screenshots';
import { startServer, type RunningServer } from './server';

export interface HostRig {
  mirror: LaunchedBrowser | undefined;
  /**
   * Starts the server on the host's sync port, serving the page of `webRoot` (the page build
   * MERIVANE_E2E_WEB_ROOT names, else web/dist); skips the test where a host cannot run here.
   */
  serve(ctx: TestContext, build?: { bin: string; hostsEnv?: string; webRoot?: string }): Promise<RunningServer>;
  startHost(options?: StartHostOptions): Promise<RunningHost>;
  step<T>(what: Promise<T>): Promise<T>;
  /** Leaves the host's screen as <name>-failure.png (for helpers that take a failure callback). */
  failShot(): void;
}

export function hostRigForFile(name: string): HostRig {
  let server: RunningServer | undefined;
  let host: RunningHost | undefined;
  const failShot = () => {
    mkdirSync(shotsDir, { recursive: true });
    host?.shot(path.join(shotsDir, `${name}-failure.png`));
  };

  const rig: HostRig = {
    mirror: undefined,
    async serve(ctx, build) {
      const where = await hostSkipReason(build);
      if ('reason' in where) return ctx.skip(where.reason);
      server = await startServer({
        webRoot: build?.webRoot ?? (process.env.MERIVANE_E2E_WEB_ROOT || undefined),
        extraArgs: ['--listen', `127.0.0.1:${where.port}`],
      });
      return server;
    },
    async startHost(options) {
      host = await startHost(options);
      return host;
    },
    failShot,
    step: (what) =>
      what.catch(async (e: Error) => {
        failShot();
        await rig.mirror?.page.screenshot({ path: path.join(shotsDir, `${name}-failure-mirror.png`) }).catch(() => undefined);
        throw new Error(host ? `${e.message}\n${host.log()}` : e.message);
      }),
  };

  afterAll(async () => {
    try {
      await rig.mirror?.close();
      await host?.stop();
    } finally {
      await server?.stop();
    }
  });
  return rig;
}
