// A share that ends leaves nothing of its workspace on a member's device, in Chromium against the
// real sync server: the member's local history (设置 → 历史记录 → 本机快照), open while the owner
// ends the share, lists nothing of the workspace's task once the member's page hears of it, and
// the database holds no snapshot, row or queue row of it, after a reload too; and a drag of the
// task to another day made while the purge is under way (a write of another connection holds the
// countdown table until the task leaves the screen) stores nothing of it. Screenshots of the history dialog, at both sizes,
// light and dark, go to test-results/ended-share-history-*.
import type { Page } from 'playwright-core';
import { beforeAll, describe, expect, it } from 'vitest';
import { createVerifiedAccount, type TestAccount } from './support/account';
import { launchBrowser, type LaunchedBrowser } from './support/browser';
import { holdTable, localRows } from './support/localDb';
import { dropTaskOnDay } from './support/monthGrid';
import { pageDays } from './support/pageDays';
import { desktopSize, shootOpened } from './support/screenshots';
import { serverForFile } from './support/serverForFile';
import { pushTodaysTask } from './support/serverRecords';
import { openSettingsEntry } from './support/settingsMenu';
import { endShare, sharedWorkspace } from './support/sharedWorkspace';
import { loadSignedIn } from './support/signedIn';

const browsers: LaunchedBrowser[] = [];
const server = serverForFile({ browsers });
let owner: TestAccount;
let member: TestAccount;

beforeAll(async () => {
  owner = await createVerifiedAccount(server);
  member = await createVerifiedAccount(server);
});


async function openMember(): Promise<Page> {
  const b = await launchBrowser({ viewport: desktopSize });
  browsers.push(b);
  // A busy machine serves the first bundle slowly; waits are for states, never for time.
  b.page.setDefaultTimeout(60_000);
  await loadSignedIn(b.page, server, member, '/');
  return b.page;
}

/**
 * The page syncs at once, as it does when the connection comes back. A wait for what a sync brings
 * asks for one at each look: a list fetch of the page's that a loaded machine let time out is fetched
 * again at the next pull, sooner than the page's own timer would bring one.
 */
const syncNow = (page: Page) => page.evaluate(() => window.dispatchEvent(new Event('online')));

const dayCell = (page: Page, day: string) => page.locator(`[data-calendar-grid] [role="gridcell"][data-date="${day}"]`);

/** A task of the owner's, today, in the shared workspace, once the member's page shows it. */
async function sharedTaskShown(page: Page, workspace: string, content: string): Promise<string> {
  const { today } = await pageDays(page);
  const id = crypto.randomUUID();
  await pushTodaysTask(server, owner, { id, date: today, content, sub_account_id: workspace });
  await expect
    .poll(
      async () => {
        await syncNow(page);
        return dayCell(page, today).getByText(content).count();
      },
      { timeout: 60_000 },
    )
    .toBeGreaterThan(0);
  return id;
}

/** What the page's local database holds of the task: its row, queue row and snapshots. */
async function heldHere(page: Page, id: string): Promise<{ stored: number; queued: number; snapshots: number }> {
  const [tasks, pending, snapshots] = await Promise.all([localRows(page, 'tasks'), localRows(page, 'pending'), localRows(page, 'snapshots')]);
  return {
    stored: tasks.filter((row) => row.id === id).length,
    queued: pending.filter((row) => row.key === `task:${id}`).length,
    snapshots: snapshots.filter((row) => row.recordId === id).length,
  };
}
const nothing = { stored: 0, queued: 0, snapshots: 0 };

/** A reload, once its first pull is answered. */
async function reloadedAndPulled(page: Page): Promise<void> {
  const pulled = page.waitForResponse((reply) => new URL(reply.url()).pathname.endsWith('/sync/pull'));
  await page.reload();
  await pulled;
}

describe('a share that ended', { timeout: 240_000 }, () => {
  // The purge removed table rows, not snapshots: the local history still listed the task, and
  // 恢复 wrote it back for good.
  it('leaves nothing of its task in the local history, open or opened again, nor in the database after a reload', async () => {
    const family = await sharedWorkspace(server, owner, member, '家庭');
    const page = await openMember();
    const { today } = await pageDays(page);
    const id = await sharedTaskShown(page, family, '家庭聚餐');

    // An edit of the member's keeps the version it replaced in the local history.
    await dayCell(page, today).click();
    const panel = page.getByRole('dialog', { name: `${today} 的任务` });
    const row = panel.locator(`[data-task-row="${id}"]`);
    await row.getByRole('button', { name: '修改任务' }).click();
    const field = row.getByRole('textbox', { name: '修改任务内容' });
    await field.fill('家庭聚餐（周六）');
    await field.press('Enter');
    await row.locator('[data-task-editor]').waitFor({ state: 'detached' });
    await expect.poll(async () => (await heldHere(page, id)).snapshots).toBeGreaterThan(0);
    await page.keyboard.press('Escape');
    await panel.waitFor({ state: 'detached' });

    await openSettingsEntry(page, '历史记录');
    const history = page.getByRole('dialog', { name: '历史记录' });
    const entries = history.locator('[data-history-entry]').filter({ hasText: '家庭聚餐' });
    await entries.first().waitFor();

    await endShare(server, owner, family);
    await expect
      .poll(
        async () => {
          await syncNow(page);
          return (await heldHere(page, id)).stored;
        },
        { timeout: 60_000 },
      )
      .toBe(0);
    await expect.poll(() => entries.count(), { timeout: 30_000 }).toBe(0);
    expect(await heldHere(page, id)).toEqual(nothing);
    await history.getByText('还没有历史记录').waitFor();
    await shootOpened(page, 'ended-share-history', history);

    await reloadedAndPulled(page);
    await openSettingsEntry(page, '历史记录');
    await page.getByRole('dialog', { name: '历史记录' }).getByText('还没有历史记录').waitFor();
    expect(await heldHere(page, id)).toEqual(nothing);
    expect(await dayCell(page, today).getByText('家庭聚餐').count()).toBe(0);
  });

  // The purge deleted the rows, then awaited the countdown table, and only then dropped the
  // tasks from the store: a drag (a bulk 完成, a swipe, the postponing) in that gap stored the
  // task again, where no later purge would ever take it away.
  it('a drag of its task to another day while its purge is under way stores nothing of it', async () => {
    const friends = await sharedWorkspace(server, owner, member, '亲友');
    const page = await openMember();
    const { today } = await pageDays(page);
    const id = await sharedTaskShown(page, friends, '周末聚会');
    // Another day of the month on screen.
    const target = await page.evaluate((day) => {
      const [y, m, d] = day.split('-').map(Number);
      const other = new Date(y, m - 1, d === 1 ? 2 : d - 1);
      return `${other.getFullYear()}-${String(other.getMonth() + 1).padStart(2, '0')}-${String(other.getDate()).padStart(2, '0')}`;
    }, today);

    // The purge waits at the countdown table once it reaches it, until the task leaves the screen:
    // a purge that takes it off the screen first is under way from then on, and may go on.
    await holdTable(page, 'anniversaries');
    await page.evaluate(
      ({ day, text }) => {
        const cell = document.querySelector(`[data-calendar-grid] [role="gridcell"][data-date="${day}"]`)!;
        const release = (window as unknown as { releaseTable: () => void }).releaseTable;
        const watch = new MutationObserver(() => {
          if (cell.textContent?.includes(text)) return;
          watch.disconnect();
          release();
        });
        watch.observe(cell, { childList: true, subtree: true, characterData: true });
      },
      { day: today, text: '周末聚会' },
    );
    await endShare(server, owner, friends);
    // Under way: the task has left the screen or the table, whichever the purge takes first.
    await expect
      .poll(
        async () => {
          await syncNow(page);
          return (await dayCell(page, today).getByText('周末聚会').count()) === 0 || (await heldHere(page, id)).stored === 0;
        },
        { timeout: 60_000 },
      )
      .toBe(true);

    // The task dropped on another day, as a drag from its line ends there.
    await dropTaskOnDay(page, target, id);
    await page.evaluate(() => (window as unknown as { releaseTable: () => void }).releaseTable());

    // A task added after the drop is stored once everything handed over before it is.
    await dayCell(page, today).click();
    const panel = page.getByRole('dialog', { name: `${today} 的任务` });
    await panel.getByRole('textbox', { name: '新任务' }).fill('买牛奶');
    await panel.getByRole('textbox', { name: '新任务' }).press('Enter');
    await expect.poll(async () => (await localRows(page, 'tasks')).some((row) => row.content === '买牛奶'), { timeout: 60_000 }).toBe(true);
    expect(await heldHere(page, id)).toEqual(nothing);
    await page.keyboard.press('Escape');
    await panel.waitFor({ state: 'detached' });

    await reloadedAndPulled(page);
    await page.locator('[data-calendar-grid]:not([data-skeleton])').waitFor();
    expect(await page.locator('[data-calendar-grid]').getByText('周末聚会').count()).toBe(0);
    expect(await heldHere(page, id)).toEqual(nothing);
  });
});
