// A member types in the day panel's editor on a task of a shared workspace while its owner
// revokes the share, in Chromium against the real sync server: once the page hears of it, the
// open row says the workspace is no longer shared with the member, Enter asks nothing, and
// nothing of the task stays on the device, after a reload too. Screenshots of the row, at both
// sizes, light and dark, go to test-results/.
import { beforeAll, describe, expect, it } from 'vitest';
import { apiCall, createVerifiedAccount, type TestAccount } from './support/account';
import { launchBrowser, type LaunchedBrowser } from './support/browser';
import { localRows } from './support/localDb';
import { pageDays } from './support/pageDays';
import { desktopSize, phoneSize, shootOpened } from './support/screenshots';
import { serverForFile } from './support/serverForFile';
import { pushTodaysTask } from './support/serverRecords';
import { sharedWorkspace } from './support/sharedWorkspace';
import { loadSignedIn } from './support/signedIn';

const browsers: LaunchedBrowser[] = [];
const server = serverForFile({ browsers });
let owner: TestAccount;
let member: TestAccount;
let family: string;

beforeAll(async () => {
  owner = await createVerifiedAccount(server);
  member = await createVerifiedAccount(server);
  family = await sharedWorkspace(server, owner, member, '家庭');
});

async function revokeShare(): Promise<void> {
  const shares = await apiCall(server, 'GET', '/shares', undefined, owner.accessToken);
  const share = (shares.body.data.owned as Array<{ id: string; workspace_id: string }>).find((s) => s.workspace_id === family)!;
  expect((await apiCall(server, 'DELETE', `/shares/${share.id}`, undefined, owner.accessToken)).status).toBe(200);
}

describe('a share revoked while its task is edited', { timeout: 180_000 }, () => {
  it('the row says the workspace is no longer shared; Enter asks nothing and leaves nothing of the task', async () => {
    const b = await launchBrowser({ viewport: desktopSize });
    browsers.push(b);
    const page = b.page;
    // A busy machine serves the first bundle slowly; waits are for states, never for time.
    page.setDefaultTimeout(60_000);
    await loadSignedIn(page, server, member, '/');
    const { today } = await pageDays(page);
    const id = crypto.randomUUID();
    await pushTodaysTask(server, owner, { id, date: today, content: '家庭聚餐', sub_account_id: family });
    const syncNow = () => page.evaluate(() => window.dispatchEvent(new Event('online')));
    const cell = page.locator(`[data-calendar-grid] [data-date="${today}"]`);
    await expect
      .poll(
        async () => {
          await syncNow();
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

    await revokeShare();
    await syncNow();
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
    const heldHere = async () => ({
      tasks: (await localRows(page, 'tasks')).filter((row) => row.id === id).length,
      queued: (await localRows(page, 'pending')).filter((row) => row.key === `task:${id}`).length,
    });
    expect(await heldHere()).toEqual({ tasks: 0, queued: 0 });

    await page.reload();
    await page.locator('[data-calendar-grid]').waitFor();
    // A sync after the reload: what the device held would have come back by now.
    await syncNow();
    await cell.click();
    await page.getByRole('dialog', { name: `${today} 的任务` }).waitFor();
    expect(await page.locator(`[data-task-row="${id}"]`).count()).toBe(0);
    expect(await heldHere()).toEqual({ tasks: 0, queued: 0 });
  });
});
