// A share that ends and comes back, as a member's devices and tabs meet it, in Chromium against
// the real sync server: a share given again and accepted elsewhere brings its tasks back to the
// device that purged them, after a reload too; a tab opened before another tab's purge cannot
// write a purged task back; the member's own note filed under the workspace keeps an edit made
// during the sync that ends the share, and later edits; an open question about a record of the
// workspace closes with the share; and an edit made offline in a workspace its owner deleted is
// told as that, the device keeping nothing of it.
import type { Page } from 'playwright-core';
import { beforeAll, describe, expect, it } from 'vitest';
import { createVerifiedAccount, type TestAccount } from './support/account';
import { launchBrowser, type LaunchedBrowser } from './support/browser';
import { localRows } from './support/localDb';
import { dropTaskOnDay } from './support/monthGrid';
import { pageDays } from './support/pageDays';
import { desktopSize } from './support/screenshots';
import { serverForFile } from './support/serverForFile';
import { pushRecords, pushTodaysTask, storedRecord } from './support/serverRecords';
import { deleteWorkspace, endShare, sharedWorkspace, shareWith } from './support/sharedWorkspace';
import { loadSignedIn } from './support/signedIn';
import { testNote } from '../core/testing/records';

const browsers: LaunchedBrowser[] = [];
// An hour between the pages' own syncs: a page syncs when a test says so.
const server = serverForFile({ browsers, extraArgs: ['--sync-interval', '3600'] });
let owner: TestAccount;
let member: TestAccount;

beforeAll(async () => {
  owner = await createVerifiedAccount(server);
  member = await createVerifiedAccount(server);
});

async function openMember(path = '/', storage: Record<string, string> = {}): Promise<Page> {
  const b = await launchBrowser({ viewport: desktopSize });
  browsers.push(b);
  // A busy machine serves the first bundle slowly; waits are for states, never for time.
  b.page.setDefaultTimeout(60_000);
  await loadSignedIn(b.page, server, member, path, { storage });
  return b.page;
}

/** The page syncs at once, as it does when the connection comes back. */
const syncNow = (page: Page) => page.evaluate(() => window.dispatchEvent(new Event('online')));

/** Waits for `read` to give `want`, asking the page for a sync at each look. */
async function afterSyncs<T>(page: Page, read: () => Promise<T>, want: T): Promise<void> {
  await expect
    .poll(
      async () => {
        await syncNow(page);
        return read();
      },
      { timeout: 60_000 },
    )
    .toEqual(want);
}

/**
 * A day of this month of the test's own (each test files its tasks on another day, so a day cell
 * never holds more than it shows), and the day before it.
 */
async function daysOf(page: Page, n: number): Promise<{ day: string; before: string }> {
  const { today } = await pageDays(page);
  const month = today.slice(0, 8);
  return { day: `${month}${String(n).padStart(2, '0')}`, before: `${month}${String(n - 1).padStart(2, '0')}` };
}

const dayCell = (page: Page, day: string) => page.locator(`[data-calendar-grid] [role="gridcell"][data-date="${day}"]`);
const shownIn = (page: Page, day: string, text: string) => dayCell(page, day).getByText(text).count();

/** What the page's local database holds of the record: its row and its queue row. */
async function heldHere(page: Page, table: string, entity: string, id: string): Promise<{ stored: number; queued: number }> {
  const [rows, pending] = await Promise.all([localRows(page, table), localRows(page, 'pending')]);
  return { stored: rows.filter((row) => row.id === id).length, queued: pending.filter((row) => row.key === `${entity}:${id}`).length };
}

/** Owner's tasks of `day` in the workspace, once the member's page shows them all. */
async function sharedTasksShown(page: Page, workspace: string, day: string, contents: string[]): Promise<string[]> {
  const ids = contents.map(() => crypto.randomUUID());
  for (const [i, content] of contents.entries()) await pushTodaysTask(server, owner, { id: ids[i], date: day, content, sub_account_id: workspace });
  for (const content of contents) await afterSyncs(page, () => shownIn(page, day, content), 1);
  return ids;
}

/** The member edits the task's text in the day panel. */
async function editTask(page: Page, day: string, id: string, text: string): Promise<void> {
  await dayCell(page, day).click();
  const panel = page.getByRole('dialog', { name: `${day} 的任务` });
  const row = panel.locator(`[data-task-row="${id}"]`);
  await row.getByRole('button', { name: '修改任务' }).click();
  const field = row.getByRole('textbox', { name: '修改任务内容' });
  await field.fill(text);
  await field.press('Enter');
  await row.locator('[data-task-editor]').waitFor({ state: 'detached' });
  await page.keyboard.press('Escape');
  await panel.waitFor({ state: 'detached' });
}

describe('a share that ends and comes back', { timeout: 300_000 }, () => {
  // The device kept "ended" in memory until the list refresh after the pull: the pull that carried
  // the workspace again was refused, its cursor saved past it; 0 of 3 tasks came back, ever.
  it('given again and accepted on another device, brings its tasks back at the next pull, and after a reload', async () => {
    const family = await sharedWorkspace(server, owner, member, '家庭');
    const page = await openMember();
    const { day: today } = await daysOf(page, 3);
    const contents = ['买菜', '接孩子', '家长会'];
    const ids = await sharedTasksShown(page, family, today, contents);

    await endShare(server, owner, family);
    await afterSyncs(page, async () => (await localRows(page, 'tasks')).filter((row) => ids.includes(row.id as string)).length, 0);
    for (const content of contents) expect(await shownIn(page, today, content)).toBe(0);

    // Invited again, and accepted on the member's other device.
    await shareWith(server, owner, member, family);
    for (const content of contents) await afterSyncs(page, () => shownIn(page, today, content), 1);
    expect((await localRows(page, 'tasks')).filter((row) => ids.includes(row.id as string))).toHaveLength(3);

    await page.reload();
    await page.locator('[data-calendar-grid]:not([data-skeleton])').waitFor();
    for (const content of contents) await afterSyncs(page, () => shownIn(page, today, content), 1);
  });

  // The ended marks lived in one tab's memory: a tab opened before the purge stored the dragged
  // task again, queued it, and it stayed on the device for good.
  it('a tab opened before another tab purged cannot write a task of it back', async () => {
    const friends = await sharedWorkspace(server, owner, member, '亲友');
    const tabA = await openMember();
    const { day: today, before: target } = await daysOf(tabA, 7);
    const [id] = await sharedTasksShown(tabA, friends, today, ['周末聚会']);
    const tabB = await tabA.context().newPage();
    tabB.setDefaultTimeout(60_000);
    await tabB.goto(`${server.origin}/`);
    await afterSyncs(tabB, () => shownIn(tabB, today, '周末聚会'), 1);
    // From here on tab B hears nothing from the server (its pushes announced, its pulls): it last
    // synced before the share ended.
    await tabB.route('**/api/v1/**', (route) => route.abort());

    await endShare(server, owner, friends);
    await afterSyncs(tabA, async () => (await heldHere(tabA, 'tasks', 'task', id)).stored, 0);

    // Tab B drops the task on another day.
    await dropTaskOnDay(tabB, target, id);
    // The drop is written (and queued), or refused (and the task leaves the screen).
    const settled = async () =>
      (await heldHere(tabB, 'tasks', 'task', id)).queued > 0 || (await shownIn(tabB, today, '周末聚会')) + (await shownIn(tabB, target, '周末聚会')) === 0;
    await expect.poll(settled, { timeout: 30_000 }).toBe(true);
    expect(await heldHere(tabB, 'tasks', 'task', id)).toEqual({ stored: 0, queued: 0 });
    await tabB.close();

    await tabA.reload();
    await tabA.locator('[data-calendar-grid]:not([data-skeleton])').waitFor();
    await syncNow(tabA);
    expect(await heldHere(tabA, 'tasks', 'task', id)).toEqual({ stored: 0, queued: 0 });
    expect(await tabA.locator('[data-calendar-grid]').getByText('周末聚会').count()).toBe(0);
  });

  // The purge took every queue row filed under the workspace, the member's own note's too: the
  // edit made during that sync was lost, and later edits were refused as the share's.
  it("keeps the member's own note filed under it: an edit made during the sync that ends the share, and later ones", async () => {
    const club = await sharedWorkspace(server, owner, member, '读书会');
    const noteId = crypto.randomUUID();
    const now = Date.now();
    await pushRecords(server, member, { notes: [testNote(noteId, { user_id: member.userId, title: '书单', content: '三本', sub_account_id: club, created_at: now, updated_at: now })] });
    const page = await openMember('/', { 'calendar.displaySettings': JSON.stringify({ showNotes: true }) });
    const [taskId] = await sharedTasksShown(page, club, (await daysOf(page, 11)).day, ['读书会聚会']);
    await page.evaluate(() => {
      history.pushState(null, '', '/notes');
      window.dispatchEvent(new PopStateEvent('popstate'));
    });
    const entry = page.locator('[data-notes-list] [data-note-entry]').filter({ hasText: '书单' });
    await entry.click();
    const title = page.getByRole('textbox', { name: '笔记标题' });

    // The sync that hears of the ended share waits at the share list until the note is edited;
    // the pushes after it wait until the purge is over.
    let askedShares!: () => void;
    const sharesAsked = new Promise<void>((resolve) => (askedShares = resolve));
    let releaseShares!: () => void;
    const sharesHeld = new Promise<void>((resolve) => (releaseShares = resolve));
    let releasePushes!: () => void;
    const pushesHeld = new Promise<void>((resolve) => (releasePushes = resolve));
    await page.route('**/api/v1/shares', async (route) => {
      askedShares();
      await sharesHeld;
      await route.continue();
    }, { times: 1 });
    await page.route('**/api/v1/sync/push', async (route) => {
      await pushesHeld;
      await route.continue();
    });
    await endShare(server, owner, club);
    await syncNow(page);
    await sharesAsked;
    await title.fill('书单（十月）');
    await expect.poll(async () => (await localRows(page, 'pending')).some((row) => row.key === `note:${noteId}`), { timeout: 30_000 }).toBe(true);
    releaseShares();
    await expect.poll(async () => (await heldHere(page, 'tasks', 'task', taskId)).stored, { timeout: 60_000 }).toBe(0);
    releasePushes();
    await page.unroute('**/api/v1/sync/push');

    const serverTitle = async () => (await storedRecord(server, member.accessToken, 'notes', noteId)).title;
    await afterSyncs(page, serverTitle, '书单（十月）');
    await title.fill('书单（十一月）');
    await afterSyncs(page, serverTitle, '书单（十一月）');
    expect(await page.locator('[data-notes-list] [data-note-entry]').filter({ hasText: '书单（十一月）' }).count()).toBe(1);
    expect(await heldHere(page, 'notes', 'note', noteId)).toEqual({ stored: 1, queued: 0 });
  });

  // The question stayed open after the purge, and answering it was refused.
  it('closes an open question about one of its tasks', async () => {
    const team = await sharedWorkspace(server, owner, member, '球队');
    const page = await openMember();
    const { day } = await daysOf(page, 15);
    const [id] = await sharedTasksShown(page, team, day, ['训练场地']);

    await page.context().setOffline(true);
    await editTask(page, day, id, '训练场地（东）');
    const held = await storedRecord(server, owner.accessToken, 'tasks', id);
    await pushRecords(server, owner, { tasks: [{ ...held, content: '训练场地（西）', updated_at: Date.now() }] });
    await page.context().setOffline(false);
    const question = page.getByRole('dialog', { name: '同步冲突（1）' });
    await expect
      .poll(
        async () => {
          await syncNow(page);
          return question.count();
        },
        { timeout: 60_000 },
      )
      .toBe(1);

    await endShare(server, owner, team);
    await afterSyncs(page, () => question.count(), 0);
    expect(await heldHere(page, 'tasks', 'task', id)).toEqual({ stored: 0, queued: 0 });
  });

  // The refusal was told as an id clash ("编号已被另一个账户的记录使用"), and said the device kept
  // the task, which its purge had taken away with the edit.
  it('deleted by its owner while an edit waits offline: the refusal says so, and the device keeps nothing of it', async () => {
    const trip = await sharedWorkspace(server, owner, member, '旅行');
    const page = await openMember();
    const { day } = await daysOf(page, 19);
    const [id] = await sharedTasksShown(page, trip, day, ['订酒店']);

    await page.context().setOffline(true);
    await editTask(page, day, id, '订酒店（两晚）');
    await deleteWorkspace(server, owner, trip);
    await page.context().setOffline(false);

    const banner = page.locator('[data-sync-banner]');
    await expect
      .poll(
        async () => {
          await syncNow(page);
          return (await banner.count()) > 0 ? banner.textContent() : null;
        },
        { timeout: 60_000 },
      )
      .toContain('任务「订酒店（两晚）」所在的工作空间已被删除');
    expect(await banner.textContent()).not.toContain('编号');
    await afterSyncs(page, () => heldHere(page, 'tasks', 'task', id), { stored: 0, queued: 0 });
    expect(await banner.textContent()).toContain('将随该工作空间从本设备移除');
  });
});
