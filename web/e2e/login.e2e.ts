// The sign-in page in Chromium against the real server: a new account is registered with the
// slider captcha and the mailed code, logs out and in again, resets its password and logs in
// with the new one; a wrong password shows the server's reason and a new puzzle. The slider is
// dragged with the mouse to the gap the server recorded in its database. Screenshots of the page
// at a desktop and a phone width go to test-results/ for people to look at.
//
// Then the same login in the desktop host (WebKitGTK on its own Xvfb display), whose requests go
// through the shell's HTTP plug-in to the origin compiled into the page (config/hosts.env).
// WebKitGTK has no remote control here, so the host is driven like a user would, with X mouse
// and keyboard events (xdotool) at the places where Chromium lays out the same page at the same
// size; the server's database tells whether the captcha was solved and the desktop logged in.
import { execFileSync, spawn, type ChildProcess } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { createConnection } from 'node:net';
import { deflateSync } from 'node:zlib';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import type { Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { apiCall, captchaAnswer, createVerifiedAccount, readMailCode, uniqueEmail } from './support/account';
import { launchBrowser, type LaunchedBrowser } from './support/browser';
import { repoRoot, startServer, type RunningServer } from './support/server';

const webDir = fileURLToPath(new URL('..', import.meta.url));
const shotsDir = path.join(webDir, 'test-results');

const KNOB_PX = 56;

let server: RunningServer;

beforeAll(async () => {
  // MERIVANE_E2E_WEB_ROOT serves another page build (one made while working on the page).
  server = await startServer({ webRoot: process.env.MERIVANE_E2E_WEB_ROOT || undefined });
  mkdirSync(shotsDir, { recursive: true });
});

afterAll(async () => {
  await server?.stop();
});

async function captchaStatus(page: Page): Promise<string | null> {
  return page.locator('[data-captcha-status]').getAttribute('data-captcha-status');
}

async function waitForCaptcha(page: Page, status: string): Promise<string> {
  const box = page.locator(`[data-captcha-status="${status}"]`);
  await box.waitFor({ state: 'attached', timeout: 10_000 });
  return (await box.getAttribute('data-captcha-id')) ?? '';
}

/** Drags the knob so that the piece lands on the gap the server stored for the shown challenge. */
async function solveSlider(page: Page): Promise<string> {
  const id = await waitForCaptcha(page, 'idle');
  const gapX = captchaAnswer(server, id);
  const knob = page.getByRole('slider', { name: '拖动滑块完成验证' });
  const range = Number(await knob.getAttribute('aria-valuemax'));
  const knobBox = (await knob.boundingBox())!;
  const trackBox = (await page.locator('[data-captcha-status] .h-11').boundingBox())!;
  const travel = trackBox.width - KNOB_PX;
  const startX = knobBox.x + knobBox.width / 2;
  const y = knobBox.y + knobBox.height / 2;
  await page.mouse.move(startX, y);
  await page.mouse.down();
  await page.mouse.move(startX + ((gapX / range) * travel) / 2, y, { steps: 5 });
  await page.mouse.move(startX + (gapX / range) * travel, y, { steps: 5 });
  expect(Number(await knob.getAttribute('aria-valuenow'))).toBeGreaterThanOrEqual(gapX - 2);
  await page.mouse.up();
  await waitForCaptcha(page, 'solved');
  return id;
}

const field = (page: Page, name: string) => page.getByPlaceholder(name, { exact: true });
const button = (page: Page, name: string) => page.getByRole('button', { name, exact: true });

async function storedSession(page: Page): Promise<{ accessToken: string; deviceId: string } | null> {
  return page.evaluate(() => {
    const raw = localStorage.getItem('calendar.auth');
    return raw ? JSON.parse(raw) : null;
  });
}

/** There is no account menu on this build's calendar yet: log out the way it does, by dropping the session. */
async function logOut(page: Page): Promise<void> {
  await page.evaluate(() => localStorage.removeItem('calendar.auth'));
  await page.goto(`${server.origin}/`);
  await page.waitForURL(`${server.origin}/login`);
}

async function logIn(page: Page, email: string, password: string): Promise<void> {
  await field(page, '邮箱').fill(email);
  await field(page, '密码').fill(password);
  await solveSlider(page);
  await button(page, '登录').click();
}

describe('sign-in page', () => {
  let desktop: LaunchedBrowser;
  let phone: LaunchedBrowser;

  beforeAll(async () => {
    desktop = await launchBrowser({ viewport: { width: 1280, height: 800 } });
  });

  afterAll(async () => {
    await desktop?.close();
    await phone?.close();
  });

  it('registers, logs out and in, resets the password, and refuses a wrong one', async () => {
    const page = desktop.page;
    const email = uniqueEmail('login-page');
    const firstPassword = 'first1234';
    const secondPassword = 'second5678';

    // Any page sends a visitor without a session to the sign-in page.
    await page.goto(`${server.origin}/`);
    await page.waitForURL(`${server.origin}/login`);
    await waitForCaptcha(page, 'idle');
    await page.screenshot({ path: path.join(shotsDir, 'login-desktop.png') });

    // Registration: captcha, mailed code, verification, straight into the calendar.
    await page.getByRole('tab', { name: '注册' }).click();
    await field(page, '邮箱').fill(` ${email} `);
    await field(page, '密码（至少 8 位，字母+数字）').fill(firstPassword);
    await field(page, '确认密码（再输入一次）').fill(firstPassword);
    await solveSlider(page);
    await button(page, '发送验证码').click();
    await page.getByText('验证码已发送，请查收邮箱').waitFor();
    const code = await readMailCode(server, email, 'register');
    await field(page, '6 位验证码').fill(code);
    await button(page, '验证并登录').click();
    await page.waitForURL(`${server.origin}/`);
    expect((await storedSession(page))?.accessToken).toBeTruthy();
    // The first-run guide greets the new user once on this device.
    await page.getByRole('dialog', { name: '轻松管理每日任务' }).waitFor();
    await button(page, '跳过').click();

    // Log out, then log in again: the server records this browser as the device.
    await logOut(page);
    await logIn(page, email, firstPassword);
    await page.waitForURL(`${server.origin}/`);
    const session = (await storedSession(page))!;
    const devices = await apiCall(server, 'GET', '/devices', undefined, session.accessToken);
    const me = devices.body.data.devices.find((d: { id: string }) => d.id === session.deviceId);
    expect(me).toMatchObject({ device_type: 'web', device_name: 'Chrome · Linux', revoked: false });
    expect(await page.getByRole('dialog', { name: '轻松管理每日任务' }).count()).toBe(0);

    // A wrong password: the server's reason, and a new puzzle before the next attempt.
    await logOut(page);
    await field(page, '邮箱').fill(email);
    await field(page, '密码').fill('wrong0000');
    const spent = await solveSlider(page);
    await button(page, '登录').click();
    await expect(page.getByRole('alert').textContent()).resolves.toContain('邮箱或密码错误');
    const fresh = await waitForCaptcha(page, 'idle');
    expect(fresh).not.toBe(spent);
    expect(await button(page, '登录').isDisabled()).toBe(true);
    expect(page.url()).toBe(`${server.origin}/login`);

    // Password reset by mailed code, back to the login form with the address kept.
    await button(page, '忘记密码？').click();
    expect(await field(page, '邮箱').inputValue()).toBe(email);
    await solveSlider(page);
    await button(page, '发送重置验证码').click();
    const resetCode = await readMailCode(server, email, 'reset');
    await field(page, '6 位验证码').fill(resetCode);
    await field(page, '新密码（至少 8 位，字母+数字）').fill(secondPassword);
    await button(page, '重置密码').click();
    await page.getByText('密码已重置，请使用新密码登录').waitFor();
    expect(await page.getByRole('tab', { name: '登录' }).getAttribute('aria-selected')).toBe('true');
    expect(await field(page, '密码').inputValue()).toBe('');

    // The old password no longer works; the new one does.
    await logIn(page, email, firstPassword);
    await expect(page.getByRole('alert').textContent()).resolves.toContain('邮箱或密码错误');
    await waitForCaptcha(page, 'idle');
    await field(page, '密码').fill(secondPassword);
    await solveSlider(page);
    await button(page, '登录').click();
    await page.waitForURL(`${server.origin}/`);
    expect((await storedSession(page))?.accessToken).toBeTruthy();
  });

  it('fits a phone screen', async () => {
    phone = await launchBrowser({ viewport: { width: 390, height: 844 } });
    const page = phone.page;
    await page.goto(`${server.origin}/login`);
    await waitForCaptcha(page, 'idle');
    expect(await captchaStatus(page)).toBe('idle');
    const overflow = await page.evaluate(() => document.documentElement.scrollWidth - window.innerWidth);
    expect(overflow).toBeLessThanOrEqual(0);
    // The puzzle picture keeps the challenge's proportions at this width.
    const bg = (await page.getByAltText('验证码背景').boundingBox())!;
    expect(Math.abs(bg.width / bg.height - 2)).toBeLessThan(0.05);
    await page.screenshot({ path: path.join(shotsDir, 'login-mobile.png') });
  });
});

// ---- The desktop host ----

const hostBin = process.env.MERIVANE_HOST_BIN || path.join(repoRoot, 'build/src/merivane');

/** The sync server origin compiled into the page and the host's HTTP scope. */
function compiledSyncOrigin(): URL | null {
  const file = process.env.MERIVANE_HOSTS_ENV || path.join(repoRoot, 'config/hosts.env');
  const m = /^\s*SYNC_SERVER_ORIGIN\s*=\s*"?([^"\s]+)"?\s*$/m.exec(readFileSync(file, 'utf8'));
  return m ? new URL(m[1]) : null;
}

/**
 * Whether something already listens on the port. A connection test, not a trial bind: sockets
 * left in TIME_WAIT block a plain bind, and the server binds with port sharing, so a second one
 * would start fine and take half of the first one's requests.
 */
function portListening(port: number): Promise<boolean> {
  return new Promise((resolve) => {
    const socket = createConnection({ port, host: '127.0.0.1' });
    socket.once('connect', () => {
      socket.destroy();
      resolve(true);
    });
    socket.once('error', () => resolve(false));
  });
}

function hasTool(name: string): boolean {
  try {
    execFileSync('sh', ['-c', `command -v ${name}`], { stdio: 'ignore' });
    return true;
  } catch {
    return false;
  }
}

function sql(dbPath: string, query: string): string {
  return execFileSync('sqlite3', [dbPath, query], { encoding: 'utf8' }).trim();
}

async function until<T>(what: string, timeoutMs: number, probe: () => T | null | undefined | false): Promise<T> {
  const deadline = Date.now() + timeoutMs;
  for (;;) {
    const value = probe();
    if (value) return value;
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
    await new Promise((r) => setTimeout(r, 100));
  }
}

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

/** The screen of an Xvfb started with -fbdir: an XWD image with 32 bits per pixel. */
function readScreen(fbDir: string) {
  const xwd = readFileSync(path.join(fbDir, 'Xvfb_screen0'));
  const field = (i: number) => xwd.readUInt32BE(i * 4);
  const [headerSize, width, height, byteOrder, bpp, stride, ncolors] = [0, 4, 5, 7, 11, 12, 19].map(field);
  if (bpp !== 32) throw new Error(`unexpected screen format: ${bpp} bits per pixel`);
  const data = headerSize + ncolors * 12;
  const rgb = (x: number, y: number): [number, number, number] => {
    const at = data + y * stride + x * 4;
    const px = byteOrder === 0 ? xwd.readUInt32LE(at) : xwd.readUInt32BE(at);
    return [(px >> 16) & 0xff, (px >> 8) & 0xff, px & 0xff];
  };
  return { width, height, rgb };
}

function saveScreen(fbDir: string, out: string): void {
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

/** An Xvfb display of our own; the server picks a free display number and tells it on fd 3. */
function startXvfb(fbDir: string): Promise<{ display: string; proc: ChildProcess }> {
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

function stopProcess(proc: ChildProcess | undefined): Promise<void> {
  if (!proc || proc.pid === undefined || proc.exitCode !== null || proc.signalCode !== null) return Promise.resolve();
  const exited = new Promise<void>((r) => proc.once('exit', () => r()));
  process.kill(proc.pid, 'SIGTERM');
  const timer = setTimeout(() => {
    if (proc.exitCode === null && proc.pid !== undefined) process.kill(proc.pid, 'SIGKILL');
  }, 5_000);
  return exited.finally(() => clearTimeout(timer));
}

interface Spot {
  x: number;
  y: number;
}

interface LoginLayout {
  email: Spot;
  knob: Spot;
  travel: number;
  login: Spot;
}

/** Where the login form's controls lie at this size, as the page lays itself out inside the host. */
async function loginLayout(origin: string, width: number, height: number): Promise<LoginLayout> {
  const b = await launchBrowser({ viewport: { width, height } });
  try {
    // Look like the host to the page (its title bar, its frame); every host call is refused.
    await b.page.addInitScript(() => {
      Object.defineProperty(window, '__MERIVANE_INTERNALS__', {
        value: Object.freeze({
          invoke: () => Promise.reject('no host'),
          transformCallback: () => 1,
          unregisterCallback: () => undefined,
          metadata: { windowLabel: 'main', webviewLabel: 'main' },
        }),
      });
    });
    await b.page.goto(`${origin}/index.html`);
    await b.page.locator('[data-captcha-status]').waitFor();
    const centre = async (selector: ReturnType<Page['locator']>): Promise<Spot> => {
      const box = (await selector.boundingBox())!;
      return { x: Math.round(box.x + box.width / 2), y: Math.round(box.y + box.height / 2) };
    };
    const track = (await b.page.locator('[data-captcha-status] .h-11').boundingBox())!;
    return {
      email: await centre(field(b.page, '邮箱')),
      knob: await centre(b.page.getByRole('slider', { name: '拖动滑块完成验证' })),
      travel: track.width - KNOB_PX,
      login: await centre(button(b.page, '登录')),
    };
  } finally {
    await b.close();
  }
}

describe('sign-in in the desktop host', () => {
  let hostServer: RunningServer | undefined;
  let xvfb: { display: string; proc: ChildProcess } | undefined;
  let host: ChildProcess | undefined;
  let hostHome: string | undefined;
  let hostLog = '';

  afterAll(async () => {
    await stopProcess(host);
    await stopProcess(xvfb?.proc);
    await hostServer?.stop();
    if (hostHome) rmSync(hostHome, { recursive: true, force: true });
  });

  it('logs in through the shell HTTP plug-in as a desktop device', async (ctx) => {
    const origin = compiledSyncOrigin();
    const missing = [
      !existsSync(hostBin) && `host ${hostBin}`,
      !hasTool('Xvfb') && 'Xvfb',
      !hasTool('xdotool') && 'xdotool',
      !(origin && origin.protocol === 'http:' && origin.hostname === '127.0.0.1' && origin.port) &&
        'a loopback SYNC_SERVER_ORIGIN',
    ].filter(Boolean);
    if (missing.length) return ctx.skip(`needs ${missing.join(', ')}`);
    const port = Number(origin!.port);
    if (await portListening(port)) return ctx.skip(`127.0.0.1:${port} is taken (a running server?)`);

    hostServer = await startServer({
      webRoot: process.env.MERIVANE_E2E_WEB_ROOT || undefined,
      extraArgs: ['--listen', `127.0.0.1:${port}`],
    });
    const db = hostServer.dbPath;
    const account = await createVerifiedAccount(hostServer, { email: uniqueEmail('desktop'), password: 'desk1234' });

    hostHome = mkdtempSync(path.join(tmpdir(), 'merivane-host-'));
    for (const d of ['data', 'cache', 'config', 'screen']) mkdirSync(path.join(hostHome, d));
    const shot = (name: string) => saveScreen(path.join(hostHome!, 'screen'), path.join(shotsDir, name));
    xvfb = await startXvfb(path.join(hostHome, 'screen'));
    const env = { ...process.env, DISPLAY: xvfb.display };
    const xdo = (...args: string[]) => execFileSync('xdotool', args, { env, encoding: 'utf8' }).trim();
    host = spawn(hostBin, [], {
      env: {
        ...env,
        XDG_DATA_HOME: path.join(hostHome, 'data'),
        XDG_CACHE_HOME: path.join(hostHome, 'cache'),
        XDG_CONFIG_HOME: path.join(hostHome, 'config'),
      },
      stdio: ['ignore', 'pipe', 'pipe'],
    });
    host.stdout!.on('data', (c: Buffer) => (hostLog += c.toString()));
    host.stderr!.on('data', (c: Buffer) => (hostLog += c.toString()));

    // The page's first request through the plug-in: the login form's captcha challenge.
    const firstChallenge = await until('the host to load a captcha', 30_000, () =>
      sql(db, "SELECT id FROM captchas WHERE state = 'new' ORDER BY rowid DESC LIMIT 1"),
    ).catch((e) => {
      throw new Error(`${e.message}\n${hostLog}`);
    });
    expect(firstChallenge).toMatch(/^[0-9a-f-]{36}$/);

    const windowId = await until('the host window', 10_000, () => {
      let ids: string[] = [];
      try {
        ids = xdo('search', '--onlyvisible', '--name', '^Merivane$').split('\n').filter(Boolean);
      } catch {
        return null; // not mapped yet: xdotool finds nothing and fails
      }
      return ids.find((id) => /Geometry: (\d{3,})x(\d{3,})/.test(xdo('getwindowgeometry', id)));
    });
    const geometry = Object.fromEntries(
      xdo('getwindowgeometry', '--shell', windowId)
        .split('\n')
        .map((line) => line.split('='))
        .map(([k, v]) => [k, Number(v)]),
    ) as Record<string, number>;
    const layout = await loginLayout(server.origin, geometry.WIDTH, geometry.HEIGHT);
    const at = (spot: Spot) => [String(geometry.X + spot.x), String(geometry.Y + spot.y)];

    // WebKit takes keys through the input method, after the mouse: so the keyboard moves the focus
    // between the fields, and the mouse waits until the typing has landed.
    // The first key after the window gets the keyboard can be lost: spend it on selecting all.
    xdo('mousemove', ...at(layout.email), 'click', '1');
    await new Promise((r) => setTimeout(r, 500));
    xdo('key', 'ctrl+a');
    await new Promise((r) => setTimeout(r, 300));
    xdo('key', 'ctrl+a');
    xdo('type', '--delay', '20', account.email);
    xdo('key', 'Tab');
    xdo('type', '--delay', '20', account.password);
    await new Promise((r) => setTimeout(r, 1_500));

    // Drag the knob onto the gap; a miss brings a new puzzle, so allow a second try.
    let solved = '';
    let challenge = firstChallenge;
    for (let attempt = 0; attempt < 3 && !solved; attempt++) {
      await new Promise((r) => setTimeout(r, 500)); // the pictures on screen
      const gapX = captchaAnswer(hostServer, challenge);
      const range = 320 - 56;
      const [sx, sy] = at(layout.knob).map(Number);
      const dx = Math.round((gapX / range) * layout.travel);
      const verdict = () => {
        const s = sql(db, `SELECT state FROM captchas WHERE id = '${challenge}'`);
        return s !== 'new' && s;
      };
      // A drag that started before the page took the pointer sends nothing: drag again.
      let state: string | false = false;
      for (let drag = 0; drag < 3 && !state; drag++) {
        xdo('mousemove', String(sx), String(sy), 'mousedown', '1');
        for (let i = 1; i <= 8; i++) xdo('mousemove', String(sx + Math.round((dx * i) / 8)), String(sy));
        xdo('mouseup', '1');
        state = await until('the captcha verdict', 3_000, verdict).catch(() => false as const);
      }
      if (!state) {
        shot('login-host-failure.png');
        throw new Error(`no captcha verdict\n${hostLog}`);
      }
      if (state === 'solved') solved = challenge;
      else
        challenge = await until('a new captcha', 10_000, () =>
          sql(db, "SELECT id FROM captchas WHERE state = 'new' ORDER BY rowid DESC LIMIT 1"),
        );
    }
    expect(solved).not.toBe('');
    // The login button works once the page has the answer too: its track then fills green.
    const [kx, ky] = at(layout.knob).map(Number);
    const trackEnd = kx - KNOB_PX / 2 + KNOB_PX + layout.travel - 12;
    await until('the page to show the solved captcha', 10_000, () => {
      const [r, g, b] = readScreen(path.join(hostHome!, 'screen')).rgb(trackEnd, ky);
      return g > r + 60 && g > b + 20;
    }).catch((e) => {
      shot('login-host-failure.png');
      throw e;
    });
    shot('login-host.png');
    xdo('mousemove', ...at(layout.login), 'click', '1');
    const device = await until('the desktop device session', 15_000, () =>
      sql(db, `SELECT device_type || '|' || device_name FROM devices WHERE user_id = '${account.userId}' AND device_type = 'desktop'`),
    ).catch((e) => {
      shot('login-host-failure.png');
      throw new Error(`${e.message}\n${hostLog}\n${hostServer!.stderr()}`);
    });
    expect(device).toBe('desktop|桌面端 · Linux');
    expect(sql(db, `SELECT state FROM captchas WHERE id = '${solved}'`)).toBe('used');
  });
});
