// Runs a bench page in WebKitGTK, the engine of the desktop host, on an Xvfb display of its own,
// and returns what the page reports. WebKitGTK has no remote control here, so the page reports
// by one console line, "MERIVANE-BENCH <json>" (see report.ts), which WebKitGTK's MiniBrowser
// writes to its error output. Each run gets a fresh profile, so IndexedDB starts empty and
// lives on disk as in the host. Where the machine has no GPU the page paints without
// accelerated compositing, as in the host (see hasGpuRenderNode).
import { spawn } from 'node:child_process';
import { existsSync, mkdtempSync, readdirSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

const MINIBROWSER = process.env.MERIVANE_WEBKIT_BROWSER || '/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/MiniBrowser';
const MARK = 'MERIVANE-BENCH ';

/**
 * Whether the machine has a GPU to composite with: a DRM render node (renderD128, ...) in
 * /dev/dri. The same rule as the desktop host's (src/platform/gtk/gpu_gtk.cpp), which turns
 * WebKitGTK's accelerated compositing off where there is none: Mesa would run its GL on the CPU.
 */
function hasGpuRenderNode() {
  try {
    return readdirSync('/dev/dri').some((name) => name.startsWith('renderD'));
  } catch {
    return false;
  }
}

/** Why WebKitGTK cannot run here, or null when it can. */
export function webkitSkipReason() {
  if (!existsSync(MINIBROWSER)) return `no WebKitGTK browser at ${MINIBROWSER}`;
  if (!existsSync('/usr/bin/xvfb-run')) return 'no xvfb-run';
  return null;
}

/** Opens `url` in WebKitGTK and resolves with the object the page reports. */
export function runInWebKit(url, { timeoutMs = 600_000 } = {}) {
  const profile = mkdtempSync(join(tmpdir(), 'merivane-webkit-bench-'));
  const env = {
    ...process.env,
    HOME: profile,
    XDG_DATA_HOME: join(profile, 'data'),
    XDG_CACHE_HOME: join(profile, 'cache'),
    XDG_CONFIG_HOME: join(profile, 'config'),
  };
  // The page paints as in the host on this machine (an explicit setting in the environment wins).
  if (!hasGpuRenderNode()) env.WEBKIT_DISABLE_COMPOSITING_MODE ??= '1';
  const child = spawn(
    'xvfb-run',
    ['-a', '-s', '-screen 0 1600x1000x24', MINIBROWSER, '--enable-write-console-messages-to-stdout=true', url],
    { env, detached: true, stdio: ['ignore', 'pipe', 'pipe'] },
  );
  return new Promise((resolve, reject) => {
    let buffered = '';
    let settled = false;
    let exited = false;
    child.once('exit', () => (exited = true));
    // Resolves only once the browser is gone and its profile deleted, so a driver that exits
    // right after leaves nothing behind.
    const finish = (error, value) => {
      if (settled) return;
      settled = true;
      clearTimeout(timer);
      const done = () => {
        rmSync(profile, { recursive: true, force: true });
        if (error) reject(error);
        else resolve(value);
      };
      if (exited) return done();
      child.once('exit', done);
      try {
        process.kill(-child.pid, 'SIGTERM');
      } catch {
        done();
      }
    };
    const timer = setTimeout(() => finish(new Error(`WebKitGTK reported nothing within ${timeoutMs} ms`)), timeoutMs);
    child.stdout.resume();
    child.stderr.setEncoding('utf8');
    child.stderr.on('data', (chunk) => {
      buffered += chunk;
      let newline;
      while ((newline = buffered.indexOf('\n')) >= 0) {
        const line = buffered.slice(0, newline);
        buffered = buffered.slice(newline + 1);
        const at = line.indexOf(MARK);
        if (at < 0) continue;
        const report = JSON.parse(line.slice(at + MARK.length));
        if (report.error) finish(new Error(`bench page in WebKitGTK: ${report.error}`));
        else finish(null, report);
      }
    });
    child.once('exit', (code) => finish(new Error(`WebKitGTK ended (${code}) before the page reported`)));
  });
}
