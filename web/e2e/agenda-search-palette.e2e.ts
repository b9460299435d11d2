// The phone's agenda, bottom bar and 我的 sheet, the server search and the command palette in
// Chromium against the real sync server, for new users. On a touch phone a task added with
// "+" shows under "任务", swipes complete, reopen and delete it, and pulling the list brings a
// task another device pushed. On a wide window the search and Ctrl+K find a pushed task,
// another account finds nothing, and a stopped server reads "无法连接服务器" beside the earlier
// rows. Screenshots go to test-results/.
import type { CDPSession, Locator, Page } from 'playwright-core';
import { beforeAll, describe, expect, it } from 'vitest';
import { todayYmd } from '../core/domain/dates';
import { createVerifiedAccount, type TestAccount } from './support/account';
import { desktopSize, phoneSize, shootSchemes } from './support/screenshots';
import { serverForFile } from './support/serverForFile';
import { liveRecords, pushTodaysTask } from './support/serverRecords';
import { closeAll, openSignedIn } from './support/signedIn';

// No background poll: the pull test holds back the sync it starts, and a poll running at that
// moment would rightly end the gesture at once, without the spin the test looks for.
const server = serverForFile({ beforeStop: closeAll, extraArgs: ['--sync-interval', '3600'] });
let owner: TestAccount;

/** A task for today, pushed by another device of the account. */
const pushTask = (acct: TestAccount, content: string) => pushTodaysTask(server, acct, { content, priority: 'high', tags: ['工作'] });

/** The owner's live task of that content as the server holds it. */
async function serverTask(content: string): Promise<Record<string, unknown> | undefined> {
  return (await liveRecords(server, owner.accessToken, 'tasks')).find((t) => t.content === content);
}

beforeAll(async () => {
  owner = await createVerifiedAccount(server);
  await pushTask(owner, '项目会议');
});

const button = (scope: Page | Locator, name: string) => scope.getByRole('button', { name, exact: true });
const taskRow = (page: Page, content: string) => page.locator('[data-day-list] [data-task-id]', { hasText: content });

/** Everything that moves has stopped: the screenshot shows the settled state. */
async function settled(page: Page): Promise<void> {
  await page.waitForFunction(() => document.getAnimations().every((a) => a.playState !== 'running'));
}

/** A finger touching `from` and moving in steps to `to`, still resting on the screen. */
async function press(cdp: CDPSession, from: { x: number; y: number }, to: { x: number; y: number }): Promise<void> {
  await cdp.send('Input.dispatchTouchEvent', { type: 'touchStart', touchPoints: [from] });
  for (let i = 1; i <= 8; i++) {
    const at = { x: from.x + ((to.x - from.x) * i) / 8, y: from.y + ((to.y - from.y) * i) / 8 };
    await cdp.send('Input.dispatchTouchEvent', { type: 'touchMove', touchPoints: [at] });
  }
}

const lift = (cdp: CDPSession) => cdp.send('Input.dispatchTouchEvent', { type: 'touchEnd', touchPoints: [] });

/** A finger moving in steps from one point to another, as the touch screen reports it. */
async function drag(cdp: CDPSession, from: { x: number; y: number }, to: { x: number; y: number }): Promise<void> {
  await press(cdp, from, to);
  await lift(cdp);
}

async function swipe(page: Page, cdp: CDPSession, row: Locator, dx: number): Promise<void> {
  // The row springs back after a swipe; measured mid-way, the next one would start beside it.
  await settled(page);
  const box = (await row.boundingBox())!;
  const y = box.y + box.height / 2;
  const x = dx < 0 ? box.x + box.width - 20 : box.x + 20;
  await drag(cdp, { x, y }, { x: x + dx, y });
}


describe('agenda, bottom bar, search and palette', { timeout: 300_000 }, () => {
  it('on a touch phone: add, swipe, pull, search, the more sheet and logging out', async () => {
    const page = await openSignedIn(server, owner, phoneSize, '/', { hasTouch: true });
    page.setDefaultTimeout(30_000);
    const cdp = await page.context().newCDPSession(page);

    await taskRow(page, '项目会议').waitFor();
    const nav = page.getByRole('navigation', { name: '主导航' });
    expect(await nav.locator('[data-active="true"]').allTextContents()).toEqual(['日历']);

    // "+" opens today's panel; the new task lands under "任务".
    await button(page, '添加今日任务').tap();
    const panel = page.getByRole('dialog', { name: `${todayYmd()} 的任务` });
    await panel.getByRole('textbox', { name: '新任务' }).fill('买牛奶');
    await button(panel, '添加').tap();
    await panel.locator('li', { hasText: '买牛奶' }).waitFor();
    await button(panel, '关闭').tap();
    await panel.waitFor({ state: 'detached' });
    const milk = taskRow(page, '买牛奶');
    await milk.waitFor();
    await settled(page);
    await shootSchemes(page, 'agenda-mobile');

    // Left completes, left again reopens, right deletes.
    await swipe(page, cdp, milk, -220);
    await milk.locator('.line-through').waitFor();
    await expect.poll(() => serverTask('买牛奶'), { timeout: 20_000 }).toMatchObject({ completed: true });
    await swipe(page, cdp, milk, -220);
    await milk.locator('.line-through').waitFor({ state: 'detached' });
    await expect.poll(() => serverTask('买牛奶'), { timeout: 20_000 }).toMatchObject({ completed: false });
    await swipe(page, cdp, milk, 220);
    await milk.waitFor({ state: 'detached' });
    await expect.poll(() => serverTask('买牛奶'), { timeout: 20_000 }).toBeUndefined();

    // Another device pushes a task; pulling the list down brings it. Far enough, the spinner
    // turns over; while the sync runs (its pull held back here) it spins.
    await pushTask(owner, '取快递');
    const header = (await page.locator('[data-day-header]').boundingBox())!;
    const start = { x: header.x + 40, y: header.y + 10 };
    let release = () => {};
    const held = new Promise<void>((r) => (release = r));
    await page.route('**/api/v1/sync/pull', async (route) => {
      await held;
      await route.continue();
    });
    const spinner = page.locator('[data-day-list] .ptr-indicator .ptr-spinner');
    await press(cdp, start, { x: start.x, y: start.y + 300 });
    await page.waitForFunction(
      (el) => el !== null && getComputedStyle(el).transform.startsWith('matrix(-1,'),
      await spinner.elementHandle(),
    );
    await settled(page);
    await shootSchemes(page, 'agenda-pull-ready-mobile');
    await lift(cdp);
    await page.waitForFunction(
      (el) => el !== null && el.getAnimations().some((a) => (a as CSSAnimation).animationName === 'ptr-spin' && a.playState === 'running'),
      await spinner.elementHandle(),
    );
    expect(Number(await page.locator('[data-day-list] .ptr-indicator').evaluate((el) => getComputedStyle(el).opacity))).toBe(1);
    release();
    await taskRow(page, '取快递').waitFor({ timeout: 15_000 });
    await page.unroute('**/api/v1/sync/pull');
    await page.waitForFunction((el) => el !== null && el.getAnimations().length === 0, await spinner.elementHandle());

    // The month tab: the floating "+" leaves every day of the grid's last row uncovered.
    await button(page, '月历').tap();
    const cells = page.locator('[data-calendar-grid] [data-date]');
    await cells.last().waitFor();
    const lastCell = (await cells.last().boundingBox())!;
    const add = (await button(page, '添加今日任务').boundingBox())!;
    const bar = (await nav.boundingBox())!;
    expect(lastCell.y + lastCell.height).toBeLessThanOrEqual(add.y);
    expect(bar.y + bar.height).toBe(phoneSize.height);
    await settled(page);
    await shootSchemes(page, 'agenda-month-mobile');
    await button(page, '日程').tap();

    // The phone's search fills the screen.
    await button(page, '全局搜索').tap();
    const search = page.getByRole('dialog', { name: '全局搜索' });
    await search.getByRole('searchbox', { name: '搜索' }).fill('会议');
    await search.getByText('项目会议').waitFor();
    await settled(page);
    await shootSchemes(page, 'search-mobile');
    await button(search, '返回日历').tap();
    await search.waitFor({ state: 'detached' });

    // "我的" marks itself beside "日历"; "退出登录" leads to the login with no bar.
    await button(page, '我的').tap();
    const sheet = page.getByRole('dialog', { name: '我的' });
    await sheet.waitFor();
    expect(await nav.locator('[data-active="true"]').allTextContents()).toEqual(['日历', '我的']);
    await settled(page);
    await shootSchemes(page, 'more-sheet-mobile');
    await button(sheet, '退出登录').tap();
    await page.waitForURL(`${server.origin}/login`);
    expect(await nav.count()).toBe(0);
  });

  it('on a wide window: the search, Ctrl+K, another account and a stopped server', async () => {
    const page = await openSignedIn(server, owner, desktopSize, '/');
    page.setDefaultTimeout(30_000);
    await page.locator('[data-calendar-grid]:not([data-skeleton])').waitFor();

    await button(page, '全局搜索').click();
    const search = page.getByRole('dialog', { name: '全局搜索' });
    await search.getByRole('searchbox', { name: '搜索' }).fill('会议');
    await search.getByText('项目会议').waitFor();
    await settled(page);
    await shootSchemes(page, 'search-desktop');
    await page.keyboard.press('Escape');
    await search.waitFor({ state: 'detached' });

    // Ctrl+K, 会议, Enter: the hit opens its day's panel.
    await page.keyboard.press('Control+k');
    const palette = page.getByRole('dialog', { name: '命令面板' });
    await page.keyboard.type('会议');
    const hits = palette.getByRole('group', { name: '搜索结果' });
    await hits.getByRole('option', { name: /项目会议/ }).waitFor();
    await settled(page);
    await shootSchemes(page, 'palette-desktop');
    await page.keyboard.press('Enter');
    await palette.waitFor({ state: 'detached' });
    await page.getByRole('dialog', { name: `${todayYmd()} 的任务` }).waitFor();
    await page.keyboard.press('Escape');

    // The empty palette lists its commands.
    await page.keyboard.press('Control+Shift+K');
    await palette.getByRole('option', { name: '跳转到日历' }).waitFor();
    await settled(page);
    await shootSchemes(page, 'palette-commands-desktop');
    await page.keyboard.press('Escape');
    await palette.waitFor({ state: 'detached' });

    // Another account finds nothing of this one's.
    const stranger = await createVerifiedAccount(server);
    const other = await openSignedIn(server, stranger, desktopSize, '/');
    await other.locator('[data-calendar-grid]:not([data-skeleton])').waitFor();
    await button(other, '全局搜索').click();
    const theirs = other.getByRole('dialog', { name: '全局搜索' });
    await theirs.getByRole('searchbox', { name: '搜索' }).fill('会议');
    await theirs.getByText('找到 0 条结果').waitFor();

    // With the server gone, a new query fails beside the earlier rows.
    await button(page, '全局搜索').click();
    await search.getByRole('searchbox', { name: '搜索' }).fill('会议');
    await search.getByText('项目会议').waitFor();
    await server.stop();
    await search.getByRole('searchbox', { name: '搜索' }).fill('项目会议');
    await search.getByRole('status').getByText('无法连接服务器').waitFor();
    expect(await search.getByText('项目会议', { exact: true }).count()).toBe(1);
  });
});
