/**
 * Driving the desktop host (build/src/merivane, WebKitGTK) on an Xvfb display of its own.
 *
 * WebKitGTK has no remote control here, so the host is driven like a user would, with X mouse and
 * keyboard events (xdotool), at the places where Chromium lays out the same page at the same
 * window size (`mirrorPage`: the page with a stand-in of the host's bridge, so it draws the
 * host's frame). What happened is read from the server's database or API and from the Xvfb
 * framebuffer (-fbdir), whose pixels can also be waited for.
 *
 *   const reason = await hostSkipReason();          // a missing tool, or the compiled port taken
 *   const server = await startServer({ extraArgs: ['--listen', `127.0.0.1:${compiledSyncPort()}`] });
 *   const host = await startHost();                 // Xvfb + the host with a fresh XDG profile
 *   const mirror = await mirrorPage(host.width, host.height, { http: true });  // then goto server.origin
 *   await loginInHost(host, server, account);
 *   host.click(spot); host.screen(); await host.restart(); await host.stop();
 *
 * The page inside the host is compiled for the origin in config/hosts.env, so the server that
 * serves it must listen there (127.0.0.1:8787 by default).
 */
import { execFileSync, spawn, type ChildProcess } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { createConnection } from 'node:net';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { deflateSync, inflateSync } from 'node:zlib';
import type { Locator, Page } from 'playwright-core';
import { captchaAnswer, login as loginAccount, storedSessionText, type TestAccount } from './account';
import { launchBrowser, type LaunchedBrowser } from './browser';
import { repoRoot, type RunningServer } from './server';

export const hostBin = process.env.MERIVANE_HOST_BIN || path.join(repoRoot, 'build/src/merivane');

/** Width of the captcha knob and the puzzle's range in challenge pixels. */
export const KNOB_PX = 56;
const CAPTCHA_RANGE = 320 - 56;

export interface Spot {
  x: number;
  y: number;
}

export interface Box {
  x: number;
  y: number;
  width: number;
  height: number;
}

/** The sync server origin compiled into the page and the host's HTTP scope. */
export function compiledSyncOrigin(file = process.env.MERIVANE_HOSTS_ENV || path.join(repoRoot, 'config/hosts.env')): URL | null {
  const m = /^\s*SYNC_SERVER_ORIGIN\s*=\s*"?([^"\s]+)"?\s*$/m.exec(readFileSync(file, 'utf8'));
  return m ? new URL(m[1]) : null;
}

/**
 * Whether something already listens on the port. A connection test, not a trial bind: sockets
 * left in TIME_WAIT block a plain bind.
 */
export function portListening(port: number): Promise<boolean> {
  return new Promise((resolve) => {
    const socket = createConnection({ port, host: '127.0.0.1' });
    socket.once('connect', () => {
      socket.destroy();
      resolve(true);
    });
    socket.once('error', () => resolve(false));
  });
}

export function hasTool(name: string): boolean {
  try {
    execFileSync('sh', ['-c', `command -v ${name}`], { stdio: 'ignore' });
    return true;
  } catch {
    return false;
  }
}

/**
 * Why a host test cannot run here (a missing binary or tool, no loopback origin compiled in, or
 * its port already taken), or null with the port to start the server on.
 */
export async function hostSkipReason(
  build: { bin: string; hostsEnv?: string } = { bin: hostBin },
): Promise<{ reason: string } | { port: number }> {
  const origin = compiledSyncOrigin(build.hostsEnv);
  const missing = [
    !existsSync(build.bin) && `host ${build.bin}`,
    !hasTool('Xvfb') && 'Xvfb',
    !hasTool('xdotool') && 'xdotool',
    !hasTool('xclip') && 'xclip',
    !hasTool('sqlite3') && 'sqlite3',
    !(origin && origin.protocol === 'http:' && origin.hostname === '127.0.0.1' && origin.port) &&
      'a loopback SYNC_SERVER_ORIGIN',
  ].filter(Boolean);
  if (missing.length) return { reason: `needs ${missing.join(', ')}` };
  const port = Number(origin!.port);
  if (await portListening(port)) return { reason: `127.0.0.1:${port} is taken (a running server?)` };
  return { port };
}

export function sql(dbPath: string, query: string): string {
  return execFileSync('sqlite3', [dbPath, query], { encoding: 'utf8' }).trim();
}

export const pause = (ms: number) => new Promise<void>((r) => setTimeout(r, ms));

/** Polls `probe` (sync or async) every 100 ms until it gives a truthy value. */
export async function until<T>(
  what: string,
  timeoutMs: number,
  probe: () => T | null | undefined | false | Promise<T | null | undefined | false>,
): Promise<T> {
  const deadline = Date.now() + timeoutMs;
  for (;;) {
    const value = await probe();
    if (value) return value;
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
    await pause(100);
  }
}

// ---- The framebuffer ----

const CRC_TABLE = Array.from({ length: 256 }, (_, n) => {
  let c = n;
  for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
  return c >>> 0;
});

function crc32(buf: Buffer): number {
  let c = 0xffffffff;
  for (const b of buf) c = CRC_TABLE[(c ^ b) & 0xff] ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
}

export type Rgb = [number, number, number];

export interface Screen {
  width: number;
  height: number;
  rgb(x: number, y: number): Rgb;
}

/** The screen of an Xvfb started with -fbdir: an XWD image with 32 bits per pixel. */
export function readScreen(fbDir: string): Screen {
  const xwd = readFileSync(path.join(fbDir, 'Xvfb_screen0'));
  const field = (i: number) => xwd.readUInt32BE(i * 4);
  const [headerSize, width, height, byteOrder, bpp, stride, ncolors] = [0, 4, 5, 7, 11, 12, 19].map(field);
  if (bpp !== 32) throw new Error(`unexpected screen format: ${bpp} bits per pixel`);
  const data = headerSize + ncolors * 12;
  const rgb = (x: number, y: number): Rgb => {
    const at = data + y * stride + x * 4;
    const px = byteOrder === 0 ? xwd.readUInt32LE(at) : xwd.readUInt32BE(at);
    return [(px >> 16) & 0xff, (px >> 8) & 0xff, px & 0xff];
  };
  return { width, height, rgb };
}

export function saveScreen(fbDir: string, out: string): void {
  mkdirSync(path.dirname(out), { recursive: true });
  const { width, height, rgb } = readScreen(fbDir);
  const raw = Buffer.alloc((width * 3 + 1) * height);
  for (let y = 0; y < height; y++) {
    for (let x = 0; x < width; x++) raw.set(rgb(x, y), y * (width * 3 + 1) + 1 + x * 3);
  }
  const chunk = (type: string, body: Buffer) => {
    const len = Buffer.alloc(4);
    len.writeUInt32BE(body.length);
    const typed = Buffer.concat([Buffer.from(type, 'ascii'), body]);
    const crc = Buffer.alloc(4);
    crc.writeUInt32BE(crc32(typed));
    return Buffer.concat([len, typed, crc]);
  };
  const ihdr = Buffer.alloc(13);
  ihdr.writeUInt32BE(width, 0);
  ihdr.writeUInt32BE(height, 4);
  ihdr.set([8, 2, 0, 0, 0], 8);
  writeFileSync(
    out,
    Buffer.concat([
      Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
      chunk('IHDR', ihdr),
      chunk('IDAT', deflateSync(raw)),
      chunk('IEND', Buffer.alloc(0)),
    ]),
  );
}

export function colourClose(a: Rgb, b: Rgb, tolerance = 10): boolean {
  return Math.abs(a[0] - b[0]) <= tolerance && Math.abs(a[1] - b[1]) <= tolerance && Math.abs(a[2] - b[2]) <= tolerance;
}

/** Pixels in the box that differ clearly from `ground` (text, lines, marks drawn on it). */
export function inkIn(screen: Screen, box: Box, ground: Rgb): number {
  let n = 0;
  for (let y = Math.round(box.y); y < Math.round(box.y + box.height); y++) {
    for (let x = Math.round(box.x); x < Math.round(box.x + box.width); x++) {
      if (!colourClose(screen.rgb(x, y), ground, 40)) n++;
    }
  }
  return n;
}

/** The rightmost column of the box holding a pixel that differs clearly from `ground`, or null. */
export function inkRight(screen: Screen, box: Box, ground: Rgb): number | null {
  for (let x = Math.round(box.x + box.width) - 1; x >= Math.round(box.x); x--) {
    for (let y = Math.round(box.y); y < Math.round(box.y + box.height); y++) {
      if (!colourClose(screen.rgb(x, y), ground, 40)) return x;
    }
  }
  return null;
}

/** An Xvfb display of our own; the server picks a free display number and tells it on fd 3. */
export function startXvfb(fbDir: string): Promise<{ display: string; proc: ChildProcess }> {
  return new Promise((resolve, reject) => {
    const proc = spawn('Xvfb', ['-displayfd', '3', '-screen', '0', '1600x1000x24', '-nolisten', 'tcp', '-fbdir', fbDir], {
      stdio: ['ignore', 'ignore', 'ignore', 'pipe'],
    });
    let text = '';
    const timer = setTimeout(() => reject(new Error('Xvfb did not start')), 10_000);
    proc.stdio[3]!.on('data', (chunk: Buffer) => {
      text += chunk.toString();
      const m = /^(\d+)\n/.exec(text);
      if (m) {
        clearTimeout(timer);
        resolve({ display: `:${m[1]}`, proc });
      }
    });
    proc.once('exit', () => reject(new Error('Xvfb exited')));
  });
}

export function stopProcess(proc: ChildProcess | undefined): Promise<void> {
  if (!proc || proc.pid === undefined || proc.exitCode !== null || proc.signalCode !== null) return Promise.resolve();
  const exited = new Promise<void>((r) => proc.once('exit', () => r()));
  process.kill(proc.pid, 'SIGTERM');
  const timer = setTimeout(() => {
    if (proc.exitCode === null && proc.pid !== undefined) process.kill(proc.pid, 'SIGKILL');
  }, 5_000);
  return exited.finally(() => clearTimeout(timer));
}

// ---- The host ----

export interface RunningHost {
  /** The host window's X id. */
  windowId: string;
  /** The window's place and size on the display. */
  x: number;
  y: number;
  width: number;
  height: number;
  display: string;
  /** Everything the host printed so far. */
  log(): string;
  xdo(...args: string[]): string;
  /** Screen coordinates of a spot in the window's page. */
  at(spot: Spot): [string, string];
  click(spot: Spot): void;
  /** Moves the pointer off the window, so nothing shows its hover look. */
  rest(): void;
  /** Types text into the focused field; waits until the keys have gone out. */
  type(text: string): void;
  key(...keys: string[]): void;
  /** The text on the display's clipboard (xclip), '' while nothing offers one. */
  clipboard(): string;
  /**
   * Offers text on the display's clipboard until something else takes it or the host stops, as
   * another program's "copy" would; resolves once it can be pasted.
   */
  offerClipboard(text: string): Promise<void>;
  screen(): Screen;
  /** Saves the display as a PNG. */
  shot(file: string): void;
  /** Stops the host and starts it again on the same profile and display. */
  restart(): Promise<void>;
  stop(): Promise<void>;
  /** With `desktop`: the lines the stand-in desktop printed ("click <x> <y>" per press on it). */
  desktopLines(): string[];
  /** Whether the host's window is mapped and viewable (not hidden to the tray). */
  shown(): boolean;
  /** The host's exit code once it has ended by itself, else null. */
  exitCode(): number | null;
}

export interface StartHostOptions {
  /** A window manager (openbox) and a stand-in desktop window under the host, as on a desktop. */
  desktop?: boolean;
  /** Another build of the host (one compiled for other service origins). */
  bin?: string;
  /** The host's working folder: where its save dialog opens when the page names no folder. */
  cwd?: string;
}

export const fakeDesktopBin = path.join(repoRoot, 'build/tests/smoke/fake_desktop');

/**
 * Openbox without mouse or key bindings: a stray click on the root opens no menu. It keeps its
 * settings and cache in the host's profile folder, not the user's, so window managers of tests
 * running side by side share no files. One that ends before it takes the display (it has, now and
 * then, with status 1 and nothing said) is started again, twice at most.
 */
async function startWindowManager(home: string, env: NodeJS.ProcessEnv, procs: ChildProcess[]): Promise<void> {
  const rc = path.join(home, 'openbox.xml');
  writeFileSync(
    rc,
    '<?xml version="1.0"?>\n<openbox_config xmlns="http://openbox.org/3.4/rc"><keyboard></keyboard><mouse></mouse></openbox_config>\n',
  );
  const own = { ...env, HOME: home, XDG_CONFIG_HOME: path.join(home, 'config'), XDG_CACHE_HOME: path.join(home, 'cache') };
  const ended: string[] = [];
  for (let attempt = 0; attempt < 3; attempt++) {
    const wm = spawn('openbox', ['--sm-disable', '--config-file', rc], { env: own, stdio: ['ignore', 'ignore', 'pipe'] });
    procs.push(wm);
    let said = '';
    wm.stderr!.on('data', (c: Buffer) => (said = (said + c.toString()).slice(-2000)));
    const took = await until('the window manager', 30_000, () => {
      if (wm.exitCode !== null || wm.signalCode !== null) return 'ended';
      try {
        return execFileSync('xprop', ['-root', '_NET_SUPPORTING_WM_CHECK'], { env, encoding: 'utf8' }).includes('window id') && 'took';
      } catch {
        return false;
      }
    });
    if (took === 'took') return;
    ended.push(`${wm.exitCode ?? wm.signalCode} ${said.trim()}`);
  }
  throw new Error(`the window manager ended each time before it took the display: ${ended.join('; ')}`);
}

async function startFakeDesktop(env: NodeJS.ProcessEnv, lines: string[], procs: ChildProcess[]): Promise<void> {
  const proc = spawn(fakeDesktopBin, [], { env, stdio: ['ignore', 'pipe', 'ignore'] });
  procs.push(proc);
  let rest = '';
  proc.stdout!.on('data', (c: Buffer) => {
    rest += c.toString();
    const parts = rest.split('\n');
    rest = parts.pop() ?? '';
    lines.push(...parts);
  });
  await until('the stand-in desktop', 30_000, () => lines.some((l) => l.startsWith('ready ')));
}

function xwininfo(env: NodeJS.ProcessEnv, id: string): string {
  try {
    return execFileSync('xwininfo', ['-id', id], { env, encoding: 'utf8' });
  } catch {
    return ''; // the window is gone
  }
}

/**
 * Another X client holding Alt+Shift+C, as another application would; resolves once it has
 * the key, rejects when the X server refuses it (someone, such as the host, holds it).
 */
export async function holdAltShiftC(host: RunningHost): Promise<{ stop(): Promise<void> }> {
  const proc = spawn(fakeDesktopBin, ['--hold-alt-shift-c'], {
    env: { ...process.env, DISPLAY: host.display },
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  let out = '';
  proc.stdout!.on('data', (c: Buffer) => (out += c.toString()));
  proc.stderr!.on('data', (c: Buffer) => (out += c.toString()));
  try {
    await until('the other client to hold Alt+Shift+C', 10_000, () => {
      if (proc.exitCode !== null) throw new Error(`Alt+Shift+C could not be held: ${out.trim()}`);
      return out.includes('ready ');
    });
  } catch (e) {
    await stopProcess(proc);
    throw e;
  }
  return { stop: () => stopProcess(proc) };
}

/** WebKit's own title for the chooser of one file to upload, in English or Chinese. */
export const FILE_CHOOSER_TITLE = 'Select File|选择文件';

/** The GTK file dialog the host has open under that title (a pattern; its X id), once it is mapped. */
export function fileDialog(host: RunningHost, title: string, timeoutMs = 20_000): Promise<string> {
  return until(`the file dialog "${title}"`, timeoutMs, () => {
    try {
      return host.xdo('search', '--onlyvisible', '--name', `^(${title})$`).split('\n').filter(Boolean)[0];
    } catch {
      return null;
    }
  });
}

/**
 * Answers the host's GTK file dialog like a user at the keyboard: a path typed into the name
 * field of a save dialog (`save`) or the location field of an open dialog (`open`), then
 * Return; 'accept' takes what the dialog proposes (Return); null presses Escape. Resolves once
 * the dialog has gone.
 */
export async function answerFileDialog(
  host: RunningHost,
  title: string,
  answer: { save: string } | { open: string } | 'accept' | null,
): Promise<void> {
  const id = await fileDialog(host, title);
  host.xdo('windowactivate', '--sync', id);
  if (!answer) host.key('Escape');
  else if (answer === 'accept') host.key('Return');
  else {
    // The save dialog's name field has the focus with the proposed name; the open dialog
    // takes a typed location after Ctrl+L.
    host.key('save' in answer ? 'ctrl+a' : 'ctrl+l');
    host.type('save' in answer ? answer.save : answer.open);
    host.key('Return');
  }
  const open = () => {
    try {
      return Boolean(host.xdo('search', '--onlyvisible', '--name', `^(${title})$`).trim());
    } catch {
      return false; // nothing found: xdotool fails
    }
  };
  // The location field's completion can take the first Return, and a key can come before the
  // dialog takes keys: press it again while the dialog stays.
  for (let attempt = 0; ; attempt++) {
    const closed = await until(`the file dialog "${title}" to close`, 5_000, () => !open()).then(
      () => true,
      () => false,
    );
    if (closed) return;
    if (attempt === 3) throw new Error(`the file dialog "${title}" stayed open`);
    host.key(answer ? 'Return' : 'Escape');
  }
}

/** Xvfb and the host on a fresh XDG profile; resolves once the host's window is mapped. */
export async function startHost(options: StartHostOptions = {}): Promise<RunningHost> {
  const home = mkdtempSync(path.join(tmpdir(), 'merivane-host-'));
  for (const d of ['data', 'cache', 'config', 'screen']) mkdirSync(path.join(home, d));
  const fbDir = path.join(home, 'screen');
  let xvfb: { display: string; proc: ChildProcess } | undefined;
  let proc: ChildProcess | undefined;
  let text = '';
  try {
    xvfb = await startXvfb(fbDir);
  } catch (e) {
    rmSync(home, { recursive: true, force: true });
    throw e;
  }
  const env = { ...process.env, DISPLAY: xvfb.display };
  const xdo = (...args: string[]) => execFileSync('xdotool', args, { env, encoding: 'utf8' }).trim();
  const desktopLines: string[] = [];
  const helperProcs: ChildProcess[] = [];

  const geometry = { x: 0, y: 0, width: 0, height: 0 };
  let hostWindow = '';
  const launch = async () => {
    // A process group of its own: the web view's helper processes are stopped with it.
    proc = spawn(options.bin ?? hostBin, [], {
      detached: true,
      cwd: options.cwd,
      env: {
        ...env,
        MESA_SHADER_CACHE_DISABLE: 'true',
        XDG_DATA_HOME: path.join(home, 'data'),
        XDG_CACHE_HOME: path.join(home, 'cache'),
        XDG_CONFIG_HOME: path.join(home, 'config'),
      },
      stdio: ['ignore', 'pipe', 'pipe'],
    });
    proc.stdout!.on('data', (c: Buffer) => (text += c.toString()));
    proc.stderr!.on('data', (c: Buffer) => (text += c.toString()));
    // A host that dies on a signal prints nothing itself: the log says so, or a failing test
    // shows only a window that went away.
    proc.once('exit', (_code, signal) => {
      if (signal && signal !== 'SIGTERM' && signal !== 'SIGKILL') text += `\n[the host ended by ${signal}]\n`;
    });
    const windowId = await until('the host window', 30_000, () => {
      // Not mapped yet, or a window gone between the search and the look: xdotool fails.
      try {
        const ids = xdo('search', '--onlyvisible', '--name', '^Merivane$').split('\n').filter(Boolean);
        return ids.find((id) => /Geometry: (\d{3,})x(\d{3,})/.test(xdo('getwindowgeometry', id)));
      } catch {
        return null;
      }
    }).catch((e) => {
      throw new Error(`${e.message}\n${text}`);
    });
    const g = Object.fromEntries(
      xdo('getwindowgeometry', '--shell', windowId)
        .split('\n')
        .map((line) => line.split('='))
        .map(([k, v]) => [k, Number(v)]),
    ) as Record<string, number>;
    Object.assign(geometry, { x: g.X, y: g.Y, width: g.WIDTH, height: g.HEIGHT });
    hostWindow = windowId;
  };
  const stopHost = async () => {
    const group = proc?.pid;
    await stopProcess(proc);
    if (group === undefined) return;
    const alive = () => {
      try {
        process.kill(-group, 0);
        return true;
      } catch {
        return false;
      }
    };
    const signal = (name: NodeJS.Signals) => {
      try {
        process.kill(-group, name);
      } catch {
        /* already gone */
      }
    };
    signal('SIGTERM');
    await until('the host helper processes to end', 5_000, () => !alive()).catch(() => signal('SIGKILL'));
  };
  const stopAll = async () => {
    await stopHost();
    for (const p of helperProcs.reverse()) await stopProcess(p);
    await stopProcess(xvfb?.proc);
    // The web view's helper processes may still be closing their caches.
    rmSync(home, { recursive: true, force: true, maxRetries: 20, retryDelay: 100 });
  };
  try {
    if (options.desktop) {
      await startWindowManager(home, env, helperProcs);
      await startFakeDesktop(env, desktopLines, helperProcs);
    }
    await launch();
  } catch (e) {
    await stopAll();
    throw e;
  }

  const host: RunningHost = {
    get windowId() {
      return hostWindow;
    },
    get x() {
      return geometry.x;
    },
    get y() {
      return geometry.y;
    },
    get width() {
      return geometry.width;
    },
    get height() {
      return geometry.height;
    },
    display: xvfb.display,
    log: () => text,
    xdo,
    at: (spot) => [String(geometry.x + Math.round(spot.x)), String(geometry.y + Math.round(spot.y))],
    click: (spot) => void xdo('mousemove', ...host.at(spot), 'click', '1'),
    rest: () => void xdo('mousemove', String(geometry.x + geometry.width + 20), String(geometry.y + geometry.height + 20)),
    type: (t) => {
      // Characters outside the keyboard map go in as GTK's Unicode entry (ctrl+shift+u, hex,
      // space): xdotool would remap a spare key for each, and a fast run of remaps loses some.
      for (const run of t.match(/[\x20-\x7e]+|[^\x20-\x7e]/gu) ?? []) {
        if (/^[\x20-\x7e]/.test(run)) xdo('type', '--delay', '20', run);
        else xdo('key', '--delay', '20', 'ctrl+shift+u', ...run.codePointAt(0)!.toString(16).split(''), 'space');
      }
    },
    key: (...keys) => void xdo('key', ...keys),
    clipboard: () => {
      try {
        return execFileSync('xclip', ['-o', '-selection', 'clipboard'], { env, encoding: 'utf8', timeout: 5_000, stdio: ['ignore', 'pipe', 'ignore'] });
      } catch {
        return '';
      }
    },
    offerClipboard: async (t) => {
      // In the foreground, so it ends with the host (or as soon as another owner takes over).
      const offer = spawn('xclip', ['-quiet', '-i', '-selection', 'clipboard'], { env, stdio: ['pipe', 'ignore', 'ignore'] });
      helperProcs.push(offer);
      offer.stdin!.end(t);
      await until('the clipboard offer', 10_000, () => host.clipboard() === t);
    },
    screen: () => readScreen(fbDir),
    shot: (file) => saveScreen(fbDir, file),
    restart: async () => {
      await stopHost();
      await launch();
    },
    stop: stopAll,
    desktopLines: () => [...desktopLines],
    shown: () => xwininfo(env, hostWindow).includes('Map State: IsViewable'),
    exitCode: () => proc?.exitCode ?? null,
  };
  return host;
}

// ---- Chromium as the host's mirror ----

/**
 * Chromium showing the page at the host window's size with a stand-in of the host's bridge, so
 * the page lays itself out as inside the host (its title bar, its frame). Host commands are
 * refused, but for the two desktop settings, which it takes as the host does; with `http`, the HTTP plug-in's calls are answered by requests to the page's own
 * origin (which must be the server the host talks to), so the mirror syncs the same account.
 */
export async function mirrorPage(
  width: number,
  height: number,
  opts: { http?: boolean } = {},
): Promise<LaunchedBrowser> {
  const b = await launchBrowser({ viewport: { width, height } });
  try {
    await b.page.addInitScript((forwardHttp: boolean) => {
      const open = new Map<number, { clientConfig: { method: string; url: string; headers: [string, string][]; data: string | null }; body?: Uint8Array }>();
      let next = 1;
      const http = async (cmd: string, args: Record<string, any>): Promise<unknown> => {
        if (cmd === 'plugin:http|fetch') {
          const rid = next++;
          open.set(rid, { clientConfig: args.clientConfig });
          return rid;
        }
        const req = open.get(args.rid);
        if (!req) throw 'unknown request';
        if (cmd === 'plugin:http|fetch_send') {
          const c = req.clientConfig;
          const u = new URL(c.url);
          const res = await fetch(location.origin + u.pathname + u.search, {
            method: c.method,
            headers: c.headers,
            body: c.data ? Uint8Array.from(atob(c.data), (ch) => ch.charCodeAt(0)) : undefined,
          });
          req.body = new Uint8Array(await res.arrayBuffer());
          return { status: res.status, statusText: res.statusText, url: c.url, headers: [...res.headers], rid: args.rid };
        }
        if (cmd === 'plugin:http|fetch_read_body') {
          open.delete(args.rid);
          let s = '';
          for (const byte of req.body ?? []) s += String.fromCharCode(byte);
          return { data: btoa(s), done: true };
        }
        open.delete(args.rid);
        return null;
      };
      Object.defineProperty(window, '__MERIVANE_INTERNALS__', {
        value: Object.freeze({
          invoke: (cmd: string, args: Record<string, unknown>) =>
            forwardHttp && cmd.startsWith('plugin:http|')
              ? http(cmd, args)
              : // Taken like the host takes them, so the desktop settings show no refusal.
                cmd === 'set_close_to_quit' || cmd === 'set_quick_add_hotkey'
                ? Promise.resolve(null)
                : Promise.reject('no host'),
          transformCallback: () => 1,
          unregisterCallback: () => undefined,
          metadata: { windowLabel: 'main', webviewLabel: 'main' },
        }),
      });
    }, Boolean(opts.http));
  } catch (e) {
    await b.close();
    throw e;
  }
  return b;
}

/**
 * Waits until nothing moves in the mirror: no finite animation or transition is running (a
 * dialog's entrance moves and fades its contents for a quarter second). Places and colours read
 * before that are ones the host only passes through, and waiting for them there can time out.
 */
export async function mirrorSettled(page: Page): Promise<void> {
  await page.waitForFunction(() =>
    document
      .getAnimations()
      .every((a) => a.playState !== 'running' || a.effect?.getComputedTiming().iterations === Infinity),
  );
}

/** The centre of an element in the mirror, once it is in place. */
export async function centreOf(locator: Locator): Promise<Spot> {
  await mirrorSettled(locator.page());
  const box = await locator.boundingBox();
  if (!box) throw new Error(`not on screen: ${locator}`);
  return { x: Math.round(box.x + box.width / 2), y: Math.round(box.y + box.height / 2) };
}

/** A point just inside an element's top-left corner in the mirror, where its own background shows. */
export async function corner(locator: Locator, inset = 3): Promise<Spot> {
  await mirrorSettled(locator.page());
  const box = (await locator.boundingBox())!;
  return { x: box.x + inset, y: box.y + inset };
}

/** An element's box in the mirror, once it is in place. */
export async function boxOf(locator: Locator): Promise<Box> {
  await mirrorSettled(locator.page());
  const box = await locator.boundingBox();
  if (!box) throw new Error(`not on screen: ${locator}`);
  return box;
}

/** Where the text a text field of the mirror shows ends, measured with the field's own font. */
export async function fieldTextEnd(locator: Locator): Promise<number> {
  await mirrorSettled(locator.page());
  return locator.evaluate((el: HTMLInputElement) => {
    const style = getComputedStyle(el);
    const ctx = document.createElement('canvas').getContext('2d')!;
    ctx.font = style.font;
    const left = el.getBoundingClientRect().left + parseFloat(style.borderLeftWidth) + parseFloat(style.paddingLeft);
    return left + ctx.measureText(el.value).width;
  });
}

/** The colour Chromium paints at a spot of the mirror (from a one-pixel screenshot), once still. */
export async function mirrorColour(page: Page, spot: Spot): Promise<Rgb> {
  await mirrorSettled(page);
  const png = await page.screenshot({ clip: { x: Math.round(spot.x), y: Math.round(spot.y), width: 1, height: 1 }, type: 'png' });
  const idat: Buffer[] = [];
  let colourType = 0;
  for (let at = 8; at < png.length; ) {
    const len = png.readUInt32BE(at);
    const type = png.toString('ascii', at + 4, at + 8);
    if (type === 'IHDR') colourType = png[at + 8 + 9];
    if (type === 'IDAT') idat.push(png.subarray(at + 8, at + 8 + len));
    at += len + 12;
  }
  if (colourType !== 2 && colourType !== 6) throw new Error(`unexpected PNG colour type ${colourType}`);
  // One pixel: every row filter leaves the first pixel's bytes as they are.
  const raw = inflateSync(Buffer.concat(idat));
  return [raw[1], raw[2], raw[3]];
}

/** Whether the host paints about `rgb` somewhere within `radius` pixels of the spot. */
export function showsColour(host: RunningHost, spot: Spot, rgb: Rgb, radius = 3, screen = host.screen()): boolean {
  const cx = host.x + Math.round(spot.x);
  const cy = host.y + Math.round(spot.y);
  for (let dy = -radius; dy <= radius; dy++) {
    for (let dx = -radius; dx <= radius; dx++) if (colourClose(screen.rgb(cx + dx, cy + dy), rgb)) return true;
  }
  return false;
}

/** The pixels of an 8-bit, non-interlaced RGB or RGBA PNG (as Chromium's screenshots are). */
export function pngPixels(png: Buffer): Screen {
  let width = 0;
  let height = 0;
  let channels = 0;
  const idat: Buffer[] = [];
  for (let at = 8; at < png.length; ) {
    const len = png.readUInt32BE(at);
    const type = png.toString('ascii', at + 4, at + 8);
    if (type === 'IHDR') {
      width = png.readUInt32BE(at + 8);
      height = png.readUInt32BE(at + 12);
      const [depth, colourType, , , interlace] = png.subarray(at + 16, at + 21);
      if (depth !== 8 || (colourType !== 2 && colourType !== 6) || interlace !== 0) {
        throw new Error(`unexpected PNG format: depth ${depth}, colour type ${colourType}, interlace ${interlace}`);
      }
      channels = colourType === 2 ? 3 : 4;
    }
    if (type === 'IDAT') idat.push(png.subarray(at + 8, at + 8 + len));
    at += len + 12;
  }
  const raw = inflateSync(Buffer.concat(idat));
  const stride = width * channels;
  const out = Buffer.alloc(stride * height);
  for (let y = 0; y < height; y++) {
    const filter = raw[y * (stride + 1)];
    const line = raw.subarray(y * (stride + 1) + 1, (y + 1) * (stride + 1));
    for (let i = 0; i < stride; i++) {
      const a = i >= channels ? out[y * stride + i - channels] : 0;
      const b = y > 0 ? out[(y - 1) * stride + i] : 0;
      const c = i >= channels && y > 0 ? out[(y - 1) * stride + i - channels] : 0;
      let v = line[i];
      if (filter === 1) v += a;
      else if (filter === 2) v += b;
      else if (filter === 3) v += (a + b) >> 1;
      else if (filter === 4) {
        const p = a + b - c;
        const [pa, pb, pc] = [Math.abs(p - a), Math.abs(p - b), Math.abs(p - c)];
        v += pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
      }
      out[y * stride + i] = v & 0xff;
    }
  }
  return {
    width,
    height,
    rgb: (x, y) => {
      const at = y * stride + x * channels;
      return [out[at], out[at + 1], out[at + 2]];
    },
  };
}

/** The mirror's picture of a box, held to be looked for on the host's screen. */
export interface MirrorLook {
  /** The vertical offset at which the host's screen shows the picture, or null. */
  find(screen: Screen): number | null;
  /** How close the last `find` came, for a failure's message. */
  last: string;
}

/**
 * Takes the mirror's picture of the box (page coordinates) as it is now. The host shows it when
 * most of the box's ground and most of its ink (text, lines, marks: the pixels that differ from
 * the box's commonest colour) are found in the host within a pixel of their place. The two
 * engines smooth text a little differently; a box the host has not drawn yet fails on its ink.
 *
 * With `shift`, the host's picture may lie up to that many pixels higher or lower (WebKitGTK
 * draws form controls at other heights, which moves a centred dialog's contents a little).
 */
export async function mirrorLook(host: RunningHost, page: Page, box: Box, shift = 0): Promise<MirrorLook> {
  await mirrorSettled(page);
  const clip = { x: Math.round(box.x), y: Math.round(box.y), width: Math.round(box.width), height: Math.round(box.height) };
  const want = pngPixels(await page.screenshot({ clip, type: 'png' }));
  const samples: Array<{ x: number; y: number; colour: Rgb }> = [];
  const counts = new Map<string, number>();
  for (let y = 0; y < want.height; y += 2) {
    for (let x = 0; x < want.width; x += 2) {
      const colour = want.rgb(x, y);
      samples.push({ x, y, colour });
      const k = colour.join(',');
      counts.set(k, (counts.get(k) ?? 0) + 1);
    }
  }
  const ground = [...counts.entries()].sort((a, b) => b[1] - a[1])[0][0].split(',').map(Number) as Rgb;
  const score = (screen: Screen, dy: number) => {
    const seen = { ground: [0, 0], ink: [0, 0] };
    for (const { x, y, colour } of samples) {
      const kind = colourClose(colour, ground, 24) ? seen.ground : seen.ink;
      kind[1]++;
      let found = false;
      for (let ny = -1; ny <= 1 && !found; ny++) {
        for (let nx = -1; nx <= 1 && !found; nx++) {
          found = colourClose(screen.rgb(host.x + clip.x + x + nx, host.y + clip.y + y + dy + ny), colour, 40);
        }
      }
      if (found) kind[0]++;
    }
    return { ground: seen.ground[0] / Math.max(1, seen.ground[1]), ink: seen.ink[0] / Math.max(1, seen.ink[1]), inks: seen.ink[1] };
  };
  const look: MirrorLook = {
    last: '',
    find(screen) {
      let best = { dy: 0, ground: 0, ink: 0, inks: 0 };
      for (let dy = -shift; dy <= shift; dy++) {
        const s = score(screen, dy);
        if (s.ink + s.ground > best.ink + best.ground) best = { dy, ...s };
      }
      look.last = `ground ${best.ground.toFixed(2)}, ink ${best.ink.toFixed(2)} of ${best.inks}, offset ${best.dy}`;
      return best.ground >= 0.9 && best.ink >= 0.6 ? best.dy : null;
    },
  };
  return look;
}

/**
 * Waits until the host draws the box (page coordinates) as Chromium draws it in the mirror
 * (see `mirrorLook`); resolves with the vertical offset found, to add to places inside the box.
 */
export async function waitForMirror(
  host: RunningHost,
  page: Page,
  what: string,
  box: Box,
  timeoutMs = 20_000,
  shift = 0,
): Promise<number> {
  const look = await mirrorLook(host, page, box, shift);
  return until(what, timeoutMs, () => {
    const dy = look.find(host.screen());
    return dy !== null && { dy };
  })
    .then((found) => found.dy)
    .catch((e: Error) => {
      throw new Error(`${e.message} (${look.last})`);
    });
}

/** Waits until the host paints about `rgb` somewhere within `radius` pixels of the spot. */
export async function waitForColour(host: RunningHost, what: string, spot: Spot, rgb: Rgb, timeoutMs = 20_000, radius = 3): Promise<void> {
  await until(what, timeoutMs, () => showsColour(host, spot, rgb, radius));
}

/** How many pixels of the box the test picks (a colour of its own: red text, green text). */
export function pixelsIn(screen: Screen, box: Box, pick: (rgb: Rgb) => boolean): number {
  let n = 0;
  for (let y = Math.round(box.y); y < Math.round(box.y + box.height); y++) {
    for (let x = Math.round(box.x); x < Math.round(box.x + box.width); x++) if (pick(screen.rgb(x, y))) n++;
  }
  return n;
}

/**
 * Acts in the host until it shows a state, at most three times: a key or a click that came
 * before the page took the keyboard or the pointer is lost, so the act is repeated while the
 * state has not come within 10 s.
 */
export async function actUntil(what: string, act: () => void, shown: () => boolean | Promise<boolean>): Promise<void> {
  for (let attempt = 0; attempt < 3; attempt++) {
    act();
    if (await until(what, 10_000, shown).then(() => true, () => false)) return;
  }
  throw new Error(`timed out waiting for ${what}`);
}

/**
 * Tells when a modal layer's backdrop covers a spot of the host's page: call it before the layer
 * opens; the probe it returns holds while the spot is clearly darker than it was then.
 */
export function dimmingAt(host: RunningHost, spot: Spot): () => boolean {
  const sum = () => host.screen().rgb(host.x + Math.round(spot.x), host.y + Math.round(spot.y)).reduce((a, b) => a + b, 0);
  const before = sum();
  return () => sum() < before - 60;
}

/** Waits until the host's picture of the box stays the same between two looks (an opening animation over). */
export async function waitForStill(host: RunningHost, what: string, box: Box, timeoutMs = 10_000): Promise<void> {
  const picture = () => {
    const screen = host.screen();
    const out: number[] = [];
    for (let y = Math.round(box.y); y < Math.round(box.y + box.height); y += 2) {
      for (let x = Math.round(box.x); x < Math.round(box.x + box.width); x += 2) out.push(...screen.rgb(host.x + x, host.y + y));
    }
    return out.join(',');
  };
  let last = picture();
  await until(what, timeoutMs, () => {
    const now = picture();
    const same = now === last;
    last = now;
    return same;
  });
}

// ---- Signing in ----

const field = (page: Page, name: string) => page.getByPlaceholder(name, { exact: true });
const button = (page: Page, name: string) => page.getByRole('button', { name, exact: true });

interface LoginLayout {
  email: Spot;
  knob: Spot;
  travel: number;
  login: Spot;
}

/** Where the login form's controls lie at the host's size. */
async function loginLayout(origin: string, width: number, height: number): Promise<LoginLayout> {
  const b = await mirrorPage(width, height);
  try {
    await b.page.goto(`${origin}/index.html`);
    await b.page.locator('[data-captcha-status]').waitFor();
    const track = (await b.page.locator('[data-captcha-status] .h-11').boundingBox())!;
    return {
      email: await centreOf(field(b.page, '邮箱')),
      knob: await centreOf(b.page.getByRole('slider', { name: '拖动滑块完成验证' })),
      travel: track.width - KNOB_PX,
      login: await centreOf(button(b.page, '登录')),
    };
  } finally {
    await b.close();
  }
}

/**
 * Logs the account in on the host's sign-in page (typing, the slider dragged onto the gap the
 * database holds, "登录") and returns the solved captcha's id once the server has recorded the
 * host's desktop device session. `onFailure` runs (e.g. a screenshot) before an error is thrown.
 */
export async function loginInHost(
  host: RunningHost,
  server: RunningServer,
  account: Pick<TestAccount, 'email' | 'password' | 'userId'>,
  onFailure: () => void = () => undefined,
): Promise<{ captcha: string; device: string }> {
  const db = server.dbPath;
  const fail = (e: Error): never => {
    onFailure();
    throw new Error(`${e.message}\n${host.log()}\n${server.stderr()}`);
  };
  // The page's first request through the plug-in: the login form's captcha challenge.
  await until('the host to load a captcha', 30_000, () =>
    sql(db, "SELECT id FROM captchas WHERE state = 'new' ORDER BY rowid DESC LIMIT 1"),
  ).catch(fail);
  const layout = await loginLayout(server.origin, host.width, host.height);

  // WebKit takes keys through the input method, after the mouse: so the keyboard moves the focus
  // between the fields, and the mouse waits until the typing has landed.
  // The first key after the window gets the keyboard can be lost: spend it on selecting all.
  host.click(layout.email);
  await pause(500);
  host.key('ctrl+a');
  await pause(300);
  host.key('ctrl+a');
  host.type(account.email);
  host.key('Tab');
  host.type(account.password);
  await pause(1_500);

  // Drag the knob onto the gap; a miss brings a new puzzle, so allow more tries.
  let solved = '';
  // The puzzle on screen is the page's latest: a page that asked twice (the first load and a
  // second one right after) shows the second.
  const latestPuzzle = (after = '') =>
    sql(
      db,
      `SELECT id FROM captchas WHERE state = 'new' AND rowid > ` +
        `coalesce((SELECT rowid FROM captchas WHERE id = '${after}'), 0) ORDER BY rowid DESC LIMIT 1`,
    );
  // The verdict is read for whichever puzzle the page answered, so a puzzle the test took for
  // the shown one by mistake costs one more try, not the login.
  const decided = () => sql(db, "SELECT id || '|' || state FROM captchas WHERE state != 'new'").split('\n').filter(Boolean);
  for (let attempt = 0; attempt < 4 && !solved; attempt++) {
    await pause(500); // the pictures on screen
    const challenge = latestPuzzle();
    if (!challenge) fail(new Error('no captcha on screen'));
    const gapX = captchaAnswer(server, challenge);
    const [sx, sy] = host.at(layout.knob).map(Number);
    const dx = Math.round((gapX / CAPTCHA_RANGE) * layout.travel);
    const before = new Set(decided());
    const verdict = () => decided().find((line) => !before.has(line));
    // A drag that started before the page took the pointer sends nothing: drag again.
    let answer: string | undefined;
    for (let drag = 0; drag < 3 && !answer; drag++) {
      host.xdo('mousemove', String(sx), String(sy), 'mousedown', '1');
      for (let i = 1; i <= 8; i++) host.xdo('mousemove', String(sx + Math.round((dx * i) / 8)), String(sy));
      host.xdo('mouseup', '1');
      answer = await until('the captcha verdict', 3_000, verdict).catch(() => undefined);
    }
    if (!answer) continue;
    const [id, state] = answer.split('|');
    if (state === 'solved') solved = id;
    else await until('a new captcha', 10_000, () => latestPuzzle(id)).catch(fail);
  }
  if (!solved) fail(new Error('the captcha was not solved in four tries'));
  // The login button works once the page has the answer too: its track then fills green. Look
  // at the end of the track the knob does not cover.
  const finalKnob = layout.knob.x + Math.round((captchaAnswer(server, solved) / CAPTCHA_RANGE) * layout.travel);
  const trackLeft = layout.knob.x - KNOB_PX / 2 + 12;
  const trackRight = layout.knob.x - KNOB_PX / 2 + KNOB_PX + layout.travel - 12;
  const probe = {
    x: Math.abs(trackLeft - finalKnob) > Math.abs(trackRight - finalKnob) ? trackLeft : trackRight,
    y: layout.knob.y,
  };
  await until('the page to show the solved captcha', 10_000, () => {
    const [r, g, b] = host.screen().rgb(...(host.at(probe).map(Number) as [number, number]));
    return g > r + 60 && g > b + 20;
  }).catch(fail);
  host.click(layout.login);
  const device = await until('the desktop device session', 15_000, () =>
    sql(db, `SELECT device_type || '|' || device_name FROM devices WHERE user_id = '${account.userId}' AND device_type = 'desktop'`),
  ).catch(fail);
  return { captcha: solved, device };
}

// ---- Host and mirror together ----

/** Clicks the element in the host and then in the mirror. */
export async function pressBoth(host: RunningHost, locator: Locator): Promise<void> {
  host.click(await centreOf(locator));
  await locator.click();
}

/**
 * Clicks the element in the mirror and in the host, and waits until the host draws `then` as
 * the mirror does (see `waitForMirror`). The host's pointer first rests on the element until
 * the host draws its hover look: a click that arrives before the page follows the pointer can
 * go astray. A click the page did not take leaves the place where `then` shows as it was
 * before the click; only then is it pressed again (at most twice more): pressing again a
 * toggle that took would fold back what it opened. `dy` moves the host's click.
 */
export async function pressUntilShown(
  host: RunningHost,
  locator: Locator,
  then: Locator,
  what: string,
  opts: { dy?: number; shift?: number } = {},
): Promise<number> {
  const at = await centreOf(locator);
  const spot = { x: at.x, y: at.y + (opts.dy ?? 0) };
  host.xdo('mousemove', ...host.at(spot));
  await locator.hover();
  const own = await boxOf(locator);
  await waitForMirror(host, locator.page(), `the hover look before pressing for ${what}`, own, 10_000, opts.dy ? 16 : 0).catch(
    () => undefined,
  );
  await locator.click();
  const box = await boxOf(then);
  const shift = opts.shift ?? 0;
  const onHost = { x: host.x + box.x, y: host.y + box.y - shift, width: box.width, height: box.height + 2 * shift };
  for (let attempt = 1; ; attempt++) {
    const before = host.screen();
    host.click(spot);
    const found = await waitForMirror(host, locator.page(), what, box, 30_000, opts.shift).catch((e: Error) => {
      if (attempt === 3 || !sameIn(before, host.screen(), onHost)) throw e;
      return null;
    });
    if (found !== null) return found;
  }
}

/** Whether two pictures of the screen show the box (screen coordinates) alike, pixel for pixel. */
function sameIn(a: Screen, b: Screen, box: Box): boolean {
  let same = 0;
  let all = 0;
  for (let y = Math.round(box.y); y < Math.round(box.y + box.height); y += 2) {
    for (let x = Math.round(box.x); x < Math.round(box.x + box.width); x += 2) {
      all++;
      if (colourClose(a.rgb(x, y), b.rgb(x, y), 24)) same++;
    }
  }
  return same >= all * 0.98;
}

/** Waits until the host draws the element as the mirror does; see `waitForMirror` for `shift`. */
export function hostShows(host: RunningHost, what: string, locator: Locator, timeoutMs?: number, shift?: number): Promise<number> {
  return boxOf(locator).then((box) => waitForMirror(host, locator.page(), what, box, timeoutMs, shift));
}

/**
 * Logs the account in on the host, opens a mirror signed in to the same account at the host's
 * size, and skips the first-run guide in both; resolves once both show the month grid.
 */
export async function hostAndMirrorSignedIn(
  host: RunningHost,
  server: RunningServer,
  account: TestAccount,
  onFailure: () => void,
): Promise<LaunchedBrowser> {
  await loginInHost(host, server, account, onFailure);
  const mirror = await mirrorPage(host.width, host.height, { http: true });
  try {
    const session = await loginAccount(server, account.email, account.password);
    const page = mirror.page;
    await page.goto(`${server.origin}/login`, { waitUntil: 'domcontentloaded' });
    await page.evaluate((text) => localStorage.setItem('calendar.auth', text), storedSessionText(session));
    await page.goto(`${server.origin}/`, { waitUntil: 'domcontentloaded' });
    const skip = page.getByRole('dialog', { name: '轻松管理每日任务' }).getByRole('button', { name: '跳过', exact: true });
    await hostShows(host, 'the first-run guide', skip, 30_000);
    await pressBoth(host, skip);
    const grid = page.locator('[data-calendar-grid]:not([data-skeleton])');
    await grid.waitFor();
    host.rest();
    await hostShows(host, 'the month grid', grid);
  } catch (e) {
    onFailure();
    await mirror.close();
    throw e;
  }
  return mirror;
}
