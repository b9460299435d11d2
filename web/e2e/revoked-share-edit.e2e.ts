// A member types in the day panel's editor on a task of a shared workspace while its owner
// revokes the share, in Chromium against the real sync server: once the page hears of it, the
// open row says the workspace is no longer shared with the member, Enter asks nothing, and
// nothing of the task stays on the device, after a reload too. A countdown day's editor saved
// after the same leaves nothing either. Screenshots of the row, at both sizes, light and dark,
// go to test-results/.
import type { Page } from 'playwright-core';
import { beforeAll, describe, expect, it } from 'vitest';
import { testAnniversary } from '../core/testing/records';
import { createVerifiedAccount, type TestAccount } from './support/account';
import { launchBrowser, type LaunchedBrowser } from './support/browser';
import { localRows } from './support/localDb';
import { pageDays } from './support/pageDays';
import { desktopSize, phoneSize, shootOpened } from './support/screenshots';
import { serverForFile } from './support/serverForFile';
import { pushRecords, pushTodaysTask } from './support/serverRecords';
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

const revokeShare = (workspace: string) => endShare(server, owner, workspace);

async function openMember(path: string): Promise<Page> {
  const b = await launchBrowser({ viewport: desktopSize });
  browsers.push(b);
  // A busy machine serves the first bundle slowly; waits are for states, never for time.
  b.page.setDefaultTimeout(60_000);
  await loadSignedIn(b.page, server, member, path);
  return b.page;
}

/** The page syncs at once, as it does when the connection comes back. */
const syncNow = (page: Page) => page.evaluate(() => window.dispatchEvent(new Event('online')));

/** A pull of the page's has been answered since the call. */
async function pulledAfterReload(page: Page): Promise<void> {
  const pulled = page.waitForResponse((reply) => new URL(reply.url()).pathname.endsWith('/sync/pull'));
  await page.reload();
  await pulled;
}

/** What the page's local database holds of the record: its row and its queue row. */
async function heldHere(page: Page, table: string, key: string): Promise<{ stored: number; queued: number }> {
  return {
    stored: (await localRows(page, table)).filter((row) => `${row.id}` === key.split(':')[1]).length,
    queued: (await localRows(page, 'pending')).filter((row) => row.key === key).length,
  };
}

describe('a share revoked while its task is edited', { timeout: 180_000 }, () => {
  it('the row says the workspace is no longer shared; Enter asks nothing and leaves nothing of the task', async () => {
    const family = await sharedWorkspace(server, owner, member, '家庭');
    const page = await openMember('/');
    const { today } = await pageDays(page);
    const id = crypto.randomUUID();
    await pushTodaysTask(server, owner, { id, date: today, content: '家庭聚餐', sub_account_id: family });
    const cell = page.locator(`[data-calendar-grid] [data-date="${today}"]`);
    await expect
      .poll(
        async () => {
          await syncNow(page);
          return cell.getByText('家庭聚餐').count();
        },
        { timeout: 60_000 },
      )
      .toBeGreaterThan(0);

    await cell.click();
    const panel = page.getByRole('dialog', { name: `${today} 的任务` });
    const row = panel.locator(`[data-task-row="${id}"]`);
    await row.getByRole('button', { name: '修改任务' }).click();
    const field = row.getByRole('textbox', { name: '修改任务内容' });
    await field.focus();
    await field.press('End');
    await page.keyboard.type('改到周日');

    await revokeShare(family);
    await syncNow(page);
    const note = row.locator('[data-left-list="unshared"]');
    await note.waitFor();
    expect(await note.textContent()).toBe('此项所在的工作空间已不再共享给你，已从本设备移除，这里的修改不会保存');
    expect(await field.inputValue()).toBe('家庭聚餐改到周日');
    await shootOpened(page, 'revoked-share-row', note);
    await page.setViewportSize(phoneSize);
    expect(await note.isVisible()).toBe(true);
    await page.setViewportSize(desktopSize);

    await field.press('Enter');
    await row.locator('[data-task-editor]').waitFor({ state: 'detached' });
    await row.waitFor({ state: 'detached' });
    expect(await page.getByRole('dialog', { name: /同步冲突/ }).count()).toBe(0);
    const nothing = { stored: 0, queued: 0 };
    expect(await heldHere(page, 'tasks', `task:${id}`)).toEqual(nothing);

    // What the device held would show after a reload and its first pull.
    await pulledAfterReload(page);
    await cell.click();
    await page.getByRole('dialog', { name: `${today} 的任务` }).waitFor();
    expect(await page.locator(`[data-task-row="${id}"]`).count()).toBe(0);
    expect(await heldHere(page, 'tasks', `task:${id}`)).toEqual(nothing);
  });

  it('a countdown day saved from its editor after the share ended leaves nothing of it', async () => {
    const friends = await sharedWorkspace(server, owner, member, '亲友');
    const page = await openMember('/anniversaries');
    const id = crypto.randomUUID();
    const now = Date.now();
    const day = { user_id: owner.userId, title: '外婆生日', target_date: '2027-03-08', sub_account_id: friends, created_at: now, updated_at: now };
    await pushRecords(server, owner, { anniversaries: [testAnniversary(id, day)] });
    const row = page.locator(`[data-countdown-row="${id}"], [data-countdown-card="${id}"]`);
    await expect
      .poll(
        async () => {
          await syncNow(page);
          return row.count();
        },
        { timeout: 60_000 },
      )
      .toBeGreaterThan(0);
    await row.getByRole('button', { name: '编辑', exact: true }).click();
    const editor = page.getByRole('dialog', { name: '编辑倒数日' });
    await editor.getByRole('textbox', { name: '倒数日名称' }).fill('外婆八十大寿');

    await revokeShare(friends);
    await syncNow(page);
    await row.waitFor({ state: 'detached' });
    await editor.getByRole('button', { name: '保存', exact: true }).click();
    await editor.waitFor({ state: 'detached' });
    expect(await page.getByRole('dialog', { name: /同步冲突/ }).count()).toBe(0);
    expect(await heldHere(page, 'anniversaries', `anniversary:${id}`)).toEqual({ stored: 0, queued: 0 });

    await pulledAfterReload(page);
    expect(await row.count()).toBe(0);
    expect(await heldHere(page, 'anniversaries', `anniversary:${id}`)).toEqual({ stored: 0, queued: 0 });
  });
});
