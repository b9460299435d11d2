// Workspaces, record history and import as two new users meet them in Chromium against the real
// sync server. A shares a workspace with B, B accepts, a task of it reaches B and goes from B's
// device when A revokes; A's history brings back a deleted task (also on A's second browser) and
// a server version survives a reload; an exported backup imported back writes nothing, and a
// 2,000-row CSV with a bad date and a stray quote imports its good rows with progress, the two
// unticked bad rows counted as no failures. Screenshots of the switcher, the share, history and import dialogs at
// a desktop and a phone size, light and dark, go to test-results/.
import type { Page } from 'playwright-core';
import { beforeAll, describe, expect, it } from 'vitest';
import { apiCall, createVerifiedAccount, type TestAccount } from './support/account';
import { chooseImportFile, exportBackup } from './support/importDialog';
import { csvGoodRows, isImportedTask, tickTickCsv } from './support/importFiles';
import { localRows } from './support/localDb';
import { desktopSize, shootSizesAndSchemes } from './support/screenshots';
import { serverForFile } from './support/serverForFile';
import { openSettingsEntry } from './support/settingsMenu';
import { pushTodaysTask } from './support/serverRecords';
import { closeAll, openSignedIn } from './support/signedIn';

const server = serverForFile({ beforeStop: closeAll });
let userA: TestAccount;
let userB: TestAccount;
let pageA: Page;
let pageB: Page;

const taskLine = (page: Page, content: string) =>
  page.locator('[data-calendar-grid]:not([data-skeleton]) [data-task-summary]').filter({ hasText: content });
const switcher = (page: Page) => page.locator('[data-workspace-switcher] > button');
const menu = (page: Page) => page.locator('[data-workspace-menu]');
const row = (page: Page, name: string) => page.locator(`[data-workspace-row="${name}"]`);
const alert = (page: Page) => page.getByRole('alertdialog');

async function reloadUntilShown(page: Page, content: string): Promise<void> {
  await page.reload();
  await taskLine(page, content).first().waitFor();
}

async function openSwitcher(page: Page): Promise<void> {
  if (!(await menu(page).isVisible())) await switcher(page).click();
  await menu(page).waitFor();
}

async function closeSwitcher(page: Page): Promise<void> {
  await switcher(page).click();
  await menu(page).waitFor({ state: 'detached' });
}

async function closeSettings(page: Page, title: string): Promise<void> {
  await page.getByRole('dialog', { name: title }).getByRole('button', { name: '关闭' }).first().click();
  await page.getByRole('dialog', { name: title }).waitFor({ state: 'detached' });
  await page.mouse.click(5, desktopSize.height - 5);
  await page.getByRole('menu', { name: '账户' }).waitFor({ state: 'detached' });
}

/** Resolves once the page's outgoing queue is empty (everything pushed). */
async function drained(page: Page): Promise<void> {
  await expect.poll(async () => (await localRows(page, 'pending')).length, { timeout: 300_000, interval: 500 }).toBe(0);
}

beforeAll(async () => {
  userA = await createVerifiedAccount(server);
  userB = await createVerifiedAccount(server);
  pageA = await openSignedIn(server, userA, desktopSize);
  pageB = await openSignedIn(server, userB, desktopSize);
  await switcher(pageA).waitFor();
  await switcher(pageB).waitFor();
});

describe('workspaces, history and import', () => {
  it('A shares "工作" with B; B sees its task until A revokes; deleting it keeps the task', async () => {
    await openSwitcher(pageA);
    await menu(pageA).getByRole('button', { name: '管理子空间' }).click();
    await pageA.getByPlaceholder('新工作空间名（如：工作）').fill('工作');
    await menu(pageA).getByRole('button', { name: '新建' }).click();
    await row(pageA, '工作').waitFor();
    await shootSizesAndSchemes(pageA, 'workspace-switcher');

    await row(pageA, '工作').getByRole('button', { name: '共享管理' }).click();
    const share = pageA.getByRole('dialog', { name: '共享 · 工作' });
    await share.getByLabel('邀请邮箱').fill(userB.email);
    await share.getByRole('button', { name: '邀请' }).click();
    await share.getByText('邀请已发出，等待对方接受。').waitFor();
    await share.getByText('待接受').waitFor();
    await share.getByText('成员（1/5）').waitFor();
    await shootSizesAndSchemes(pageA, 'workspace-share');
    await share.getByRole('button', { name: '关闭' }).click();
    await closeSwitcher(pageA);

    // B learns of invitations at start.
    await pageB.reload();
    await openSwitcher(pageB);
    await menu(pageB).getByText('待处理邀请（1）').waitFor();
    await menu(pageB).getByRole('button', { name: '接受' }).click();
    await row(pageB, '工作').getByText('共享').waitFor();
    await closeSwitcher(pageB);

    const listed = await apiCall(server, 'GET', '/sub-accounts', undefined, userA.accessToken);
    const workId = (listed.body.data.sub_accounts as Array<{ id: string; name: string }>).find((w) => w.name === '工作')!.id;
    await pushTodaysTask(server, userA, { content: '共享的周会', sub_account_id: workId });
    await reloadUntilShown(pageB, '共享的周会');

    await reloadUntilShown(pageA, '共享的周会');
    await openSwitcher(pageA);
    await menu(pageA).getByRole('button', { name: '管理子空间' }).click();
    await row(pageA, '工作').getByRole('button', { name: '共享管理' }).click();
    await share.getByText('已接受').waitFor();
    await share.getByRole('button', { name: '撤销共享' }).click();
    await alert(pageA).getByRole('button', { name: '撤销' }).click();
    await share.getByText('成员（0/5）').waitFor();
    await share.getByRole('button', { name: '关闭' }).click();

    // B's next start finds the share gone and clears its records from the grid and the database.
    await pageB.reload();
    await switcher(pageB).waitFor();
    await expect.poll(async () => (await localRows(pageB, 'tasks')).filter((t) => t.sub_account_id === workId).length, { timeout: 60_000 }).toBe(0);
    await taskLine(pageB, '共享的周会').waitFor({ state: 'detached' });

    // Deleting the workspace leaves its task under "工作空间".
    await row(pageA, '工作').getByRole('button', { name: '删除子工作空间' }).click();
    await alert(pageA).getByRole('button', { name: '删除' }).click();
    await row(pageA, '工作').waitFor({ state: 'detached' });
    await closeSwitcher(pageA);
    await expect.poll(() => switcher(pageA).textContent()).toContain('工作空间');
    await taskLine(pageA, '共享的周会').waitFor();
  });

  it('history: a deleted task comes back from this device, also on a second browser; a server version survives a reload', async () => {
    const id = crypto.randomUUID();
    const created = Date.now();
    await pushTodaysTask(server, userA, { id, content: '历史一', created_at: created, updated_at: created + 1 });
    await reloadUntilShown(pageA, '历史一');
    await pushTodaysTask(server, userA, { id, content: '历史二', created_at: created, updated_at: created + 2 });
    await reloadUntilShown(pageA, '历史二');
    await pushTodaysTask(server, userA, { id, content: '历史二', created_at: created, updated_at: created + 3, deleted_at: created + 3 });
    await pageA.reload();
    await switcher(pageA).waitFor();
    await expect.poll(async () => (await localRows(pageA, 'tasks')).find((t) => t.id === id)?.deleted_at ?? null, { timeout: 60_000 }).not.toBeNull();

    await openSettingsEntry(pageA, '历史记录');
    const history = pageA.getByRole('dialog', { name: '历史记录' });
    const first = history.locator('[data-history-entry]').first();
    await first.getByText('已删除').waitFor();
    await expect.poll(() => first.textContent()).toContain('历史二');
    await shootSizesAndSchemes(pageA, 'history-dialog');
    await first.getByRole('button', { name: '恢复' }).click();
    await first.getByRole('button', { name: '确认恢复' }).click();
    await taskLine(pageA, '历史二').waitFor();
    await drained(pageA);

    const second = await openSignedIn(server, userA, desktopSize);
    await taskLine(second, '历史二').waitFor();

    await history.getByRole('tab', { name: '云端历史' }).click();
    const older = history.locator('[data-history-entry]').filter({ hasText: '历史一' }).first();
    await older.getByRole('button', { name: '恢复' }).click();
    await older.getByRole('button', { name: '确认恢复' }).click();
    await taskLine(pageA, '历史一').waitFor();
    await closeSettings(pageA, '历史记录');
    await reloadUntilShown(pageA, '历史一');
    await reloadUntilShown(second, '历史一');
  });

  it('an exported backup imported back writes nothing; a 2,000-row CSV imports its good rows with progress, its unticked bad rows no failures', async () => {
    const backupText = await exportBackup(pageA);
    const backupTasks = (JSON.parse(backupText) as { tasks: unknown[] }).tasks.length;
    expect(backupTasks).toBeGreaterThan(0);

    const pendingBefore = (await localRows(pageA, 'pending')).length;
    const dialog = await chooseImportFile(pageA, 'backup.json', backupText);
    const input = dialog.locator('input[type="file"]');
    await dialog.getByText(`共 ${backupTasks} 条 · 已选 0 条 · 已存在跳过 ${backupTasks} 条`).waitFor();
    expect(await dialog.getByRole('button', { name: '导入 0 条' }).isDisabled()).toBe(true);
    expect((await localRows(pageA, 'pending')).length).toBe(pendingBefore);

    await input.setInputFiles({ name: 'ticktick.csv', mimeType: 'text/csv', buffer: Buffer.from(tickTickCsv()) });
    await dialog.getByText('共 2000 条 · 已选 1998 条 · 异常 2 条').waitFor();
    await shootSizesAndSchemes(pageA, 'import-dialog');

    await dialog.getByRole('button', { name: '导入 1998 条' }).click();
    // Every text the busy button shows, as the page draws it.
    await pageA.evaluate(() => {
      const seen: string[] = [];
      (window as unknown as { progressSeen: string[] }).progressSeen = seen;
      new MutationObserver(() => {
        const text = document.querySelector('[role="alertdialog"] button:disabled:last-child')?.textContent ?? '';
        if (text.startsWith('处理中') && seen[seen.length - 1] !== text) seen.push(text);
      }).observe(document.body, { subtree: true, childList: true, characterData: true });
    });
    await alert(pageA).getByRole('button', { name: '确认导入' }).click();
    // A database transaction per 100 rows; a busy machine still takes a while.
    // The two bad rows were never ticked: they are no failures.
    await dialog.getByText(`导入完成：成功 ${csvGoodRows} 条`, { exact: true }).waitFor({ timeout: 600_000 });
    const progress = await pageA.evaluate(() => (window as unknown as { progressSeen: string[] }).progressSeen);
    const counts = progress.map((t) => Number(/(\d+)\/1998/.exec(t)?.[1] ?? -1)).filter((n) => n >= 0);
    // The count climbs while the run lasts (its last value may be drawn together with the result).
    expect(counts.length).toBeGreaterThan(3);
    expect([...counts].sort((a, b) => a - b)).toEqual(counts);
    expect(counts[counts.length - 1]).toBeLessThanOrEqual(1998);
    expect(await dialog.getByRole('list', { name: '导入问题' }).count()).toBe(0);
    expect(await dialog.getByRole('button', { name: '导出错误报告' }).count()).toBe(0);
    await shootSizesAndSchemes(pageA, 'import-result');

    await drained(pageA);
    const second = await openSignedIn(server, userA, desktopSize);
    await switcher(second).waitFor();
    await expect
      .poll(async () => (await localRows(second, 'tasks')).filter(isImportedTask).length, { timeout: 300_000, interval: 1000 })
      .toBe(csvGoodRows);
  }, 1_500_000);
});
