import { availableParallelism } from 'node:os';
import { defineConfig } from 'vitest/config';

// Browser tests: Node drives Debian's Chromium (playwright-core) against the real server.
//
// Each file starts its own server on a port the kernel picks and its own browser, so the files run
// side by side, one per worker: half the cores this process may use (at least one), leaving the
// rest to the servers and browsers the workers start.
const workers = Math.max(1, Math.floor(availableParallelism() / 2));

// These files cannot run beside each other, so they run one at a time: after the rest in a plain
// `vitest run`, and beside them, in a lane of their own, in scripts/test. The host files and
// login.e2e.ts start the sync server on the address compiled into the desktop host's page
// (config/hosts.env, 127.0.0.1:8787), so only one of them can listen there. weather-host.e2e.ts
// compiles a host of its own, for ports no other file uses, so it runs beside the rest.
const oneAtATime = ['e2e/login.e2e.ts', 'e2e/!(weather)-host.e2e.ts'];

export default defineConfig({
  test: {
    environment: 'node',
    testTimeout: 120_000,
    hookTimeout: 120_000,
    // expect.poll waits for a state; on a machine busy with other workers a second is no margin.
    expect: { poll: { timeout: 30_000 } },
    globalSetup: ['./e2e/global-setup.ts'],
    maxWorkers: workers,
    projects: [
      {
        extends: true,
        test: {
          name: 'side by side',
          include: ['e2e/**/*.e2e.ts'],
          exclude: oneAtATime,
          sequence: { groupOrder: 0 },
        },
      },
      {
        extends: true,
        test: {
          name: 'one at a time',
          include: oneAtATime,
          fileParallelism: false,
          sequence: { groupOrder: 1 },
        },
      },
    ],
  },
});
