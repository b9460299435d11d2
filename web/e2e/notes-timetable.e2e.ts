// The notes page and the timetable as a new user with both modules on meets them in Chromium
// against the real sync server. Notes: a new note, typing kept over a reload and seen by a
// second browser, pinning, the delete question, one pane at 767 px. Timetable: the default
// periods and the unset term, the term set to this Monday, two browsers saving the settings in
// turn (the later one's save merges with the earlier's), a class by period,
// the slot question, and an odd-week class in the month grid in odd teaching weeks only.
// Screenshots of both screens and the settings dialog at desktop and phone widths, light and
// dark, go to test-results/.
import type { Locator, Page } from 'playwright-core';
import { beforeAll, describe, expect, it } from 'vitest';
import { createVerifiedAccount, login, signInPage, type TestAccount } from './support/account';
import { launchBrowser, type LaunchedBrowser } from './support/browser';
import { desktopSize, phoneSize, shootSizesAndSchemes } from './support/screenshots';
import { serverForFile } from './support/serverForFile';

let account: TestAccount;
const browsers: LaunchedBrowser[] = [];
let page: Page;
let other: Page;

/** A browser of its own, signed in on its own device, both modules on, at `path`. */
async function openAs(acct: TestAccount, path: string): Promise<Page> {
  const b = await launchBrowser({ viewport: desktopSize });
  browsers.push(b);
  // A busy machine serves the first bundle slowly; waits are for states, never for time.
  b.page.setDefaultTimeout(60_000);
  await b.context.addInitScript(() => {
    localStorage.setItem('calendar.onboarding.done.v1', '1');
    localStorage.setItem('calendar.displaySettings', JSON.stringify({ showNotes: true, showTimetable: true }));
  });
  await signInPage(b.page, server.origin, acct);
  await b.page.goto(`${server.origin}${path}`);
  return b.page;
}

// A short sync period lets the second browser pick up what the first writes later.
const server = serverForFile({
  extraArgs: ['--sync-interval', '5'],
  browsers,
});

beforeAll(async () => {
  account = await createVerifiedAccount(server);
  page = await openAs(account, '/notes');
  other = await openAs(await login(server, account.email, account.password, { deviceId: 'e2e-second-browser' }), '/notes');
});

const button = (scope: Page | Locator, name: string) => scope.getByRole('button', { name, exact: true });
/** The one of several same-named buttons the current width shows (page header or heading row). */
const shown = (scope: Page | Locator, name: string) => button(scope, name).filter({ visible: true });
const entries = (p: Page) => p.locator('[data-notes-list] [data-note-entry]');
const entry = (p: Page, title: string) => entries(p).filter({ hasText: title });

/** Waits for the field of that name to hold the text (its buffer follows the selection). */
async function valueIs(p: Page, name: string, text: string): Promise<void> {
  await p.waitForFunction(
    ([label, want]) => document.querySelector<HTMLInputElement>(`[aria-label="${label}"]`)?.value === want,
    [name, text] as const,
  );
}

function ymdOf(p: Page, shiftDays: number): Promise<string> {
  return p.evaluate((shift) => {
    const d = new Date();
    // Monday of this week, then the shift.
    d.setDate(d.getDate() - ((d.getDay() + 6) % 7) + shift);
    return `${d.getFullYear()}-${String(d.getMonth() + 1).padStart(2, '0')}-${String(d.getDate()).padStart(2, '0')}`;
  }, shiftDays);
}

describe('notes and timetable', { timeout: 300_000 }, () => {
  it('creates, keeps, syncs, pins and deletes notes; one pane at 767 px', async () => {
    await page.getByText('还没有笔记').waitFor();
    await shown(page, '新建笔记').first().click();
    await entry(page, '未命名笔记').waitFor();
    const title = page.getByRole('textbox', { name: '笔记标题' });
    const content = page.getByRole('textbox', { name: '笔记内容' });
    await valueIs(page, '笔记标题', '未命名笔记');

    await title.fill('周会纪要');
    await content.fill('一、排期\n二、预算');
    // The list shows the stored copy: the title there means the autosave ran.
    await entry(page, '周会纪要').filter({ hasText: '一、排期' }).waitFor();
    await page.reload();
    await entry(page, '周会纪要').waitFor();
    await valueIs(page, '笔记内容', '一、排期\n二、预算');

    await entry(other, '周会纪要').filter({ hasText: '一、排期' }).waitFor();

    await shown(page, '新建笔记').click();
    await entry(page, '未命名笔记').waitFor();
    // The list shows the new note as soon as it is made; the editor moves to it once it is written.
    await valueIs(page, '笔记标题', '未命名笔记');
    await title.fill('购物清单');
    await entry(page, '购物清单').waitFor();
    expect(await entries(page).first().textContent()).toContain('购物清单');
    await entry(page, '周会纪要').click();
    await button(page, '置顶').click();
    await button(page, '已置顶').waitFor();
    await entries(page).first().locator('[data-note-pinned]').waitFor();
    expect(await entries(page).first().textContent()).toContain('周会纪要');
    await shootSizesAndSchemes(page, 'notes');

    await entry(page, '购物清单').click();
    await button(page, '删除').click();
    const question = page.getByRole('alertdialog', { name: '删除笔记' });
    await question.getByText('确定删除「购物清单」？').waitFor();
    await button(question, '删除').click();
    await entry(page, '购物清单').waitFor({ state: 'detached' });
    expect(await entries(page).count()).toBe(1);

    await page.setViewportSize({ width: 767, height: 900 });
    const list = page.locator('[data-notes-list]');
    const editor = page.locator('[data-note-editor]');
    await list.waitFor();
    await editor.waitFor({ state: 'hidden' });
    await entry(page, '周会纪要').click();
    await editor.waitFor();
    await list.waitFor({ state: 'hidden' });
    await button(page, '返回列表').click();
    await list.waitFor();
    await editor.waitFor({ state: 'hidden' });
    await page.setViewportSize(desktopSize);
  });

  it('sets the term, merges a settings race, adds classes by period and shows odd weeks only in odd weeks', async () => {
    const monday = await ymdOf(page, 0);
    for (const p of [page, other]) await p.goto(`${server.origin}/schedule`);
    const termLine = (p: Page) => p.locator('[data-term-line]');
    await termLine(page).getByText('未设置学期 → 去设置（单双周需先设学期起始日）').waitFor();
    expect(await page.locator('[data-week-grid] [data-period-row]').count()).toBe(8);

    // The second browser opens its settings on the copy it loaded, before the first one saves.
    await termLine(other).getByText('未设置学期').waitFor();
    await shown(other, '课表设置').click();
    const otherSettings = other.getByRole('dialog', { name: '课表设置' });
    await otherSettings.getByLabel('起始日（第 1 周周一）').fill(monday);
    await otherSettings.getByLabel('总周数').fill('18');

    await shown(page, '课表设置').click();
    const settings = page.getByRole('dialog', { name: '课表设置' });
    await settings.getByLabel('起始日（第 1 周周一）').fill(monday);
    await shootSizesAndSchemes(page, 'timetable-settings');
    await button(settings, '保存').click();
    await settings.waitFor({ state: 'detached' });
    await termLine(page).getByText('当前第 1 周 / 共 16 周').waitFor();

    // Both set the same term start, only the second the weeks: its save merges, nobody is asked.
    await button(otherSettings, '保存').click();
    await otherSettings.waitFor({ state: 'detached' });
    await termLine(other).getByText('当前第 1 周 / 共 18 周').waitFor();
    await termLine(page).getByText('当前第 1 周 / 共 18 周').waitFor();

    await shown(page, '添加课程').click();
    const editor = page.getByRole('dialog', { name: '添加课程' });
    await editor.getByRole('textbox', { name: '课程名称' }).fill('高等数学');
    await editor.getByLabel('星期').selectOption({ label: '周一' });
    await editor.getByLabel('节次').selectOption({ label: '第3节' });
    expect(await editor.getByLabel('开始').inputValue()).toBe('10:00');
    expect(await editor.getByLabel('结束').inputValue()).toBe('10:45');
    await button(editor, '单周').click();
    await button(editor, '保存').click();
    await editor.waitFor({ state: 'detached' });
    await page.locator('[data-week-grid] [data-cell="1-3"]').getByText('高等数学').waitFor();

    await shown(page, '添加课程').click();
    await editor.getByRole('textbox', { name: '课程名称' }).fill('大学英语');
    await editor.getByLabel('星期').selectOption({ label: '周一' });
    await editor.getByLabel('节次').selectOption({ label: '第3节' });
    await button(editor, '保存').click();
    const clash = page.getByRole('alertdialog', { name: '该时段已有课程' });
    await clash.getByText('周一 第3节 已排「高等数学」（单周），覆盖将删除原课。是否继续？').waitFor();
    await button(clash, '取消').click();
    await button(editor, '取消').click();
    await editor.waitFor({ state: 'detached' });
    // The phone's day list opens on today; Monday holds the class.
    await page.setViewportSize(phoneSize);
    await page.getByRole('tab', { name: /周一/ }).click();
    await page.locator('[data-day-list]').getByText('高等数学').waitFor();
    await shootSizesAndSchemes(page, 'timetable');

    // Teaching weeks 1 and 3 are odd, week 2 even; the month grid pages on when it must.
    await page.goto(`${server.origin}/`);
    const cell = (ymd: string) => page.locator(`[data-calendar-grid] [data-date="${ymd}"]`);
    const lesson = (ymd: string) => cell(ymd).locator('[data-class-summary]', { hasText: '高等数学' });
    await page.locator('[data-calendar-grid]:not([data-skeleton])').waitFor();
    await lesson(monday).waitFor();
    const [week2, week3] = [await ymdOf(page, 7), await ymdOf(page, 14)];
    if ((await cell(week2).count()) === 0) await button(page, '下月').click();
    await cell(week2).waitFor();
    if ((await cell(week3).count()) === 0) await lesson(monday).waitFor();
    else await lesson(week3).waitFor();
    expect(await lesson(week2).count()).toBe(0);
  });
});
