// An open editor on one device while another device of the account changes the same record, in
// Chromium against the real sync server: the notes page's editor and the day panel's task editor
// follow the other device's change while nothing is typed, a save afterwards keeps that change
// beside its own, and after a note's conflict is settled with the server's version the editor
// shows that version and the next key does not send the text given up. Screenshots of both
// editors after the other device's change, at desktop and phone sizes, light and dark, go to
// test-results/.
import type { Page } from 'playwright-core';
import { beforeAll, describe, expect, it } from 'vitest';
import { createVerifiedAccount, type TestAccount } from './support/account';
import { launchBrowser, type LaunchedBrowser } from './support/browser';
import { openDevice, type Device } from './support/devices';
import { pageDays } from './support/pageDays';
import { desktopSize, shootSizesAndSchemes } from './support/screenshots';
import { serverForFile } from './support/serverForFile';
import { storedRecord } from './support/serverRecords';
import { loadSignedIn } from './support/signedIn';

const browsers: LaunchedBrowser[] = [];
const server = serverForFile({ browsers, beforeStop: async () => other?.close() });
let account: TestAccount;
/** Device A: the page's own stores and engine, another device of the account. */
let other: Device;

beforeAll(async () => {
  account = await createVerifiedAccount(server);
  other = await openDevice(() => server, account);
});

/** Device B: a browser signed in to the account with the notes module on, at `path`. */
async function openBrowser(path: string): Promise<Page> {
  const b = await launchBrowser({ viewport: desktopSize });
  browsers.push(b);
  // A busy machine serves the first bundle slowly; waits are for states, never for time.
  b.page.setDefaultTimeout(30_000);
  await loadSignedIn(b.page, server, account, path, {
    storage: { 'calendar.displaySettings': JSON.stringify({ showNotes: true }) },
  });
  return b.page;
}

/** The page syncs at once, as it does when the connection comes back. */
const syncNow = (page: Page) => page.evaluate(() => window.dispatchEvent(new Event('online')));

/** Waits for the field of that label to hold the text. */
async function valueIs(page: Page, label: string, text: string): Promise<void> {
  await page.waitForFunction(
    ([name, want]) => document.querySelector<HTMLInputElement | HTMLTextAreaElement>(`[aria-label="${name}"]`)?.value === want,
    [label, text] as const,
  );
}

/** Types at the end of the field of that label. */
async function typeAtEnd(page: Page, label: string, text: string): Promise<void> {
  const field = page.getByLabel(label, { exact: true });
  await field.focus();
  await field.press('End');
  await field.press('Control+End');
  await page.keyboard.type(text);
}

const serverCopy = (kind: 'notes' | 'tasks', id: string) => storedRecord(server, account.accessToken, kind, id);

describe('an open editor and another device', { timeout: 180_000 }, () => {
  it('the notes editor follows the other device\'s text, and the next key keeps it', async () => {
    const notes = () => other.m.notes.useNoteStore.getState();
    await notes().create({ title: '周计划', content: 'A 的第一版' });
    const id = notes().notes.find((n) => n.title === '周计划')!.id;
    await other.sync();

    const page = await openBrowser('/notes');
    await page.locator(`[data-note-entry="${id}"]`).click();
    await valueIs(page, '笔记内容', 'A 的第一版');

    await notes().update(id, { content: 'A 改过的内容' });
    await other.sync();
    await syncNow(page);
    await valueIs(page, '笔记内容', 'A 改过的内容');
    await shootSizesAndSchemes(page, 'open-editor-note');

    await typeAtEnd(page, '笔记内容', '！');
    await expect.poll(async () => (await serverCopy('notes', id)).content, { timeout: 30_000 }).toBe('A 改过的内容！');
    expect((await serverCopy('notes', id)).title).toBe('周计划');
  });

  it('after "保留（服务器版本）" on a note, the editor shows the server\'s text and the next key keeps it', async () => {
    const notes = () => other.m.notes.useNoteStore.getState();
    await notes().create({ title: '购物', content: '牛奶' });
    const id = notes().notes.find((n) => n.title === '购物')!.id;
    await other.sync();

    const page = await openBrowser('/notes');
    const entry = page.locator(`[data-note-entry="${id}"]`);
    await entry.click();
    await valueIs(page, '笔记内容', '牛奶');

    // B's text is saved on B while it is offline; A's reaches the server first.
    await page.context().setOffline(true);
    await page.getByLabel('笔记内容', { exact: true }).fill('B 的版本');
    await entry.getByText('B 的版本').waitFor();
    await notes().update(id, { content: 'A 的版本' });
    await other.sync();
    await page.context().setOffline(false);
    await syncNow(page);

    const keepTheirs = page.getByRole('button', { name: '保留（服务器版本）' });
    await keepTheirs.click();
    await keepTheirs.waitFor({ state: 'detached' });
    await valueIs(page, '笔记内容', 'A 的版本');

    await typeAtEnd(page, '笔记内容', '！');
    await expect.poll(async () => (await serverCopy('notes', id)).content, { timeout: 30_000 }).toBe('A 的版本！');
  });

  it('the day panel\'s task editor follows the other device\'s text, and its save keeps it', async () => {
    const page = await openBrowser('/');
    const { today } = await pageDays(page);
    const created = await other.m.tasks.useTaskStore.getState().createTask(today, '写周报');
    await other.sync();
    await syncNow(page);

    await page.locator(`[data-calendar-grid] [data-date="${today}"]`).click();
    const panel = page.getByRole('dialog', { name: `${today} 的任务` });
    const row = panel.locator(`[data-task-row="${created.id}"]`);
    await row.getByRole('button', { name: '修改任务' }).click();
    await valueIs(page, '修改任务内容', '写周报');

    await other.m.tasks.useTaskStore.getState().updateTask(other.shownTask(created.id)!, { content: '写周报和月报' });
    await other.sync();
    await syncNow(page);
    await valueIs(page, '修改任务内容', '写周报和月报');
    await shootSizesAndSchemes(page, 'open-editor-task');

    await row.locator('[data-task-editor] input[type="time"]').fill('09:30');
    await row.getByRole('button', { name: '保存', exact: true }).click();
    await row.locator('[data-task-editor]').waitFor({ state: 'detached' });
    await syncNow(page);
    await expect
      .poll(async () => {
        const { content, time } = await serverCopy('tasks', created.id);
        return { content, time };
      }, { timeout: 30_000 })
      .toEqual({ content: '写周报和月报', time: '09:30' });
  });
});
