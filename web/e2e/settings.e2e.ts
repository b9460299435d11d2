// The settings menu and its dialogs as a new user meets them in Chromium against the real sync
// server: the display settings restyle the month grid at once and after a reload, hidden rest
// days drop their columns, the notes module opens and closes its route, and both exports
// download under their names with a task synced down before. Screenshots of every dialog at a
// desktop and a phone size, light and dark, go to test-results/.
//
// The session is put into localStorage the way the page stores it; the sign-in screen has its
// own road. The phone shots open the dialog at the desktop size, then narrow the window: the
// phone's own way in (the more sheet) is another screen.
import { mkdirSync, readFileSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import type { Page } from 'playwright-core';
import { beforeAll, describe, expect, it } from 'vitest';
import { testTask } from '../core/testing/records';
import { createVerifiedAccount, type TestAccount } from './support/account';
import { launchBrowser, type LaunchedBrowser } from './support/browser';
import { pushRecords } from './support/serverRecords';
import { serverForFile } from './support/serverForFile';
import { loadSignedIn } from './support/signedIn';

const shotsDir = path.join(fileURLToPath(new URL('..', import.meta.url)), 'test-results');
const DESKTOP = { width: 1400, height: 900 };
const PHONE = { width: 390, height: 844 };

let account: TestAccount;
let browser: LaunchedBrowser | undefined;
let page: Page;
const server = serverForFile({ beforeStop: async () => browser?.close() });

/** A working day of this month (hiding the rest days must keep its column), today when it is one. */
function workingDay(): string {
  const now = new Date();
  const d = new Date(now.getFullYear(), now.getMonth(), now.getDate());
  while (d.getDay() === 0 || d.getDay() === 6) d.setDate(d.getDate() + (d.getDate() > 20 ? -1 : 1));
  return `${d.getFullYear()}-${String(d.getMonth() + 1).padStart(2, '0')}-${String(d.getDate()).padStart(2, '0')}`;
}

const taskDay = workingDay();

beforeAll(async () => {
  mkdirSync(shotsDir, { recursive: true });
  account = await createVerifiedAccount(server);
  const now = Date.now();
  const task = {
    ...testTask(crypto.randomUUID(), {
      user_id: account.userId,
      date: taskDay,
      content: '交季度报表',
      priority: 'high',
      time: '09:30',
      created_at: now,
      updated_at: now,
    }),
    deleted_at: null,
  };
  await pushRecords(server, account, { tasks: [task] });

  browser = await launchBrowser({ viewport: DESKTOP });
  page = browser.page;
  await loadSignedIn(page, server, account, '/');
  await taskLine().waitFor();
});

const button = (name: string) => page.getByRole('button', { name, exact: true });
const taskLine = () => page.locator('[data-calendar-grid] [data-task-summary]').filter({ hasText: '交季度报表' });
const dialog = (title: string) => page.getByRole('dialog', { name: title });

async function openSettings(entry: string, title = entry): Promise<void> {
  await button('账户菜单').click();
  await page.getByRole('menu', { name: '账户' }).getByRole('button', { name: '设置' }).click();
  await page.getByRole('group', { name: '设置' }).getByRole('button', { name: entry }).click();
  await dialog(title).waitFor();
}

async function closeDialog(title: string): Promise<void> {
  await dialog(title).getByRole('button', { name: '关闭' }).click();
  await dialog(title).waitFor({ state: 'detached' });
  // The account menu stays open under a settings dialog; a press beside it closes it.
  await page.mouse.click(5, DESKTOP.height - 5);
  await page.getByRole('menu', { name: '账户' }).waitFor({ state: 'detached' });
}

function taskStyle(): Promise<{ fontSize: string; color: string }> {
  return taskLine().evaluate((el) => {
    const cs = getComputedStyle(el);
    return { fontSize: cs.fontSize, color: cs.color };
  });
}

const headers = () => page.locator('[data-calendar-grid] [role="columnheader"]').allTextContents();

describe('settings against the real server', () => {
  it('restyles the month grid at once and after a reload, and hides rest-day columns', async () => {
    await openSettings('日历显示');
    const d = dialog('日历显示');
    await d.getByRole('slider', { name: '单元格字号' }).fill('16');
    await d.getByLabel('单元格文字颜色').fill('#1d4ed8');
    await d.getByText('16px').waitFor();
    expect(await taskStyle()).toEqual({ fontSize: '16px', color: 'rgb(29, 78, 216)' });

    // Too light to read on white: refused, the swatch keeps the colour in force.
    await d.getByLabel('单元格文字颜色').fill('#eeeeee');
    await d.getByText('#1D4ED8').waitFor();
    expect((await taskStyle()).color).toBe('rgb(29, 78, 216)');

    expect(await headers()).toEqual(['一', '二', '三', '四', '五', '六', '日']);
    await d.getByText('隐藏休息日').click();
    await page.waitForFunction(() => document.querySelectorAll('[data-calendar-grid] [role="columnheader"]').length === 5);
    expect(await headers()).toEqual(['一', '二', '三', '四', '五']);
    await closeDialog('日历显示');

    await page.reload();
    await taskLine().waitFor();
    expect(await headers()).toEqual(['一', '二', '三', '四', '五']);
    expect(await taskStyle()).toEqual({ fontSize: '16px', color: 'rgb(29, 78, 216)' });

    await openSettings('日历显示');
    await button('恢复默认').click();
    await page.waitForFunction(() => document.querySelectorAll('[data-calendar-grid] [role="columnheader"]').length === 7);
    await closeDialog('日历显示');
  });

  it('opens "/notes" only while the notes module is on', async () => {
    await page.goto(`${server.origin}/notes`);
    await page.waitForURL(`${server.origin}/`);
    await openSettings('功能模块');
    await dialog('功能模块').getByText('顶部栏入口与笔记页').click();
    await closeDialog('功能模块');
    await page.goto(`${server.origin}/notes`);
    await page.locator('[data-screen="notes"]').waitFor({ state: 'attached' });
    expect(new URL(page.url()).pathname).toBe('/notes');

    await page.goto(`${server.origin}/`);
    await openSettings('功能模块');
    await dialog('功能模块').getByText('顶部栏入口与笔记页').click();
    await closeDialog('功能模块');
    await page.goto(`${server.origin}/notes`);
    await page.waitForURL(`${server.origin}/`);
  });

  it('downloads the backup and the task list under their names, and closes after each', async () => {
    await taskLine().waitFor();
    const name = /^merivane-export-\d{8}-\d{4}\.(json|csv)$/;

    await openSettings('数据导出');
    const [json] = await Promise.all([page.waitForEvent('download'), dialog('数据导出').getByRole('button', { name: /JSON 全量备份/ }).click()]);
    await dialog('数据导出').waitFor({ state: 'detached' });
    expect(json.suggestedFilename()).toMatch(name);
    expect(json.suggestedFilename().endsWith('.json')).toBe(true);
    const backup = JSON.parse(readFileSync(await json.path(), 'utf8'));
    expect(Object.keys(backup)).toEqual([
      'exported_at',
      'tasks',
      'anniversaries',
      'reminders',
      'notes',
      'class_schedules',
      'class_config',
      'sub_accounts',
      'habits',
      'focus_sessions',
    ]);
    expect(backup.tasks.map((t: { content: string }) => t.content)).toEqual(['交季度报表']);
    expect(backup.class_config).toBeNull();
    await page.mouse.click(5, DESKTOP.height - 5);

    await openSettings('数据导出');
    const [csv] = await Promise.all([page.waitForEvent('download'), dialog('数据导出').getByRole('button', { name: /任务 CSV/ }).click()]);
    await dialog('数据导出').waitFor({ state: 'detached' });
    expect(csv.suggestedFilename()).toMatch(name);
    expect(csv.suggestedFilename().endsWith('.csv')).toBe(true);
    const text = readFileSync(await csv.path(), 'utf8');
    expect(text.split('\r\n')).toEqual([
      '\uFEFFdate,time,content,completed,priority,recurrence,subtasks,tags,sub_account_id',
      `${taskDay},09:30,交季度报表,false,high,,,,`,
    ]);
    await page.mouse.click(5, DESKTOP.height - 5);
  });

  it('draws every dialog at a desktop and a phone size, light and dark', async () => {
    const dialogs: Array<[string, string]> = [
      ['提醒音', '提醒音'],
      ['日历显示', '日历显示'],
      ['功能模块', '功能模块'],
      ['自动延期', '未完成任务自动延期'],
      ['数据导出', '数据导出'],
    ];
    await page.evaluate(() => {
      const s = JSON.parse(localStorage.getItem('calendar.displaySettings') ?? '{}');
      localStorage.setItem('calendar.displaySettings', JSON.stringify({ ...s, hideRestDays: true, dailyDigest: true }));
    });
    await page.reload();
    await taskLine().waitFor();
    for (const scheme of ['light', 'dark'] as const) {
      await page.emulateMedia({ colorScheme: scheme });
      await button('账户菜单').click();
      await page.getByRole('menu', { name: '账户' }).getByRole('button', { name: '设置' }).click();
      await page.screenshot({ path: path.join(shotsDir, `settings-menu-1400-${scheme}.png`) });
      await page.mouse.click(5, DESKTOP.height - 5);
      for (const [entry, title] of dialogs) {
        await openSettings(entry, title);
        const panel = dialog(title);
        await panel.evaluate((el) => Promise.all(el.getAnimations({ subtree: true }).map((a) => a.finished)));
        await page.screenshot({ path: path.join(shotsDir, `settings-${entry}-1400-${scheme}.png`) });
        await page.setViewportSize(PHONE);
        const box = (await panel.boundingBox())!;
        expect(box.x).toBeGreaterThanOrEqual(12);
        expect(box.x + box.width).toBeLessThanOrEqual(PHONE.width - 12);
        expect(box.y).toBeGreaterThanOrEqual(0);
        await page.screenshot({ path: path.join(shotsDir, `settings-${entry}-390-${scheme}.png`) });
        await page.setViewportSize(DESKTOP);
        await closeDialog(title);
      }
    }
    await page.emulateMedia({ colorScheme: 'light' });
  });
});
