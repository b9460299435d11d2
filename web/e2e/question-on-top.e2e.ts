// The sync question over the dialog it is about, in Chromium against the real sync server: the
// browser edits a record in a dialog that stays open after its save (倒数日列表, 闹铃提醒, 习惯打卡,
// the day panel) while offline, another device of the account changes the same field, and when
// the browser syncs the question "同步冲突（1）" is the topmost layer at both sizes (its buttons
// are what lies at their centres), holds the focus, and "用我的" answers it while the dialog
// beneath stays open and shows the chosen value; a question about a task's tags says them in the
// user's words. Screenshots of the question over each dialog, at desktop and phone sizes, light
// and dark, go to test-results/question-over-* (and question-tags-*).
import type { Locator, Page } from 'playwright-core';
import { beforeAll, beforeEach, describe, expect, it } from 'vitest';
import { createVerifiedAccount, type TestAccount } from './support/account';
import { onTop, questionReach } from './support/conflictQuestion';
import { launchBrowser, type LaunchedBrowser } from './support/browser';
import { openDevice, type Device } from './support/devices';
import { pageDays } from './support/pageDays';
import { desktopSize, phoneSize, shootOpened } from './support/screenshots';
import { serverForFile } from './support/serverForFile';
import { storedRecord } from './support/serverRecords';
import { loadSignedIn } from './support/signedIn';

const browsers: LaunchedBrowser[] = [];
const server = serverForFile({ browsers, beforeStop: async () => other?.close() });
let account: TestAccount;
/** Another device of the account: the page core's stores and engine. */
let other: Device;
let page: Page;

beforeAll(async () => {
  account = await createVerifiedAccount(server);
  other = await openDevice(() => server, account);
  const b = await launchBrowser({ viewport: desktopSize });
  browsers.push(b);
  // A busy machine serves the first bundle slowly; waits are for states, never for time.
  b.page.setDefaultTimeout(30_000);
  await loadSignedIn(b.page, server, account, '/', {
    storage: { 'calendar.displaySettings': JSON.stringify({ showReminder: true, showHabits: true }) },
  });
  await b.page.locator('[data-calendar-grid]:not([data-skeleton])').waitFor();
  page = b.page;
});

/** The page syncs at once, as it does when the connection comes back. */
const syncNow = () => page.evaluate(() => window.dispatchEvent(new Event('online')));
const button = (scope: Page | Locator, name: string) => scope.getByRole('button', { name, exact: true });

/** A dialog that stays open after its editor saves, and a record of the other device's shown in it. */
interface Case {
  name: string;
  /** Creates the record on the other device; its id. */
  create(): Promise<string>;
  /** Opens the dialog on the page; the dialog. */
  open(): Promise<Locator>;
  /** The record's row in the dialog. */
  row(dialog: Locator, id: string): Locator;
  /** Saves `text` as the record's name through the dialog's own editor, which then closes. */
  rename(dialog: Locator, row: Locator, text: string): Promise<void>;
  /** The other device renames the record. */
  renameThere(id: string, text: string): Promise<void>;
  /** The record's name as the server stores it. */
  stored(id: string): Promise<unknown>;
}

const cases: Case[] = [
  {
    name: '倒数日列表',
    async create() {
      const store = () => other.m.anniversaries.useAnniversaryStore.getState();
      await store().create({ title: '毕业', target_date: '2027-06-30', rules: ['yearly'] });
      return store().anniversaries.find((a) => a.title === '毕业')!.id;
    },
    async open() {
      await button(page, '倒数日列表').click();
      return page.getByRole('dialog', { name: '倒数日列表', exact: true });
    },
    row: (dialog, id) => dialog.locator(`[data-countdown-row="${id}"]`),
    async rename(_dialog, row, text) {
      await button(row, '编辑').click();
      const editor = page.locator('[data-countdown-editor]');
      await editor.getByLabel('倒数日名称', { exact: true }).fill(text);
      await button(page.getByRole('dialog').filter({ has: editor }), '保存').click();
      await editor.waitFor({ state: 'detached' });
    },
    renameThere: (id, title) => other.m.anniversaries.useAnniversaryStore.getState().update(id, { title }),
    stored: async (id) => (await storedRecord(server, account.accessToken, 'anniversaries', id)).title,
  },
  {
    name: '闹铃提醒',
    async create() {
      const store = () => other.m.reminders.useReminderStore.getState();
      await store().create({ content: '交房租', trigger_at: Date.now() + 3 * 86_400_000 });
      return store().reminders.find((r) => r.content === '交房租')!.id;
    },
    async open() {
      await button(page, '闹铃提醒').click();
      return page.getByRole('dialog', { name: '闹铃提醒', exact: true });
    },
    row: (dialog, id) => dialog.locator(`[data-reminder-row="${id}"]`),
    async rename(dialog, row, text) {
      await button(row, '修改').click();
      const box = dialog.getByRole('textbox', { name: '修改提醒内容' });
      await box.fill(text);
      await box.press('Enter');
      await box.waitFor({ state: 'detached' });
    },
    renameThere: (id, content) => other.m.reminders.useReminderStore.getState().update(id, { content }),
    stored: async (id) => (await storedRecord(server, account.accessToken, 'reminders', id)).content,
  },
  {
    name: '习惯打卡',
    async create() {
      const store = () => other.m.habits.useHabitStore.getState();
      return (await store().create({ name: '晨跑' })).id;
    },
    async open() {
      await button(page, '习惯打卡').click();
      return page.getByRole('dialog', { name: '习惯打卡', exact: true });
    },
    row: (dialog, id) => dialog.locator(`[data-habit-card="${id}"]`),
    async rename(dialog, row, text) {
      await row.locator('[data-tip="点击改名"]').click();
      const box = dialog.getByRole('textbox', { name: '修改习惯名称' });
      await box.fill(text);
      await box.press('Enter');
      await box.waitFor({ state: 'detached' });
    },
    renameThere: (id, name) => other.m.habits.useHabitStore.getState().update(id, { name }),
    stored: async (id) => (await storedRecord(server, account.accessToken, 'habits', id)).name,
  },
  {
    name: '日程面板',
    async create() {
      const { today } = await pageDays(page);
      return (await other.m.tasks.useTaskStore.getState().createTask(today, '写周报')).id;
    },
    async open() {
      const { today } = await pageDays(page);
      await page.locator(`[data-calendar-grid] [data-date="${today}"]`).click();
      return page.getByRole('dialog', { name: `${today} 的任务`, exact: true });
    },
    row: (dialog, id) => dialog.locator(`[data-task-row="${id}"]`),
    async rename(_dialog, row, text) {
      await button(row, '修改任务').click();
      await row.getByLabel('修改任务内容', { exact: true }).fill(text);
      await button(row, '保存').click();
      await row.locator('[data-task-editor]').waitFor({ state: 'detached' });
    },
    async renameThere(id, content) {
      await other.m.tasks.useTaskStore.getState().updateTask(other.shownTask(id)!, { content });
    },
    stored: async (id) => (await storedRecord(server, account.accessToken, 'tasks', id)).content,
  },
];

describe('the sync question over the dialog it is about', { timeout: 180_000 }, () => {
  // Each case starts on the calendar with nothing open, whatever the case before left.
  beforeEach(async () => {
    await page.context().setOffline(false);
    await page.reload();
    await page.locator('[data-calendar-grid]:not([data-skeleton])').waitFor();
  });

  it.each(cases)('over $name: topmost at both sizes, holds the focus, and "用我的" answers it with the dialog kept', async (c) => {
    const id = await c.create();
    await other.sync();
    await syncNow();
    const dialog = await c.open();
    const row = c.row(dialog, id);
    await row.waitFor();

    // The browser's rename is saved while it is offline; the other device's reaches the server first.
    await page.context().setOffline(true);
    await c.rename(dialog, row, `${c.name}·我的`);
    await row.getByText(`${c.name}·我的`).waitFor();
    await c.renameThere(id, `${c.name}·他的`);
    await other.sync();
    await page.context().setOffline(false);
    await syncNow();

    const question = page.getByRole('dialog', { name: '同步冲突（1）' });
    await question.waitFor();
    for (const size of [desktopSize, phoneSize, desktopSize]) {
      await page.setViewportSize(size);
      await question.waitFor();
      expect(await questionReach(page)).toEqual(onTop);
    }
    await shootOpened(page, `question-over-${cases.indexOf(c) + 1}`, question);

    await button(question, '用我的').click();
    await question.waitFor({ state: 'detached' });
    await dialog.waitFor();
    await row.getByText(`${c.name}·我的`).waitFor();
    await expect.poll(() => c.stored(id), { timeout: 30_000 }).toBe(`${c.name}·我的`);
    await dialog.getByLabel('关闭', { exact: true }).first().click();
    await dialog.waitFor({ state: 'detached' });
  });

  it('says a task\'s tags in the user\'s words: a Chinese label and the tags joined by commas, no list syntax', async () => {
    const { today } = await pageDays(page);
    const created = await other.m.tasks.useTaskStore.getState().createTask(today, '整理书架');
    await other.sync();
    await syncNow();
    await page.locator(`[data-calendar-grid] [data-date="${today}"]`).click();
    const row = page.getByRole('dialog', { name: `${today} 的任务`, exact: true }).locator(`[data-task-row="${created.id}"]`);

    await page.context().setOffline(true);
    await button(row, '修改任务').click();
    const tag = row.getByLabel('添加标签（回车确认）', { exact: true });
    await tag.fill('家');
    await tag.press('Enter');
    await button(row, '保存').click();
    await row.locator('[data-task-editor]').waitFor({ state: 'detached' });
    await other.m.tasks.useTaskStore.getState().updateTask(other.shownTask(created.id)!, { tags: ['工作', '周末'] });
    await other.sync();
    await page.context().setOffline(false);
    await syncNow();

    const question = page.getByRole('dialog', { name: '同步冲突（1）' });
    const block = question.locator('[data-conflict-field="tags"]');
    await block.waitFor();
    const side = (which: string) => block.locator(`[data-conflict-side="${which}"]`).textContent();
    expect([await block.locator('div').first().textContent(), await side('mine'), await side('theirs')]).toEqual(['标签', '家', '工作, 周末']);
    expect(await question.textContent()).not.toMatch(/[[\]{}"]/);
    await shootOpened(page, 'question-tags', question);
    await button(question, '保留（服务器版本）').click();
    await question.waitFor({ state: 'detached' });
  });
});
