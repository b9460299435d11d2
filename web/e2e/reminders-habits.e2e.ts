// The reminders and habits dialogs as a new user with both modules on meets them in Chromium
// against the real sync server: a recognised reminder is added, listed and edited, a reminder
// due a minute ahead notifies within 15 s of its time (the page's clock is Playwright's, the
// notification Chromium's own with the permission granted and its construction watched), a
// second browser lists the same, and a delete removes a row at once. A weekly habit is created
// and checked in for today, which the month cell tallies and a second browser shows; it is
// archived, restored and its delete question asked. Screenshots of both dialogs at desktop and
// phone widths, light and dark, go to test-results/.
import type { Locator, Page } from 'playwright-core';
import { beforeAll, describe, expect, it } from 'vitest';
import { createVerifiedAccount, login, signInPage, type TestAccount } from './support/account';
import { launchBrowser, type LaunchedBrowser } from './support/browser';
import { desktopSize, shootOpened } from './support/screenshots';
import { serverForFile } from './support/serverForFile';

const ENGINE_PERIOD_MS = 15_000;

let account: TestAccount;
const browsers: LaunchedBrowser[] = [];
// A short sync period lets the second browser pick up what the first writes later.
const server = serverForFile({
  extraArgs: ['--sync-interval', '5'],
  browsers,
});
let page: Page;

interface Notice {
  title: string;
  body: string;
  at: number;
}

/**
 * A browser of its own, signed in, both modules on. Every notification the page constructs is
 * recorded (title, body, the page's clock) before Chromium's own constructor runs.
 */
async function openAs(acct: TestAccount, options: { clock?: boolean } = {}): Promise<Page> {
  const b = await launchBrowser({ viewport: desktopSize, notifications: true });
  browsers.push(b);
  // A busy machine serves the first bundle slowly; waits are for states, never for time.
  b.page.setDefaultTimeout(60_000);
  await b.context.grantPermissions(['notifications'], { origin: server.origin });
  await b.context.addInitScript(() => {
    localStorage.setItem('calendar.onboarding.done.v1', '1');
    localStorage.setItem('calendar.displaySettings', JSON.stringify({ showReminder: true, showHabits: true }));
    const notices: Array<{ title: string; body: string; at: number }> = [];
    const real = window.Notification;
    (window as unknown as { __notices: typeof notices }).__notices = notices;
    window.Notification = new Proxy(real, {
      construct(target, args: [string, NotificationOptions?]) {
        notices.push({ title: args[0], body: args[1]?.body ?? '', at: Date.now() });
        return Reflect.construct(target, args);
      },
      get(target, key) {
        const value: unknown = Reflect.get(target, key);
        return typeof value === 'function' ? value.bind(target) : value;
      },
    });
  });
  if (options.clock) await b.page.clock.install();
  await signInPage(b.page, server.origin, acct);
  await b.page.goto(`${server.origin}/`);
  await b.page.locator('[data-calendar-grid]:not([data-skeleton])').waitFor();
  return b.page;
}

beforeAll(async () => {
  account = await createVerifiedAccount(server);
  page = await openAs(account, { clock: true });
});

const button = (scope: Page | Locator, name: string) => scope.getByRole('button', { name, exact: true });
// Chromium counts a tooltip's generated text into the button's name: "归档归档（不再显示…）".
const tipped = (scope: Locator, label: string) => scope.getByRole('button', { name: new RegExp(`^${label}`) });
const dialog = (p: Page, name: string) => p.getByRole('dialog', { name, exact: true });
const notices = (p: Page) => p.evaluate(() => (window as unknown as { __notices: Notice[] }).__notices);

function todayOf(p: Page): Promise<string> {
  return p.evaluate(() => {
    const d = new Date();
    return `${d.getFullYear()}-${String(d.getMonth() + 1).padStart(2, '0')}-${String(d.getDate()).padStart(2, '0')}`;
  });
}

async function secondBrowser(): Promise<Page> {
  return openAs(await login(server, account.email, account.password, { deviceId: 'e2e-second-browser' }));
}

describe('reminders and habits', { timeout: 300_000 }, () => {
  let other: Page;

  it('recognises, adds, lists, edits, notifies, syncs and deletes reminders', async () => {
    await button(page, '闹铃提醒').click();
    const reminders = dialog(page, '闹铃提醒');
    const content = reminders.getByRole('textbox', { name: '提醒内容' });
    await content.fill('明天9点开会');
    await reminders.getByText('已识别时间').waitFor();
    expect(await content.inputValue()).toBe('开会');
    await button(reminders, '添加提醒').click();
    const row = reminders.locator('[data-reminder-row]');
    await row.filter({ hasText: '开会' }).waitFor();
    // Text as in the document: rows out of sight skip rendering, and innerText with them.
    expect(await row.textContent()).toMatch(/\d{4}-\d{2}-\d{2} 09:00/);

    await button(reminders, '修改').click();
    const box = reminders.getByRole('textbox', { name: '修改提醒内容' });
    await box.fill('开会（三楼）');
    await box.press('Enter');
    await row.filter({ hasText: '开会（三楼）' }).waitFor();
    await reminders.getByLabel('关闭', { exact: true }).click();
    await reminders.waitFor({ state: 'detached' });

    // The clock stands still from the dialog's opening to the add, so the proposed time (the
    // next whole minute after the opening) is still ahead when "添加提醒" is pressed.
    // pauseAt only moves forward: a few seconds on from now, whatever the round trip takes.
    const opened = (await page.evaluate(() => Date.now())) + 5_000;
    await page.clock.pauseAt(opened);
    const due = Math.floor(opened / 60_000) * 60_000 + 60_000;
    await button(page, '闹铃提醒').click();
    await content.fill('喝水');
    await button(reminders, '添加提醒').click();
    const water = row.filter({ hasText: '喝水' });
    await water.waitFor();
    const hhmm = await page.evaluate((t) => {
      const d = new Date(t);
      return `${String(d.getHours()).padStart(2, '0')}:${String(d.getMinutes()).padStart(2, '0')}`;
    }, due);
    expect(await water.textContent()).toContain(hhmm);
    expect(await notices(page)).toEqual([]);

    // From its time on, one engine period at most passes before the notice.
    await page.clock.pauseAt(due);
    await page.clock.runFor(ENGINE_PERIOD_MS);
    await page.waitForFunction(() => (window as unknown as { __notices: Notice[] }).__notices.length > 0);
    const [notice] = await notices(page);
    expect(notice).toMatchObject({ title: 'Merivane 提醒', body: '喝水' });
    expect(notice.at - due).toBeGreaterThanOrEqual(0);
    expect(notice.at - due).toBeLessThanOrEqual(ENGINE_PERIOD_MS);
    await page.clock.resume();
    await water.and(page.locator('[data-past="true"]')).waitFor();
    await water.locator('.line-through', { hasText: '喝水' }).waitFor();
    await shootOpened(page, 'reminders', reminders);

    other = await secondBrowser();
    await button(other, '闹铃提醒').click();
    const there = dialog(other, '闹铃提醒').locator('[data-reminder-row]');
    await there.filter({ hasText: '开会（三楼）' }).waitFor();
    await there.filter({ hasText: '喝水' }).waitFor();
    await dialog(other, '闹铃提醒').getByLabel('关闭', { exact: true }).click();

    await button(water, '删除').click();
    await water.waitFor({ state: 'detached' });
    await button(row, '删除').click();
    await reminders.getByText('还没有提醒').waitFor();
    await reminders.getByLabel('关闭', { exact: true }).click();
  });

  it('creates a weekly habit, checks in, tallies, syncs, archives, restores and asks before deleting', async () => {
    await button(page, '习惯打卡').click();
    const habits = dialog(page, '习惯打卡');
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
    await shootOpened(page, 'habits', habits);
    await habits.getByLabel('关闭', { exact: true }).click();
    await habits.waitFor({ state: 'detached' });

    const tally = (p: Page, ymd: string) => p.locator(`[data-calendar-grid] [data-date="${ymd}"] [data-habit-tally]`);
    await tally(page, await todayOf(page)).filter({ hasText: '✓1/1' }).waitFor();
    await tally(other, await todayOf(other)).filter({ hasText: '✓1/1' }).waitFor();
    await button(other, '习惯打卡').click();
    await button(dialog(other, '习惯打卡').locator('[data-habit-card]'), '撤销今日打卡').waitFor();

    await button(page, '习惯打卡').click();
    await tipped(card, '归档').click();
    await card.waitFor({ state: 'detached' });
    await button(habits, '已归档（1）').click();
    await button(habits.locator('[data-archived-habits]'), '恢复').click();
    await button(card, '撤销今日打卡').waitFor();
    expect(await habits.getByText(/已归档/).count()).toBe(0);

    await tipped(card, '删除').click();
    const question = page.getByRole('alertdialog', { name: '删除习惯' });
    await question.getByText('确定删除「晨跑」？打卡历史将一并删除（可在历史记录中回溯）。').waitFor();
    await button(question, '删除').click();
    await card.waitFor({ state: 'detached' });
    await habits.getByText('还没有习惯').waitFor();
  });
});
