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
import { mkdirSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import type { Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { apiCall, captchaAnswer, createVerifiedAccount, readMailCode, uniqueEmail } from './support/account';
import { launchBrowser, type LaunchedBrowser } from './support/browser';
import { hostSkipReason, KNOB_PX, loginInHost, sql, startHost, type RunningHost } from './support/host';
import { startServer, type RunningServer } from './support/server';
import { serverForFile } from './support/serverForFile';

const webDir = fileURLToPath(new URL('..', import.meta.url));
const shotsDir = path.join(webDir, 'test-results');

const server = serverForFile();

beforeAll(() => {
  mkdirSync(shotsDir, { recursive: true });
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

describe('sign-in in the desktop host', () => {
  let hostServer: RunningServer | undefined;
  let host: RunningHost | undefined;

  afterAll(async () => {
    try {
      await host?.stop();
    } finally {
      await hostServer?.stop();
    }
  });

  it('logs in through the shell HTTP plug-in as a desktop device', async (ctx) => {
    const where = await hostSkipReason();
    if ('reason' in where) return ctx.skip(where.reason);
    hostServer = await startServer({
      webRoot: process.env.MERIVANE_E2E_WEB_ROOT || undefined,
      extraArgs: ['--listen', `127.0.0.1:${where.port}`],
    });
    const account = await createVerifiedAccount(hostServer, { email: uniqueEmail('desktop'), password: 'desk1234' });
    host = await startHost();
    const shot = (name: string) => host!.shot(path.join(shotsDir, name));

    const { captcha, device } = await loginInHost(host, hostServer, account, () => shot('login-host-failure.png'));
    shot('login-host.png');
    expect(device).toBe('desktop|桌面端 · Linux');
    expect(sql(hostServer.dbPath, `SELECT state FROM captchas WHERE id = '${captcha}'`)).toBe('used');
  });
});
