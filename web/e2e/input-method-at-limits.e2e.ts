// Chinese typed through an input method into a field near its length limit, in Chromium against
// the real sync server, at the desktop and the phone size. The composition is the browser's own
// (the DevTools protocol's Input.imeSetComposition, one update per key as a pinyin method sends
// them, then Input.insertText for the chosen characters), so the page meets the composition, input
// and compositionend events in the order Chromium gives them:
// - 笔记: a title at 95 of its 100 keeps 中国 whole; one at 99 keeps 中, never the pinyin.
// - 习惯打卡: a name at 28 of its 30 renamed with 中国人 keeps 中国.
// - 闹铃提醒: a reminder at 498 of its 500 edited in its row with 开会了 keeps 开会.
// - 笔记: a title of 150 (another client's) shortened by 5, saved, and typed on by 5 is 150 again.
// The server holds what the field shows. Screenshots of each field, light and dark, go to
// test-results/.
import type { CDPSession, Locator, Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { testHabit, testNote, testReminder } from '../core/testing/records';
import { createVerifiedAccount, type TestAccount } from './support/account';
import { desktopSize, phoneSize, shootSchemes } from './support/screenshots';
import { startServer, type RunningServer } from './support/server';
import { pushRecords, storedRecord, type SyncKind } from './support/serverRecords';
import { closeAll, openSignedIn } from './support/signedIn';

let server: RunningServer;

beforeAll(async () => {
  server = await startServer({ webRoot: process.env.MERIVANE_E2E_WEB_ROOT || undefined });
});

afterAll(async () => {
  await closeAll();
  await server?.stop();
});

const sizes = [
  ['desktop', desktopSize],
  ['phone', phoneSize],
] as const;

const settings = JSON.stringify({ showNotes: true, showReminder: true, showHabits: true });

/** `n` characters of a plain Chinese phrase, over and over. */
const filler = (n: number) => Array.from({ length: n }, (_, i) => '季度复盘会议纪要'[i % 8]).join('');

async function open(acct: TestAccount, viewport: typeof desktopSize, at: string): Promise<Page> {
  const page = await openSignedIn(server, acct, viewport, at, {
    initScript: `localStorage.setItem('calendar.displaySettings', ${JSON.stringify(settings)});`,
  });
  // A busy machine serves the first bundle slowly; waits are for states, never for time.
  page.setDefaultTimeout(60_000);
  return page;
}

/** Records of the account as another device wrote them, now. */
async function pushed<T extends { id: string }>(acct: TestAccount, kind: SyncKind, records: T[]): Promise<void> {
  const now = Date.now();
  const stamped = records.map((r) => ({ ...r, user_id: acct.userId, created_at: now, updated_at: now, deleted_at: null }));
  await pushRecords(server, acct, { [kind]: stamped });
}

/**
 * Types `pinyin` into the focused field through an input method, a key at a time, and picks
 * `chosen`: Chromium's own composition events, as a pinyin method gives them.
 */
async function compose(page: Page, pinyin: string, chosen: string): Promise<void> {
  const cdp: CDPSession = await page.context().newCDPSession(page);
  try {
    for (let typed = 1; typed <= pinyin.length; typed++) {
      const text = pinyin.slice(0, typed);
      await cdp.send('Input.imeSetComposition', { text, selectionStart: text.length, selectionEnd: text.length });
    }
    await cdp.send('Input.insertText', { text: chosen });
  } finally {
    await cdp.detach();
  }
}

/** Puts the caret at the end of the field. */
async function caretAtEnd(field: Locator): Promise<void> {
  await field.click();
  await field.evaluate((el: HTMLInputElement | HTMLTextAreaElement) => el.setSelectionRange(el.value.length, el.value.length));
}

/** The page syncs at once, as it does when the connection comes back. */
const syncNow = (page: Page) => page.evaluate(() => window.dispatchEvent(new Event('online')));

/** Syncs until the server's copy of the record has `field` as `want`. */
async function serverHolds(page: Page, acct: TestAccount, kind: SyncKind, id: string, field: string, want: string): Promise<void> {
  await expect
    .poll(
      async () => {
        await syncNow(page);
        return (await storedRecord(server, acct.accessToken, kind, id))[field];
      },
      { timeout: 60_000 },
    )
    .toBe(want);
}

/** A dialog of the calendar page: its header button from 1024 px, the 我的 sheet's row below. */
async function openDialog(page: Page, name: string): Promise<Locator> {
  const header = page.getByRole('button', { name, exact: true }).filter({ visible: true });
  if ((page.viewportSize()?.width ?? 0) >= 1024) await header.first().click();
  else {
    await page.getByRole('button', { name: '我的', exact: true }).click();
    await page.getByRole('dialog', { name: '我的' }).getByRole('button', { name, exact: true }).click();
  }
  const dialog = page.getByRole('dialog', { name, exact: true });
  await dialog.waitFor();
  return dialog;
}

const titleField = (page: Page) => page.getByRole('textbox', { name: '笔记标题' });

/** Opens the note in the editor: selected already beside the list, picked from it on a phone. */
async function openNote(page: Page, id: string): Promise<Locator> {
  const entry = page.locator(`[data-note-entry="${id}"]`);
  await entry.waitFor();
  if ((await entry.getAttribute('aria-current')) !== 'true' || !(await titleField(page).isVisible())) await entry.click();
  await titleField(page).waitFor();
  return titleField(page);
}

describe.each(sizes)('%s: an input method at a field\'s limit keeps the characters chosen, whole', { timeout: 240_000 }, (size, viewport) => {
  it.each([
    [95, '中国'],
    [99, '中'],
  ])('a note title at %i of 100 keeps %s', async (length, kept) => {
    const acct = await createVerifiedAccount(server);
    const id = crypto.randomUUID();
    const title = filler(length);
    await pushed(acct, 'notes', [testNote(id, { title, content: '' })]);
    const page = await open(acct, viewport, '/notes');
    const field = await openNote(page, id);
    await caretAtEnd(field);
    await compose(page, 'zhongguo', '中国');
    await expect.poll(() => field.inputValue()).toBe(title + kept);
    await serverHolds(page, acct, 'notes', id, 'title', title + kept);
    expect(await field.inputValue()).toBe(title + kept);
    await shootSchemes(page, `ime-note-title-${length}-${size}`);
  });

  it('a habit name at 28 of 30 renamed with 中国人 keeps 中国', async () => {
    const acct = await createVerifiedAccount(server);
    const id = crypto.randomUUID();
    const name = filler(28);
    await pushed(acct, 'habits', [testHabit(id, { name })]);
    const page = await open(acct, viewport, '/');
    const card = (await openDialog(page, '习惯打卡')).locator(`[data-habit-card="${id}"]`);
    await card.getByRole('button', { name }).click();
    const field = card.getByRole('textbox', { name: '修改习惯名称' });
    await caretAtEnd(field);
    await compose(page, 'zhongguoren', '中国人');
    await expect.poll(() => field.inputValue()).toBe(`${name}中国`);
    await shootSchemes(page, `ime-habit-rename-${size}`);
    await field.press('Enter');
    await field.waitFor({ state: 'detached' });
    await serverHolds(page, acct, 'habits', id, 'name', `${name}中国`);
  });

  it('a reminder at 498 of 500 edited in its row with 开会了 keeps 开会', async () => {
    const acct = await createVerifiedAccount(server);
    const id = crypto.randomUUID();
    const content = filler(498);
    await pushed(acct, 'reminders', [testReminder(id, { content, trigger_at: Date.now() + 86_400_000 })]);
    const page = await open(acct, viewport, '/');
    const row = (await openDialog(page, '闹铃提醒')).locator(`[data-reminder-row="${id}"]`);
    await row.getByRole('button', { name: '修改', exact: true }).click();
    const field = row.getByRole('textbox', { name: '修改提醒内容' });
    await caretAtEnd(field);
    await compose(page, 'kaihuile', '开会了');
    await expect.poll(() => field.inputValue()).toBe(`${content}开会`);
    // The box grows with its text: its end, where the input went, is brought into the picture.
    await field.evaluate((el) => el.scrollIntoView({ block: 'end' }));
    await shootSchemes(page, `ime-reminder-row-${size}`);
    await row.getByRole('button', { name: '保存', exact: true }).click();
    await field.waitFor({ state: 'detached' });
    await serverHolds(page, acct, 'reminders', id, 'content', `${content}开会`);
  });

  it('a note title of 150 shortened by 5 and saved takes 5 typed back: 150 again', async () => {
    const acct = await createVerifiedAccount(server);
    const id = crypto.randomUUID();
    const title = filler(150);
    await pushed(acct, 'notes', [testNote(id, { title, content: '' })]);
    const page = await open(acct, viewport, '/notes');
    const field = await openNote(page, id);
    await caretAtEnd(field);
    for (let i = 0; i < 5; i++) await field.press('Backspace');
    await serverHolds(page, acct, 'notes', id, 'title', title.slice(0, 145));
    await page.keyboard.type('会议纪要要');
    expect(await field.inputValue()).toBe(`${title.slice(0, 145)}会议纪要要`);
    await serverHolds(page, acct, 'notes', id, 'title', `${title.slice(0, 145)}会议纪要要`);
  });
});
