/**
 * Accounts for end-to-end tests, made the way a user makes them: solve the slider captcha,
 * register, read the mailed code, verify. The server has no test back door: the captcha's answer
 * is read from the server's SQLite file with the `sqlite3` command-line tool, and the code from
 * the .eml file the server wrote into its outbox.
 *
 *   import { createVerifiedAccount, login, apiCall } from './support/account';
 *   const acct = await createVerifiedAccount(server);           // fresh unique e-mail
 *   acct.email, acct.password, acct.accessToken, acct.refreshToken, acct.userId, acct.deviceId
 *   const again = await login(server, acct.email, acct.password, { deviceId: 'other-install' });
 *   const res = await apiCall(server, 'POST', '/sync/pull', { since: 0 }, acct.accessToken);
 *   res.status, res.body.data
 *
 * To open the page already logged in: `await signInPage(browser.page, server.origin, acct)` writes
 * the session to localStorage "calendar.auth" in the page's own format (`storedSessionText`) and
 * reloads. To drive the login screen instead, the slider's target offset for the challenge on
 * screen is `captchaAnswer(server, challengeId)`.
 */
import { execFileSync } from 'node:child_process';
import { readdirSync, readFileSync } from 'node:fs';
import path from 'node:path';
import type { Page } from 'playwright-core';
import type { RunningServer } from './server';

type ServerLike = Pick<RunningServer, 'apiBase' | 'dbPath' | 'outboxDir'>;

export interface ApiResult {
  status: number;
  // Parsed JSON envelope (or the raw text when the reply is not JSON).
  // eslint-disable-next-line @typescript-eslint/no-explicit-any
  body: any;
}

export interface TestAccount {
  email: string;
  password: string;
  userId: string;
  username: string;
  role: string;
  /** The server's device record id (as the page stores it). */
  deviceId: string;
  /** The installation id the test sent as device_id. */
  clientDeviceId: string;
  accessToken: string;
  refreshToken: string;
}

export interface DeviceFields {
  deviceId?: string;
  deviceName?: string;
  deviceType?: string;
}

let counter = 0;

/** A unique address for this test run. */
export function uniqueEmail(prefix = 'user'): string {
  counter += 1;
  return `${prefix}-${Date.now().toString(36)}-${process.pid}-${counter}@example.com`;
}

export async function apiCall(
  server: Pick<RunningServer, 'apiBase'>,
  method: 'GET' | 'POST' | 'PUT' | 'DELETE',
  apiPath: string,
  body?: unknown,
  accessToken?: string,
): Promise<ApiResult> {
  // A connection of its own for each call: a test process held up between two calls (a child
  // process run synchronously, a loaded machine) would otherwise send the next one into a kept
  // connection the server has closed meanwhile, and the call would fail unanswered.
  const headers: Record<string, string> = { Connection: 'close' };
  if (body !== undefined) headers['Content-Type'] = 'application/json';
  if (accessToken) headers.Authorization = `Bearer ${accessToken}`;
  const res = await fetch(`${server.apiBase}${apiPath}`, {
    method,
    headers,
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  const text = await res.text();
  let parsed: unknown = text;
  try {
    parsed = JSON.parse(text);
  } catch {
    /* not JSON: keep the text */
  }
  return { status: res.status, body: parsed };
}

/** The gap position of a captcha challenge, read from the server's database. */
export function captchaAnswer(server: Pick<RunningServer, 'dbPath'>, challengeId: string): number {
  if (!/^[0-9a-f-]{36}$/.test(challengeId)) throw new Error(`unexpected captcha id ${challengeId}`);
  const out = execFileSync('sqlite3', [server.dbPath, `SELECT gap_x FROM captchas WHERE id = '${challengeId}'`], {
    encoding: 'utf8',
  }).trim();
  if (!/^\d+$/.test(out)) throw new Error(`captcha ${challengeId} not found in ${server.dbPath}`);
  return Number(out);
}

/** Loads a challenge, answers it and returns the solved id (for captcha_id). */
export async function solveCaptcha(server: ServerLike): Promise<string> {
  const challenge = await apiCall(server, 'GET', '/captcha/challenge');
  if (challenge.status !== 200) throw new Error(`captcha challenge failed: ${JSON.stringify(challenge.body)}`);
  const id: string = challenge.body.data.id;
  const x = captchaAnswer(server, id);
  const verify = await apiCall(server, 'POST', '/captcha/verify', { id, x });
  if (verify.status !== 200) throw new Error(`captcha verify failed: ${JSON.stringify(verify.body)}`);
  return id;
}

/**
 * The newest mailed code for `email` (kind "register" or "reset"), from the outbox .eml files.
 * Waits up to `timeoutMs` for the message to appear.
 */
export async function readMailCode(
  server: Pick<RunningServer, 'outboxDir'>,
  email: string,
  kind: 'register' | 'reset' = 'register',
  timeoutMs = 5_000,
): Promise<string> {
  // The monotonic clock: a test may stand in for Date.now, and a wait must not move it.
  const deadline = performance.now() + timeoutMs;
  const wanted = `to: <${email.trim().toLowerCase()}>`;
  for (;;) {
    let files: string[] = [];
    try {
      files = readdirSync(server.outboxDir).filter((f) => f.endsWith('.eml') && f.includes(`-${kind}-`));
    } catch {
      /* outbox not made yet */
    }
    // Names start with the send time in milliseconds: newest last after sorting.
    files.sort();
    for (const f of files.reverse()) {
      const text = readFileSync(path.join(server.outboxDir, f), 'utf8');
      const headerEnd = text.indexOf('\r\n\r\n');
      const headers = text.slice(0, headerEnd).toLowerCase().split('\r\n');
      if (!headers.includes(wanted)) continue;
      const m = /验证码是：(\d{6})/.exec(text);
      if (m) return m[1];
    }
    if (performance.now() > deadline) throw new Error(`no ${kind} mail for ${email} in ${server.outboxDir}`);
    await new Promise((r) => setTimeout(r, 50));
  }
}

function sessionFrom(email: string, password: string, clientDeviceId: string, data: Record<string, string>): TestAccount {
  return {
    email,
    password,
    userId: data.user_id,
    username: data.username,
    role: data.role,
    deviceId: data.device_id,
    clientDeviceId,
    accessToken: data.access_token,
    refreshToken: data.refresh_token,
  };
}

/** Registers and verifies a new account; returns its first session. */
export async function createVerifiedAccount(
  server: ServerLike,
  opts: { email?: string; password?: string } & DeviceFields = {},
): Promise<TestAccount> {
  const email = opts.email ?? uniqueEmail();
  const password = opts.password ?? 'secret123';
  const clientDeviceId = opts.deviceId ?? `e2e-${Math.random().toString(36).slice(2)}`;
  const reg = await apiCall(server, 'POST', '/auth/register', {
    email,
    password,
    captcha_id: await solveCaptcha(server),
  });
  if (reg.status !== 200) throw new Error(`register failed: ${JSON.stringify(reg.body)}`);
  const code = await readMailCode(server, email, 'register');
  const verified = await apiCall(server, 'POST', '/auth/verify-email', {
    email,
    code,
    device_id: clientDeviceId,
    device_name: opts.deviceName ?? 'Chromium · Linux',
    device_type: opts.deviceType ?? 'web',
  });
  if (verified.status !== 200) throw new Error(`verify-email failed: ${JSON.stringify(verified.body)}`);
  return sessionFrom(email, password, clientDeviceId, verified.body.data);
}

/** Logs in an existing account (a new device session unless the same deviceId is given). */
export async function login(
  server: ServerLike,
  email: string,
  password: string,
  device: DeviceFields = {},
): Promise<TestAccount> {
  const clientDeviceId = device.deviceId ?? `e2e-${Math.random().toString(36).slice(2)}`;
  const res = await apiCall(server, 'POST', '/auth/login', {
    email,
    password,
    captcha_id: await solveCaptcha(server),
    device_id: clientDeviceId,
    device_name: device.deviceName ?? 'Chromium · Linux',
    device_type: device.deviceType ?? 'web',
  });
  if (res.status !== 200) throw new Error(`login failed: ${JSON.stringify(res.body)}`);
  return sessionFrom(email, password, clientDeviceId, res.body.data);
}

/** The page's stored session ("calendar.auth") for an account, keys in the page's order. */
export function storedSessionText(acct: TestAccount): string {
  return JSON.stringify({
    userId: acct.userId,
    username: acct.username,
    email: acct.email,
    role: acct.role || 'user',
    deviceId: acct.deviceId,
    accessToken: acct.accessToken,
    refreshToken: acct.refreshToken,
  });
}

/** Opens the page at `origin` logged in as `acct` (the session is written, then the page reloads). */
export async function signInPage(page: Page, origin: string, acct: TestAccount, path = '/'): Promise<void> {
  await page.goto(origin + path);
  await page.evaluate((text) => localStorage.setItem('calendar.auth', text), storedSessionText(acct));
  await page.reload();
}

/**
 * Fills the sign-in form on the page's "/login", solves its captcha (`solveCaptchaSlider`) and
 * presses "登录"; the caller waits for what follows (the calendar or an error).
 */
export async function submitLoginForm(
  page: Page,
  server: Pick<RunningServer, 'dbPath'>,
  email: string,
  password: string,
): Promise<void> {
  await page.getByPlaceholder('邮箱', { exact: true }).fill(email);
  await page.getByPlaceholder('密码', { exact: true }).fill(password);
  await solveCaptchaSlider(page, server);
  await page.getByRole('button', { name: '登录', exact: true }).click();
}

/** Drags the captcha knob of the sign-in or register form onto the gap the server recorded for the challenge on screen. */
export async function solveCaptchaSlider(page: Page, server: Pick<RunningServer, 'dbPath'>): Promise<void> {
  const idle = page.locator('[data-captcha-status="idle"]');
  await idle.waitFor({ state: 'attached', timeout: 10_000 });
  const gapX = captchaAnswer(server, (await idle.getAttribute('data-captcha-id')) ?? '');
  const knob = page.getByRole('slider', { name: '拖动滑块完成验证' });
  const range = Number(await knob.getAttribute('aria-valuemax'));
  const knobBox = (await knob.boundingBox())!;
  const trackBox = (await page.locator('[data-captcha-status] .h-11').boundingBox())!;
  const to = knobBox.x + knobBox.width / 2 + (gapX / range) * (trackBox.width - 56);
  const y = knobBox.y + knobBox.height / 2;
  await page.mouse.move(knobBox.x + knobBox.width / 2, y);
  await page.mouse.down();
  await page.mouse.move(to, y, { steps: 10 });
  await page.mouse.up();
  await page.locator('[data-captcha-status="solved"]').waitFor({ state: 'attached' });
}
