// The calendar's other views as a new user meets them in Chromium against the real sync
// server: a task added in the day panel shows in "周"; in "年" a completed task levels up
// today's square once the view is opened anew; in "象限" a high-priority task of today
// completed from its panel leaves "重要且紧急"; the month picker reaches "2027 年 5 月"; a
// chosen tag dims the other tasks; with reminders, habits and the timetable on, the header's
// controls keep to one row on every desktop width and to their two rows on a phone, and the
// buttons after the month's name stay put from month to month. Screenshots of each view and of a
// day's panel at 1400×900, of the almanac, the month picker and the day's sheet at 390×844, and
// of the header with every entry at both sizes, light and dark, go to test-results/.
import { mkdirSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import type { Page } from 'playwright-core';
import { beforeAll, describe, expect, it } from 'vitest';
import type { TaskRecord } from '../core/db/types';
import { todayYmd } from '../core/domain/dates';
import { testTask } from '../core/testing/records';
import { createVerifiedAccount, type TestAccount } from './support/account';
import { launchBrowser, type LaunchedBrowser } from './support/browser';
import { serverForFile } from './support/serverForFile';
import { desktopSize, phoneSize, shootSizesAndSchemes } from './support/screenshots';
import { pushRecords } from './support/serverRecords';
import { closeAll, loadSignedIn, openSignedIn } from './support/signedIn';

const webDir = fileURLToPath(new URL('..', import.meta.url));
const shotsDir = path.join(webDir, 'test-results');

let browser: LaunchedBrowser | undefined;
const server = serverForFile({
  beforeStop: async () => {
    await browser?.close();
    await closeAll();
  },
});

beforeAll(() => {
  mkdirSync(shotsDir, { recursive: true });
});

/** Puts tasks on the server as another device would, in the order given unless one says otherwise. */
async function pushTasks(acct: TestAccount, tasks: Array<Partial<TaskRecord>>) {
  const now = Date.now();
  const rows = tasks.map((fields, i) => ({
    ...testTask(crypto.randomUUID(), { user_id: acct.userId, sort_order: i, created_at: now, updated_at: now, ...fields }),
    deleted_at: null,
  }));
  await pushRecords(server, acct, { tasks: rows });
}

const button = (page: Page, name: string) => page.getByRole('button', { name, exact: true });

/** Where the previous, today and next buttons stand in the header: their left edges. */
function navButtonsPlace(page: Page): Promise<number[]> {
  return Promise.all(['上月', '今天', '下月'].map(async (name) => (await button(page, name).boundingBox())!.x));
}

const panelOf = (page: Page, day: string) => page.getByRole('dialog', { name: `${day} 的任务` });

async function shoot(page: Page, name: string): Promise<void> {
  for (const scheme of ['light', 'dark'] as const) {
    await page.emulateMedia({ colorScheme: scheme });
    await page.mouse.move(0, 0);
    // Finishes the scheme's colour transitions and the views' entry animations at once.
    await page.screenshot({ path: path.join(shotsDir, `views-${name}-${scheme}.png`), animations: 'disabled' });
  }
  await page.emulateMedia({ colorScheme: 'light' });
}

async function showView(page: Page, label: string, marker: string): Promise<void> {
  try {
    await button(page, label).click();
    await page.locator(marker).waitFor();
  } catch (e) {
    await page.screenshot({ path: path.join(shotsDir, 'views-failure.png') });
    throw e;
  }
}

/**
 * The rows the header's controls take: for each of its two groups, how many lines its shown
 * controls stand on, and whether both groups share one line.
 */
async function headerRows(page: Page): Promise<{ groups: number[]; shared: boolean; overflow: boolean }> {
  return page.locator('[data-calendar-header]').evaluate((header) => {
    const linesOf = (rects: DOMRect[]) => {
      const tops: DOMRect[] = [];
      for (const r of [...rects].sort((a, b) => a.top - b.top)) {
        if (!tops.some((t) => r.top < t.bottom && t.top < r.bottom)) tops.push(r);
      }
      return tops.length;
    };
    const groups = [...header.children].map((group) =>
      [...group.children].map((el) => el.getBoundingClientRect()).filter((r) => r.width > 0 && r.height > 0),
    );
    return {
      groups: groups.map(linesOf),
      shared: linesOf(groups.flat()) === 1,
      overflow: [header, ...header.children].some((el) => el.scrollWidth > el.clientWidth),
    };
  });
}

/** Completes the named task in its day's open panel and closes the panel. */
async function completeInPanel(page: Page, day: string, content: string): Promise<void> {
  const panel = panelOf(page, day);
  const row = panel.locator('[data-task-row]', { hasText: content });
  await row.click();
  await button(page, '完成（1）').click();
  await row.getByText('已完成').waitFor();
  await button(page, '关闭').click();
  await panel.waitFor({ state: 'detached' });
}

describe('calendar views', () => {
  it('week, year, quadrant, month picker, filter and almanac', async () => {
    const acct = await createVerifiedAccount(server);
    const today = todayYmd();
    await pushTasks(acct, [
      { content: '季度汇报', date: today, priority: 'high' },
      { content: '写周报', date: today, tags: ['工作'] },
      // First among the plain tasks, so the month cell still shows it with four tasks that day.
      { content: '买菜', date: today, tags: ['生活'], sort_order: -1 },
    ]);

    browser = await launchBrowser({ viewport: { width: 1400, height: 900 } });
    const page = browser.page;
    await loadSignedIn(page, server, acct, '/');
    const todayCell = page.locator(`[data-calendar-grid] [data-date="${today}"]`);
    await todayCell.locator('[data-task-summary]', { hasText: '买菜' }).waitFor({ timeout: 20_000 });

    // 周: a task added in the day panel shows in today's column.
    await showView(page, '周', '[data-week-grid]');
    const column = page.locator(`[data-week-day="${today}"]`);
    await column.click();
    await panelOf(page, today).waitFor();
    await page.getByRole('textbox', { name: '新任务' }).fill('周会准备');
    await button(page, '添加').click();
    await panelOf(page, today).locator('[data-task-row]', { hasText: '周会准备' }).waitFor();
    await button(page, '关闭').click();
    await column.getByText('周会准备').waitFor();
    expect(await column.locator('[data-week-task]').count()).toBe(4);
    await shoot(page, 'week-desktop');

    // 年: today's square levels up once the view is opened again after a completion.
    await showView(page, '年', '[data-year-grid]');
    const square = page.locator(`[data-heat-day="${today}"]`);
    expect(await square.getAttribute('data-level')).toBe('0');
    await showView(page, '月', '[data-calendar-grid]');
    await todayCell.click();
    await panelOf(page, today).locator('[data-task-row]', { hasText: '写周报' }).waitFor();
    await shoot(page, 'day-panel-desktop');
    await completeInPanel(page, today, '写周报');
    await showView(page, '年', '[data-year-grid]');
    expect(await square.getAttribute('data-level')).toBe('1');
    expect(await square.getAttribute('title')).toBe(`${today} · 完成 1 项`);
    await shoot(page, 'year-desktop');

    // 象限: the high task of today leaves "重要且紧急" after it is completed from its panel.
    await showView(page, '象限', '[data-quadrant-grid]');
    const urgent = page.locator('[data-quadrant="important-urgent"]');
    await shoot(page, 'quadrant-desktop');
    await urgent.getByText('季度汇报').click();
    await completeInPanel(page, today, '季度汇报');
    await showView(page, '月', '[data-calendar-grid]');
    await showView(page, '象限', '[data-quadrant-grid]');
    await urgent.getByText('— 空 —').waitFor();
    expect(await urgent.locator('[data-quadrant-count]').innerText()).toBe('0');
    await showView(page, '月', '[data-calendar-grid]');

    // The filter: a chosen tag dims the other open tasks to 40 %.
    await button(page, '智能过滤').click();
    await page.locator('[data-filter-panel]').getByRole('button', { name: /#生活/ }).click();
    const dimmed = todayCell.locator('[data-task-summary]', { hasText: '周会准备' });
    await expect.poll(() => dimmed.evaluate((e) => getComputedStyle(e).opacity)).toBe('0.4');
    const kept = todayCell.locator('[data-task-summary]', { hasText: '买菜' });
    expect(await kept.evaluate((e) => getComputedStyle(e).opacity)).toBe('1');
    await shoot(page, 'filter-desktop');
    await button(page, '清空过滤').click();

    // The almanac beside the month.
    await button(page, '黄历').click();
    await page.locator('[data-almanac]').waitFor();
    await shoot(page, 'almanac-desktop');
    await button(page, '黄历').click();

    // The month picker reaches May 2027.
    await page.getByTitle('选择月份').click();
    const yearField = page.getByRole('textbox', { name: '年份' });
    while (Number(await yearField.inputValue()) < 2027) await button(page, '下一年').click();
    await shoot(page, 'picker-desktop');
    await button(page, '五月').click();
    await expect.poll(() => page.getByTitle('选择月份').innerText()).toBe('2027 年 5 月');

    // At phone size the almanac and the picker open as bottom sheets.
    await page.setViewportSize({ width: 390, height: 844 });
    await button(page, '黄历').click();
    await page.locator('[data-almanac]').waitFor();
    await shoot(page, 'almanac-phone');
    await button(page, '关闭黄历').click();
    await page.locator('[data-almanac]').waitFor({ state: 'detached' });
    await page.getByTitle('选择月份').click();
    await page.getByRole('textbox', { name: '年份' }).waitFor();
    await shoot(page, 'picker-phone');

    // Back on this month at phone size a day shows its first task line alone, with its
    // completion mark and priority dot; the later lines and the overflow line are hidden.
    await page.keyboard.press('Escape');
    await page.getByRole('textbox', { name: '年份' }).waitFor({ state: 'detached' });
    await button(page, '今天').click();
    // A phone opens on its agenda; the month grid is its other tab.
    await page.getByRole('button', { name: '月历', exact: true }).click();
    const phoneLines = todayCell.locator('[data-task-summary]');
    await phoneLines.first().waitFor();
    expect(await phoneLines.first().getByText('季度汇报').isVisible()).toBe(true);
    expect(await phoneLines.first().getByText('✓').isVisible()).toBe(true);
    expect(await phoneLines.first().locator('.rounded-full').isVisible()).toBe(true);
    expect(await phoneLines.nth(1).isVisible()).toBe(false);
    expect(await todayCell.locator('[data-task-more]').isVisible()).toBe(false);
    await shoot(page, 'month-phone');

    // The day's panel opens as a bottom sheet.
    await todayCell.click();
    await panelOf(page, today).locator('[data-task-row]', { hasText: '写周报' }).waitFor();
    await shoot(page, 'day-panel-phone');
    await page.keyboard.press('Escape');
    await panelOf(page, today).waitFor({ state: 'detached' });
  });

  it('the header keeps its controls on one row with every module entry shown', async () => {
    const acct = await createVerifiedAccount(server);
    const page = await openSignedIn(server, acct, desktopSize, '/', {
      initScript: `localStorage.setItem('calendar.displaySettings', JSON.stringify({ showReminder: true, showHabits: true, showTimetable: true }))`,
    });
    await button(page, '习惯打卡').waitFor({ timeout: 20_000 });
    await page.getByRole('link', { name: '课程表' }).waitFor();
    await button(page, '闹铃提醒').waitFor();
    await page.getByRole('button', { name: '账户菜单' }).waitFor();

    // The desktop layout: one row down to 1280 px and below it while the views' icons stand in
    // for their labels; the narrowest desktop window puts the right group whole under the left.
    const rows = [
      [1400, true],
      [1280, true],
      [1279, true],
      [1024, false],
    ] as const;
    for (const [width, shared] of rows) {
      await page.setViewportSize({ width, height: 900 });
      await expect.poll(() => headerRows(page), { message: `${width} px` }).toEqual({ groups: [1, 1], shared, overflow: false });
      // Shown as icons or not, the views and the new-countdown button keep their names.
      for (const name of ['月', '周', '年', '象限', '倒数日']) await button(page, name).waitFor();
    }
    // The phone layout (and the narrow window): two stacked rows, each on one line.
    for (const width of [1023, 900, 390]) {
      await page.setViewportSize({ width, height: 844 });
      await expect.poll(() => headerRows(page), { message: `${width} px` }).toEqual({ groups: [1, 1], shared: false, overflow: false });
    }

    // Through a year of months, one-digit and two-digit alike, the buttons after the month's name
    // keep their place, on the desktop and on a phone.
    for (const size of [desktopSize, phoneSize]) {
      await page.setViewportSize(size);
      const places: number[][] = [];
      for (let step = 0; step < 12; step++) {
        const shown = await page.locator('[data-month-label]').textContent();
        places.push(await navButtonsPlace(page));
        await button(page, '下月').click();
        await expect.poll(() => page.locator('[data-month-label]').textContent()).not.toBe(shown);
      }
      // Within a fraction of a pixel: the year's own digits may set the text a hair wider.
      const spreads = [0, 1, 2].map((i) => Math.max(...places.map((p) => p[i])) - Math.min(...places.map((p) => p[i])));
      expect(Math.max(...spreads), `${size.width} px`).toBeLessThan(0.5);
      await button(page, '今天').click();
    }
    await page.setViewportSize(desktopSize);

    // In the dark scheme the neighbouring months' days sink to the canvas, apart from the card.
    await page.emulateMedia({ colorScheme: 'dark' });
    await page.mouse.move(0, 0);
    await page.waitForFunction(() => document.getAnimations().every((a) => a.playState !== 'running'));
    const backgrounds = await page
      .locator('[data-calendar-grid] [data-in-month]')
      .evaluateAll((cells) => [...new Set(cells.map((c) => `${(c as HTMLElement).dataset.inMonth} ${getComputedStyle(c).backgroundColor}`))].sort());
    expect(backgrounds).toEqual(['false rgb(11, 17, 32)', 'true rgb(19, 28, 46)']);
    await page.emulateMedia({ colorScheme: 'light' });
    await shootSizesAndSchemes(page, 'views-header');
  });
});
