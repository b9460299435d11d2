// The main road as a new user walks it in Chromium against the real sync server: register
// on the sign-in page, open today's task panel, let smart recognition turn 明天下午3点开会
// into a task tomorrow at 15:00 with its reminder, see it in the month grid, drag it to
// another day, complete it, reload, and find all of it again in a second browser after its
// sync. Screenshots of the month view at desktop and phone widths, light and dark, go to
// test-results/.
//
// The task line is dragged before it is completed: completed tasks do not drag.
import { mkdirSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import type { Page } from 'playwright-core';
import { beforeAll, describe, expect, it } from 'vitest';
import { readMailCode, solveCaptchaSlider, submitLoginForm, uniqueEmail } from './support/account';
import { launchBrowser, type LaunchedBrowser } from './support/browser';
import { localRows } from './support/localDb';
import { pageDays } from './support/pageDays';
import { serverForFile } from './support/serverForFile';
import { liveRecords } from './support/serverRecords';

const webDir = fileURLToPath(new URL('..', import.meta.url));
const shotsDir = path.join(webDir, 'test-results');

const browsers: LaunchedBrowser[] = [];
const server = serverForFile({ browsers });

beforeAll(() => {
  mkdirSync(shotsDir, { recursive: true });
});

async function open(viewport = { width: 1280, height: 800 }): Promise<Page> {
  const b = await launchBrowser({ viewport });
  browsers.push(b);
  return b.page;
}

const input = (page: Page, placeholder: string) => page.getByPlaceholder(placeholder, { exact: true });
const button = (page: Page, name: string) => page.getByRole('button', { name, exact: true });
const cell = (page: Page, ymd: string) => page.locator(`[data-calendar-grid] [data-date="${ymd}"]`);
const gridReady = (page: Page) => page.locator('[data-calendar-grid]:not([data-skeleton])').waitFor();

/** Moves the grid on to the next month when the day is not among the shown days (a month's end). */
async function showDay(page: Page, ymd: string): Promise<void> {
  if ((await cell(page, ymd).count()) === 0) await button(page, '下月').click();
  await cell(page, ymd).waitFor();
}

async function skipGuide(page: Page): Promise<void> {
  await page.getByRole('dialog', { name: '轻松管理每日任务' }).waitFor();
  await button(page, '跳过').click();
}

async function register(page: Page, email: string, password: string): Promise<void> {
  await page.goto(`${server.origin}/`);
  await page.waitForURL(`${server.origin}/login`);
  await page.getByRole('tab', { name: '注册' }).click();
  await input(page, '邮箱').fill(email);
  await input(page, '密码（至少 8 位，字母+数字）').fill(password);
  await input(page, '确认密码（再输入一次）').fill(password);
  await solveCaptchaSlider(page, server);
  await button(page, '发送验证码').click();
  await page.getByText('验证码已发送，请查收邮箱').waitFor();
  await input(page, '6 位验证码').fill(await readMailCode(server, email, 'register'));
  await button(page, '验证并登录').click();
  await page.waitForURL(`${server.origin}/`);
}

async function logIn(page: Page, email: string, password: string): Promise<void> {
  await page.goto(`${server.origin}/`);
  await page.waitForURL(`${server.origin}/login`);
  await submitLoginForm(page, server, email, password);
  await page.waitForURL(`${server.origin}/`);
}

/** The server's copy of the user's live tasks. */
async function serverTasks(page: Page): Promise<Array<Record<string, unknown>>> {
  const token = await page.evaluate(() => JSON.parse(localStorage.getItem('calendar.auth') ?? '{}').accessToken as string);
  return liveRecords(server, token, 'tasks');
}

/** Lets the colour transitions of a scheme switch finish before a screenshot. */
async function settleColours(page: Page): Promise<void> {
  await page.mouse.move(0, 0);
  await page.waitForTimeout(500);
}

async function until<T>(read: () => Promise<T>, ok: (value: T) => boolean, timeoutMs = 20_000): Promise<T> {
  const deadline = Date.now() + timeoutMs;
  for (;;) {
    const value = await read();
    if (ok(value) || Date.now() > deadline) return value;
    await new Promise((r) => setTimeout(r, 200));
  }
}

describe('main road', () => {
  it('adds by smart recognition, shows, drags, completes, keeps and syncs a task', async () => {
    const email = uniqueEmail('main-road');
    const password = 'road1234';
    const page = await open();
    await register(page, email, password);
    await skipGuide(page);
    await gridReady(page);
    const { today, tomorrow, tomorrow15 } = await pageDays(page);

    // Today's panel, opened from the grid, takes the typing.
    await cell(page, today).click();
    const panel = page.getByRole('dialog', { name: `${today} 的任务` });
    await panel.waitFor();
    await page.keyboard.type('明天下午3点开会');
    const chip = panel.locator('[data-smart-chip]');
    await chip.waitFor();
    expect(await chip.innerText()).toContain(`${tomorrow} 15:00`);
    expect(await panel.getByRole('textbox', { name: '新任务' }).inputValue()).toBe('开会');
    expect(await panel.getByRole('checkbox', { name: '同时创建提醒' }).isChecked()).toBe(true);
    await button(page, '添加').click();
    await expect.poll(() => chip.count()).toBe(0);
    await page.keyboard.press('Escape');
    await panel.waitFor({ state: 'detached' });

    await showDay(page, tomorrow);
    const line = cell(page, tomorrow).locator('[data-task-summary]', { hasText: '开会' });
    await line.waitFor();
    expect(await line.innerText()).toContain('15:00');
    const [task] = (await localRows(page, 'tasks')).filter((t) => t.content === '开会');
    expect(task).toMatchObject({ date: tomorrow, time: '15:00', completed: false });
    const reminders = await localRows(page, 'reminders');
    expect(reminders).toEqual([expect.objectContaining({ content: '开会', trigger_at: tomorrow15 })]);

    // Drag to another shown day (the next one, or the one before at the grid's end).
    const target = await page.evaluate((from) => {
      const all = Array.from(document.querySelectorAll<HTMLElement>('[data-calendar-grid] [data-date]')).map((c) => c.dataset.date!);
      const i = all.indexOf(from);
      return all[i + 1] ?? all[i - 1];
    }, tomorrow);
    await line.dragTo(cell(page, target));
    const moved = cell(page, target).locator('[data-task-summary]', { hasText: '开会' });
    await moved.waitFor();
    expect(await cell(page, tomorrow).locator('[data-task-summary]').count()).toBe(0);

    // Complete it in its day's panel.
    await cell(page, target).click();
    const targetPanel = page.getByRole('dialog', { name: `${target} 的任务` });
    await targetPanel.locator('[data-task-row]', { hasText: '开会' }).click();
    await button(page, '完成（1）').click();
    await targetPanel.getByText('已完成').waitFor();
    await button(page, '关闭').click();
    await expect.poll(() => moved.getAttribute('draggable')).toBe('false');
    expect(await moved.innerText()).toContain('✓');
    await page.screenshot({ path: path.join(shotsDir, 'main-road-desktop-light.png') });

    // The change timer pushes it: the server holds the moved, completed task.
    const onServer = await until(
      () => serverTasks(page),
      (list) => list.some((t) => t.id === task.id && t.date === target && t.completed === true),
    );
    expect(onServer.find((t) => t.id === task.id)).toMatchObject({ content: '开会', date: target, time: '15:00', completed: true });

    // A reload reads it all back from the local database.
    await page.reload();
    await gridReady(page);
    await showDay(page, target);
    const afterReload = cell(page, target).locator('[data-task-summary]', { hasText: '开会' });
    await afterReload.waitFor();
    expect(await afterReload.innerText()).toContain('✓');
    expect(await localRows(page, 'reminders')).toHaveLength(1);

    await page.emulateMedia({ colorScheme: 'dark' });
    await settleColours(page);
    await page.screenshot({ path: path.join(shotsDir, 'main-road-desktop-dark.png') });

    // A second browser of the same account shows the same after its first sync.
    const other = await open({ width: 390, height: 844 });
    await logIn(other, email, password);
    await skipGuide(other);
    // A phone opens on its agenda; the month grid is its other tab.
    await other.getByRole('button', { name: '月历', exact: true }).click();
    await gridReady(other);
    await showDay(other, target);
    const there = cell(other, target).locator('[data-task-summary]', { hasText: '开会' });
    await there.waitFor({ timeout: 20_000 });
    // A phone's first day line keeps its mark and time, which leave the content little room; a
    // completed task is marked and struck through.
    await there.locator('.line-through', { hasText: '开会' }).waitFor({ state: 'attached' });
    expect(await there.innerText()).toContain('✓');
    const otherReminders = await until(
      () => localRows(other, 'reminders'),
      (list) => list.length > 0,
    );
    expect(otherReminders).toEqual([expect.objectContaining({ content: '开会', trigger_at: tomorrow15 })]);
    await other.screenshot({ path: path.join(shotsDir, 'main-road-mobile-light.png') });
    await other.emulateMedia({ colorScheme: 'dark' });
    await settleColours(other);
    await other.screenshot({ path: path.join(shotsDir, 'main-road-mobile-dark.png') });
  });
});
