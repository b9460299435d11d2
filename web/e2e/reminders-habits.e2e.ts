// The reminders and habits dialogs as a new user with both modules on meets them in Chromium
// against the real sync server: a recognised reminder is added and listed, edited and deleted;
// a weekly habit is created and checked in for today. Screenshots of both dialogs at desktop and
// phone widths, light and dark, go to test-results/.
import { mkdirSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import type { Locator, Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { createVerifiedAccount, signInPage } from './support/account';
import { launchBrowser, type LaunchedBrowser } from './support/browser';
import { startServer, type RunningServer } from './support/server';

const shotsDir = path.join(fileURLToPath(new URL('..', import.meta.url)), 'test-results');
const DESKTOP = { width: 1400, height: 900 };
const PHONE = { width: 390, height: 844 };

let server: RunningServer;
let browser: LaunchedBrowser;
let page: Page;

beforeAll(async () => {
  mkdirSync(shotsDir, { recursive: true });
  server = await startServer({ webRoot: process.env.MERIVANE_E2E_WEB_ROOT || undefined });
  const account = await createVerifiedAccount(server);
  browser = await launchBrowser({ viewport: DESKTOP });
  page = browser.page;
  // A busy machine serves the first bundle slowly; waits are for states, never for time.
  page.setDefaultTimeout(60_000);
  await browser.context.addInitScript(() => {
    localStorage.setItem('calendar.onboarding.done.v1', '1');
    localStorage.setItem('calendar.displaySettings', JSON.stringify({ showReminder: true, showHabits: true }));
  });
  await signInPage(page, server.origin, account);
  await page.goto(`${server.origin}/`);
  await page.locator('[data-calendar-grid]:not([data-skeleton])').waitFor();
});

afterAll(async () => {
  await browser?.close();
  await server?.stop();
});

const button = (scope: Page | Locator, name: string) => scope.getByRole('button', { name, exact: true });
const dialog = (name: string) => page.getByRole('dialog', { name, exact: true });

async function shoot(name: string, opened: Locator): Promise<void> {
  for (const [size, label] of [
    [DESKTOP, 'desktop'],
    [PHONE, 'mobile'],
  ] as const) {
    await page.setViewportSize(size);
    await opened.waitFor();
    for (const scheme of ['light', 'dark'] as const) {
      await page.emulateMedia({ colorScheme: scheme });
      await page.waitForFunction(() => document.getAnimations().every((a) => a.playState !== 'running'));
      await page.screenshot({ path: path.join(shotsDir, `${name}-${label}-${scheme}.png`) });
    }
  }
  await page.emulateMedia({ colorScheme: 'light' });
  await page.setViewportSize(DESKTOP);
}

describe('reminders and habits', { timeout: 300_000 }, () => {
  it('recognises, adds, lists, edits and deletes a reminder', async () => {
    await button(page, '闹铃提醒').click();
    const reminders = dialog('闹铃提醒');
    await reminders.getByRole('textbox', { name: '提醒内容' }).fill('明天9点开会');
    await reminders.getByText('已识别时间').waitFor();
    expect(await reminders.getByRole('textbox', { name: '提醒内容' }).inputValue()).toBe('开会');
    await button(reminders, '添加提醒').click();
    const row = reminders.locator('[data-reminder-row]');
    await row.filter({ hasText: '开会' }).waitFor();
    expect(await row.innerText()).toMatch(/\d{4}-\d{2}-\d{2} 09:00/);
    await shoot('reminders', reminders);

    await button(reminders, '修改').click();
    const box = reminders.getByRole('textbox', { name: '修改提醒内容' });
    await box.fill('开会（三楼）');
    await box.press('Enter');
    await row.filter({ hasText: '开会（三楼）' }).waitFor();
    await button(reminders, '删除').click();
    await reminders.getByText('还没有提醒').waitFor();
    await reminders.getByLabel('关闭', { exact: true }).click();
  });

  it('creates a weekly habit and checks in for today', async () => {
    await button(page, '习惯打卡').click();
    const habits = dialog('习惯打卡');
    await habits.getByRole('textbox', { name: '习惯名称' }).fill('晨跑');
    await button(habits, '跑步').click();
    await button(habits, '每周').click();
    await button(habits, '每周 3 天').click();
    await button(habits, '创建').click();
    const card = habits.locator('[data-habit-card]');
    await card.getByText('连续 0 周 · 本周 0/3').waitFor();
    await button(card, '今日打卡').click();
    await button(card, '撤销今日打卡').waitFor();
    await card.getByText('连续 0 周 · 本周 1/3').waitFor();
    await shoot('habits', habits);
  });
});
