// A draft typed into an editor while another device of the account moves, archives or deletes
// its record, in Chromium against the real sync server: the day panel's task editor, the
// reminders' in-place editor and the habit renamer keep their row and the typed text once the
// record leaves their list; the save lands on the record where it is now, or meets the deletion
// question, whose "用我的" brings the record back with the text. The notes page keeps a note
// deleted elsewhere open with what was typed until its autosave's question is answered, typing
// done during that slow autosave (the local database held busy) included, and a save typed on
// during a slow write keeps the other device's title. The countdown editor keeps showing the
// last stored copy once the countdown is deleted elsewhere. Screenshots of the
// day panel holding a task that left the day, at desktop and phone sizes, light and dark, go to
// test-results/.
import type { Locator, Page } from 'playwright-core';
import { beforeAll, describe, expect, it } from 'vitest';
import { createVerifiedAccount, type TestAccount } from './support/account';
import { launchBrowser, type LaunchedBrowser } from './support/browser';
import { openDevice, type Device } from './support/devices';
import { pageDays } from './support/pageDays';
import { holdTable, releaseTable } from './support/localDb';
import { desktopSize, phoneSize, shootOpened } from './support/screenshots';
import { serverForFile } from './support/serverForFile';
import { storedRecord, type SyncKind } from './support/serverRecords';
import { loadSignedIn } from './support/signedIn';

const browsers: LaunchedBrowser[] = [];
const server = serverForFile({ browsers, beforeStop: async () => other?.close() });
let account: TestAccount;
/** The other device: the page core's stores and engine in this process. */
let other: Device;

beforeAll(async () => {
  account = await createVerifiedAccount(server);
  other = await openDevice(() => server, account);
});

/** A browser signed in to the account with notes, reminders and habits on, at `path`. */
async function openBrowser(path: string, options: { clock?: boolean; viewport?: typeof desktopSize } = {}): Promise<Page> {
  const b = await launchBrowser({ viewport: options.viewport ?? desktopSize });
  browsers.push(b);
  // A busy machine serves the first bundle slowly; waits are for states, never for time.
  b.page.setDefaultTimeout(30_000);
  if (options.clock) await b.page.clock.install();
  await loadSignedIn(b.page, server, account, path, {
    storage: { 'calendar.displaySettings': JSON.stringify({ showNotes: true, showReminder: true, showHabits: true }) },
  });
  return b.page;
}

/** The page syncs at once, as it does when the connection comes back. */
const syncNow = (page: Page) => page.evaluate(() => window.dispatchEvent(new Event('online')));

const serverCopy = (kind: SyncKind, id: string) => storedRecord(server, account.accessToken, kind, id);

/** Pushes what the page holds and polls the server's copy until it has `fields`. */
async function serverHas(page: Page, kind: SyncKind, id: string, fields: Record<string, unknown>): Promise<void> {
  await expect
    .poll(
      async () => {
        await syncNow(page);
        const copy = await serverCopy(kind, id);
        return Object.fromEntries(Object.keys(fields).map((key) => [key, copy[key] ?? null]));
      },
      { timeout: 30_000 },
    )
    .toEqual(fields);
}

/** The deletion question of the saved draft, answered "用我的" over the dialog it was typed in. */
async function keepMine(page: Page): Promise<void> {
  const question = page.getByRole('dialog', { name: '同步冲突（1）' });
  await question.getByText('另一设备已删除').waitFor();
  await question.getByRole('button', { name: '用我的' }).click();
  await question.waitFor({ state: 'detached' });
}

/** Types at the end of the field. */
async function typeAtEnd(field: Locator, text: string): Promise<void> {
  await field.focus();
  await field.press('End');
  await field.page().keyboard.type(text);
}

describe('a draft and its record leaving the list', { timeout: 180_000 }, () => {
  it.each([
    ['moved to another day', 'moved'],
    ['deleted', 'deleted'],
  ] as const)('day panel: a task %s by the other device keeps the typed text; the save lands on it', async (_how, change) => {
    const page = await openBrowser('/');
    const { today, tomorrow } = await pageDays(page);
    const tasks = () => other.m.tasks.useTaskStore.getState();
    const created = await tasks().createTask(today, `写周报-${change}`);
    await other.sync();
    await syncNow(page);

    await page.locator(`[data-calendar-grid] [data-date="${today}"]`).click();
    const panel = page.getByRole('dialog', { name: `${today} 的任务` });
    const row = panel.locator(`[data-task-row="${created.id}"]`);
    await row.getByRole('button', { name: '修改任务' }).click();
    const field = row.getByRole('textbox', { name: '修改任务内容' });
    await typeAtEnd(field, '（草稿）');

    if (change === 'moved') await tasks().moveTask(other.shownTask(created.id)!, tomorrow);
    else await tasks().deleteMany([other.shownTask(created.id)!]);
    await other.sync();
    await syncNow(page);
    await row.locator(`[data-left-list="${change === 'moved' ? 'elsewhere' : 'deleted'}"]`).waitFor();
    expect(await field.inputValue()).toBe(`写周报-${change}（草稿）`);
    if (change === 'moved') await shootOpened(page, 'draft-left-day', page.locator('[data-left-list]'));

    await row.getByRole('button', { name: '保存', exact: true }).click();
    await row.locator('[data-task-editor]').waitFor({ state: 'detached' });
    if (change === 'deleted') await keepMine(page);
    await serverHas(page, 'tasks', created.id, {
      content: `写周报-${change}（草稿）`,
      date: change === 'moved' ? tomorrow : today,
      deleted_at: null,
    });
  });

  const inPlace = [
    {
      editor: 'the reminder text',
      change: 'deleted',
      dialog: '闹铃提醒',
      kind: 'reminders' as const,
      field: '修改提醒内容',
      create: async () => {
        const reminders = () => other.m.reminders.useReminderStore.getState();
        await reminders().create({ content: '交电费', trigger_at: Date.now() + 86_400_000 });
        return reminders().reminders.find((r) => r.content === '交电费')!.id;
      },
      row: (scope: Locator, id: string) => scope.locator(`[data-reminder-row="${id}"]`),
      start: (row: Locator) => row.getByRole('button', { name: '修改', exact: true }).click(),
      save: (row: Locator) => row.getByRole('button', { name: '保存', exact: true }).click(),
      leave: (id: string) => other.m.reminders.useReminderStore.getState().remove(id),
      saved: { content: '交电费（草稿）' },
    },
    ...(['archived', 'deleted'] as const).map((change) => ({
      editor: 'the habit name',
      change,
      dialog: '习惯打卡',
      kind: 'habits' as const,
      field: '修改习惯名称',
      create: async () => {
        const habits = () => other.m.habits.useHabitStore.getState();
        await habits().create({ name: `晨跑-${change}` });
        return habits().habits.find((h) => h.name === `晨跑-${change}`)!.id;
      },
      row: (scope: Locator, id: string) => scope.locator(`[data-habit-card="${id}"]`),
      start: (row: Locator) => row.getByRole('button', { name: new RegExp(`^晨跑-${change}`) }).click(),
      save: (row: Locator) => row.getByRole('textbox', { name: '修改习惯名称' }).press('Enter'),
      leave: (id: string) =>
        change === 'archived'
          ? other.m.habits.useHabitStore.getState().update(id, { archived: true })
          : other.m.habits.useHabitStore.getState().remove(id),
      saved: change === 'archived' ? { name: `晨跑-${change}（草稿）`, archived: true } : { name: `晨跑-${change}（草稿）` },
    })),
  ];

  it.each(inPlace)('$editor: the record $change by the other device keeps the typed text; the save lands on it', async (c) => {
    const id = await c.create();
    await other.sync();
    const page = await openBrowser('/');
    await syncNow(page);
    await page.getByRole('button', { name: c.dialog, exact: true }).click();
    const dialog = page.getByRole('dialog', { name: c.dialog, exact: true });
    const row = c.row(dialog, id);
    await c.start(row);
    const field = row.getByRole('textbox', { name: c.field });
    await typeAtEnd(field, '（草稿）');

    await c.leave(id);
    await other.sync();
    await syncNow(page);
    await row.locator(`[data-left-list="${c.change === 'deleted' ? 'deleted' : 'elsewhere'}"]`).waitFor();
    const typed = Object.values(c.saved)[0];
    expect(await field.inputValue()).toBe(typed);

    await c.save(row);
    await field.waitFor({ state: 'detached' });
    if (c.change === 'deleted') await keepMine(page);
    await serverHas(page, c.kind, id, { ...c.saved, deleted_at: null });
  });
});

describe('the notes page', { timeout: 180_000 }, () => {
  /** A note made on the other device, synced, and opened on a page whose clock stands still. */
  async function openNote(title: string, content: string, viewport = desktopSize): Promise<{ page: Page; id: string }> {
    const notes = () => other.m.notes.useNoteStore.getState();
    await notes().create({ title, content });
    const id = notes().notes.find((n) => n.title === title)!.id;
    await other.sync();
    const page = await openBrowser('/notes', { clock: true, viewport });
    await page.locator(`[data-note-entry="${id}"]`).click();
    await page.waitForFunction((want) => document.querySelector<HTMLTextAreaElement>('[aria-label="笔记内容"]')?.value === want, content);
    // From here on the autosave waits for the test to move the clock.
    await page.clock.pauseAt(await page.evaluate(() => Date.now() + 1000));
    return { page, id };
  }

  /** A note "第一章" opened and typed on ("，第二章"), then deleted by the other device, the page told. */
  async function typedThenDeletedElsewhere(title: string, viewport = desktopSize) {
    const { page, id } = await openNote(title, '第一章', viewport);
    const content = page.getByLabel('笔记内容', { exact: true });
    await typeAtEnd(content, '，第二章');
    await other.m.notes.useNoteStore.getState().remove(id);
    await other.sync();
    await syncNow(page);
    await page.locator('[data-note-editor] [data-left-list="deleted"]').waitFor();
    return { page, id, content };
  }

  it('a note deleted elsewhere while typed in stays open with the text, and its autosave asks', async () => {
    const { page, id, content } = await typedThenDeletedElsewhere('读书笔记');
    expect(await content.inputValue()).toBe('第一章，第二章');

    await page.clock.runFor(400);
    await keepMine(page);
    await page.clock.resume();
    await serverHas(page, 'notes', id, { content: '第一章，第二章', deleted_at: null });
  });

  it('typing on during a slow autosave keeps the title the other device changed meanwhile', async () => {
    const { page, id } = await openNote('周计划', '周一');
    const content = page.getByLabel('笔记内容', { exact: true });
    await typeAtEnd(content, '，周二');
    // The other device's title reaches the page while the typing waits for its autosave.
    await other.m.notes.useNoteStore.getState().update(id, { title: '周计划（他改的）' });
    await other.sync();
    await syncNow(page);
    await page.locator(`[data-note-entry="${id}"]`).getByText('周计划（他改的）').waitFor();

    // The local database is busy: the autosave's write waits, and the user types on.
    await holdTable(page, 'notes');
    await page.clock.runFor(400);
    await typeAtEnd(content, '，周三');
    await page.clock.runFor(400);
    await releaseTable(page);
    await page.clock.resume();
    await serverHas(page, 'notes', id, { title: '周计划（他改的）', content: '周一，周二，周三' });
  });

  it.each([
    ['desktop', desktopSize],
    ['phone', phoneSize],
  ])('%s: typing during a slow autosave that meets the deletion stays: "用我的" brings all of it, on the same note', async (size, viewport) => {
    // Another note the selection could move on to.
    await other.m.notes.useNoteStore.getState().create({ title: `另一篇-${size}`, content: '' });
    const { page, id, content } = await typedThenDeletedElsewhere(`读书笔记-${size}`, viewport);

    // The autosave's write waits for the busy database while the user types on.
    await holdTable(page, 'notes');
    await page.clock.runFor(400);
    await typeAtEnd(content, '，第三章');
    await releaseTable(page);
    await page.getByRole('dialog', { name: '同步冲突（1）' }).getByText('另一设备已删除').waitFor();
    expect(await content.inputValue()).toBe('第一章，第二章，第三章');
    // The autosave of what was typed during the write.
    await page.clock.runFor(400);
    await keepMine(page);
    await page.clock.resume();
    await serverHas(page, 'notes', id, { content: '第一章，第二章，第三章', deleted_at: null });
    await page.waitForFunction((want) => document.querySelector<HTMLTextAreaElement>('[aria-label="笔记内容"]')?.value === want, '第一章，第二章，第三章');
    expect(await page.locator(`[data-note-entry="${id}"]`).getAttribute('aria-current')).toBe('true');
  });
});

describe('the countdown editor', { timeout: 180_000 }, () => {
  it.each([
    ['desktop', desktopSize],
    ['phone', phoneSize],
  ])('%s: left untouched, it follows the other device\'s colour and keeps it once the countdown is deleted there', async (size, viewport) => {
    const countdowns = () => other.m.anniversaries.useAnniversaryStore.getState();
    const title = `毕业-${size}`;
    await countdowns().create({ title, target_date: '2027-06-30', rules: ['yearly'], color: '#f43f5e' });
    const id = countdowns().anniversaries.find((a) => a.title === title)!.id;
    await other.sync();
    const page = await openBrowser('/anniversaries', { viewport });
    await syncNow(page);
    // A row side by side, a card on a phone.
    const row = page.locator(`[data-countdown-row="${id}"], [data-countdown-card="${id}"]`);
    await row.getByRole('button', { name: '编辑', exact: true }).click();
    const editor = page.getByRole('dialog', { name: '编辑倒数日' });
    const pressed = (color: string) => editor.getByRole('button', { name: `颜色 ${color}` }).and(editor.locator('[aria-pressed="true"]'));
    await pressed('#f43f5e').waitFor();

    await countdowns().update(id, { color: '#3b82f6' });
    await other.sync();
    await syncNow(page);
    await pressed('#3b82f6').waitFor();

    await countdowns().remove(id);
    await other.sync();
    await syncNow(page);
    await row.waitFor({ state: 'detached' });
    expect(await pressed('#3b82f6').count()).toBe(1);
    expect(await editor.getByRole('textbox', { name: '倒数日名称' }).inputValue()).toBe(title);
  });
});
