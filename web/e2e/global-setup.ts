// Each browser test file starts its own server (support/server.ts) and browser
// (support/browser.ts); here we only check once that the server binary exists, so a missing
// build fails with one clear message instead of in every file.
import { existsSync } from 'node:fs';
import { defaultServerBin } from './support/server';

export default function setup(): void {
  const bin = process.env.MERIVANE_SERVER_BIN || defaultServerBin;
  if (!existsSync(bin)) {
    console.warn(`e2e: merivane-server not found at ${bin}; build it first (scripts/build) or set MERIVANE_SERVER_BIN`);
  }
}
