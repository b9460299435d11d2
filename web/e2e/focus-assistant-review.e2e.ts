// The focus timer, the assistant and the review plan as a new user meets them in Chromium against
// the real sync server, the browser and the server in one time zone. The page's clock is
// Playwright's, so 25 minutes of focus pass at once; notifications are caught by a stand-in for
// the browser's Notification. Screenshots of the three dialogs at desktop and phone widths,
// light and dark, go to test-results/.
import type { Locator, Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { createVerifiedAccount, signInPage, type TestAccount } from './support/account';
import { launchBrowser, type LaunchedBrowser } from './support/browser';
import { desktopSize, shootOpened } from './support/screenshots';
import { startServer, type RunningServer } from './support/server';
import { liveRecords } from './support/serverRecords';

/**
 * A zone where it is now between 02:00 and 21:00, so that neither the 25 minutes of focus nor
 * "明天" cross a midnight between the two browsers and the server.
 */
function daytimeZone(): string {
  for (const zone of ['Asia/Shanghai', 'Europe/London', 'America/New_York']) {
    const hour = Number(new Intl.DateTimeFormat('en-GB', { timeZone: zone, hour: '2-digit', hourCycle: 'h23' }).format(new Date()));
    if (hour >= 2 && hour < 21) return zone;
  }
  return 'Asia/Shanghai';
}

const ZONE = daytimeZone();
const servers: RunningServer[] = [];
const browsers: LaunchedBrowser[] = [];

afterAll(async () => {
  for (const b of browsers) await b.close();
  for (const s of servers) await s.stop();
});

async function serverWith(...flags: string[]): Promise<RunningServer> {
  const server = await startServer({
    webRoot: process.env.MERIVANE_E2E_WEB_ROOT || undefined,
    extraArgs: ['--time-zone', ZONE, '--sync-interval', '5', ...flags],
  });
  servers.push(server);
  return server;
}

/** A browser of its own, signed in as the account, past the first-run guide, notices caught. */
async function openAs(server: RunningServer, account: TestAccount, clock = false): Promise<Page> {
  const b = await launchBrowser({ viewport: desktopSize, timezoneId: ZONE });
  browsers.push(b);
  // A busy machine serves the first bundle slowly; waits are for states, never for time.
  b.page.setDefaultTimeout(60_000);
  await b.context.addInitScript(() => {
    localStorage.setItem('calendar.onboarding.done.v1', '1');
    const notices: string[] = [];
    (window as unknown as { __notices: string[] }).__notices = notices;
    class CaughtNotification {
      static permission = 'granted';
      static requestPermission = () => Promise.resolve('granted');
      constructor(_title: string, options?: { body?: string }) {
        notices.push(options?.body ?? '');
      }
    }
    (window as unknown as { Notification: unknown }).Notification = CaughtNotification;
  });
  if (clock) await b.page.clock.install();
  await signInPage(b.page, server.origin, account);
  // The reload keeps the sign-in page; the calendar is one navigation on.
  await b.page.goto(`${server.origin}/`);
  await b.page.locator('[data-calendar-grid]:not([data-skeleton])').waitFor();
  return b.page;
}

const button = (scope: Page | Locator, name: string) => scope.getByRole('button', { name, exact: true });
const dialog = (page: Page, name: string) => page.getByRole('dialog', { name, exact: true });
const cell = (page: Page, ymd: string) => page.locator(`[data-calendar-grid] [data-date="${ymd}"]`);

/** Pages the month grid until it shows the day. */
async function showDay(page: Page, ymd: string): Promise<void> {
  for (let i = 0; i < 3 && (await cell(page, ymd).count()) === 0; i++) {
    const first = await page.locator('[data-calendar-grid] [data-date]').first().getAttribute('data-date');
    await button(page, ymd < (first ?? '') ? '上月' : '下月').click();
  }
  await cell(page, ymd).waitFor();
}

function today(page: Page): Promise<string> {
  return page.evaluate(() => {
    const d = new Date();
    return `${d.getFullYear()}-${String(d.getMonth() + 1).padStart(2, '0')}-${String(d.getDate()).padStart(2, '0')}`;
  });
}

describe('focus timer, assistant and review plan', { timeout: 300_000 }, () => {
  let server: RunningServer;
  let account: TestAccount;
  let page: Page;

  beforeAll(async () => {
    server = await serverWith();
    account = await createVerifiedAccount(server);
    page = await openAs(server, account, true);
  });

  it('runs 25 minutes of focus, notifies, counts it and syncs the session', async () => {
    await button(page, '番茄钟').click();
    const focus = dialog(page, '番茄钟');
    const clock = focus.locator('[data-pomodoro-clock]');
    await expect.poll(() => clock.innerText()).toBe('25:00');

    // A still clock makes the title's first second certain. Timers jumped over by the pause
    // fire at its end, so the start comes a little later: the next tick is then under a second away.
    await page.clock.pauseAt(Date.now() + 60_000);
    await page.clock.runFor(10);
    await button(focus, '开始专注').click();
    await focus.getByText('专注中', { exact: true }).waitFor();
    await page.clock.runFor(1_000);
    await expect.poll(() => page.title()).toBe('▸25:00 专注 - Merivane');

    await page.clock.fastForward('25:00');
    await page.clock.resume();
    await expect.poll(() => page.evaluate(() => (window as unknown as { __notices: string[] }).__notices)).toEqual(['专注完成，休息一下']);
    await focus.locator('.badge', { hasText: '小憩' }).waitFor();
    await focus.getByText(/^今日已完成 1 个番茄/).waitFor();
    await shootOpened(page, 'focus-timer', focus);

    await expect.poll(async () => (await liveRecords(server, account.accessToken, 'focus_sessions')).length, { timeout: 20_000 }).toBe(1);
    const other = await openAs(server, account);
    await button(other, '番茄钟').click();
    await dialog(other, '番茄钟').getByText(/^今日已完成 1 个番茄/).waitFor({ timeout: 20_000 });
    await button(dialog(page, '番茄钟'), '重置').click();
    await page.getByLabel('关闭', { exact: true }).click();
  });

  it('turns a text into two tasks, re-dated and created, and writes the weekly summary', async () => {
    await button(page, 'AI 助手').click();
    const ai = dialog(page, 'AI 助手');
    await ai.getByRole('textbox', { name: 'AI 解析输入' }).fill('明天下午3点开会，周五之前交报告');
    await button(ai, '解析任务').click();
    const rows = ai.locator('li');
    await expect.poll(() => rows.count()).toBe(2);
    await ai.getByText('本月剩余 99 次').waitFor();
    const day = await today(page);
    const dates = ai.getByLabel('任务日期');
    const later = await page.evaluate((d) => {
      const [y, m, dd] = d.split('-').map(Number);
      const t = new Date(y, m - 1, dd + 2);
      return `${t.getFullYear()}-${String(t.getMonth() + 1).padStart(2, '0')}-${String(t.getDate()).padStart(2, '0')}`;
    }, day);
    await dates.nth(0).fill(later);
    const reportDay = await dates.nth(1).inputValue();
    expect(await rows.nth(0).innerText()).toContain('开会');
    expect(await rows.nth(1).innerText()).toContain('交报告');
    await shootOpened(page, 'assistant', ai);

    await button(ai, '创建 2 个任务').click();
    await ai.getByText('已创建 2 个任务，可在日历中查看。').waitFor();

    await ai.getByRole('tab', { name: '每周总结' }).click();
    await button(ai, '生成本周总结').click();
    const summary = ai.locator('[data-summary-text]');
    await summary.waitFor();
    for (const heading of ['本周回顾', '亮点与风险', '下周建议']) await summary.getByRole('heading', { name: heading }).waitFor();
    expect(await summary.innerText()).not.toContain('#');
    await ai.getByText('本月剩余 98 次').waitFor();
    await ai.getByLabel('关闭', { exact: true }).click();

    for (const [ymd, content] of [
      [later, '开会'],
      [reportDay, '交报告'],
    ]) {
      await showDay(page, ymd);
      await cell(page, ymd).locator('[data-task-summary]', { hasText: content }).waitFor();
    }
  });

  it('makes a review plan from the day panel, which stays open; Escape takes one layer at a time', async () => {
    const day = await today(page);
    await showDay(page, day);
    await cell(page, day).click();
    const panel = dialog(page, `${day} 的任务`);
    await panel.waitFor();
    await button(panel, '按遗忘曲线生成复习计划 →').click();
    const review = dialog(page, '复习计划');
    await review.getByPlaceholder('如：考研英语单词 · List 1').fill('英语 List 1');
    await review.getByLabel('首次学习日期').fill('2025-01-31');
    await shootOpened(page, 'review-plan', review);
    await button(review, '生成 6 条复习任务').click();
    const confirm = page.getByRole('alertdialog', { name: '确认生成复习计划' });
    expect(await confirm.innerText()).toContain('将为「英语 List 1」创建 6 条任务（2025-02-01 起，最晚 2025-03-02）。确定创建？');
    await button(confirm, '创建').click();
    await review.waitFor({ state: 'detached' });
    expect(await panel.isVisible()).toBe(true);

    const expected = ['2025-02-01', '2025-02-02', '2025-02-04', '2025-02-07', '2025-02-15', '2025-03-02'].map((date, i) => ({
      date,
      content: `【复习·第${i + 1}轮】英语 List 1`,
      priority: 'low',
    }));
    await expect
      .poll(
        async () =>
          (await liveRecords(server, account.accessToken, 'tasks'))
            .filter((t) => String(t.content).startsWith('【复习·'))
            .map((t) => ({ date: t.date, content: t.content, priority: t.priority }))
            .sort((a, b) => String(a.date).localeCompare(String(b.date))),
        { timeout: 20_000 },
      )
      .toEqual(expected);

    // Escape in the confirmation cancels only it; the review plan has no keys; the panel stays.
    await button(panel, '按遗忘曲线生成复习计划 →').click();
    await review.getByPlaceholder('如：考研英语单词 · List 1').fill('单词');
    await button(review, '生成 6 条复习任务').click();
    await confirm.waitFor();
    await page.keyboard.press('Escape');
    await confirm.waitFor({ state: 'detached' });
    await page.keyboard.press('Escape');
    expect(await review.isVisible()).toBe(true);
    expect(await panel.isVisible()).toBe(true);
    await review.getByLabel('关闭', { exact: true }).click();
    await review.waitFor({ state: 'detached' });
    await page.keyboard.press('Escape');
    await panel.waitFor({ state: 'detached' });
  });
});

describe('assistant limits', { timeout: 300_000 }, () => {
  it.each([
    [['--ai-quota', '1'], '本月 AI 次数已用完'],
    [['--ai-off'], 'AI 服务未配置，请联系管理员'],
  ])('with %j the assistant says %j', async (flags, text) => {
    const server = await serverWith(...flags);
    const page = await openAs(server, await createVerifiedAccount(server));
    await button(page, 'AI 助手').click();
    const ai = dialog(page, 'AI 助手');
    await ai.getByRole('textbox', { name: 'AI 解析输入' }).fill('明天开会');
    if (flags[0] === '--ai-quota') {
      await button(ai, '解析任务').click();
      await ai.getByText('本月剩余 0 次').waitFor();
    }
    await button(ai, '解析任务').click();
    await ai.getByRole('alert').getByText(text, { exact: true }).waitFor();
  });
});
