// A record the server will not store (a note too long for it), pushed by a device against the
// real server: its queue row goes like any other, the note stays on the device, and the user is
// told once, in the sync banner, which note could not be synced and why.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { MergeRecord } from '../core/sync/merge';
import { testNote } from '../core/testing/records';
import { apiCall, createVerifiedAccount, type TestAccount } from './support/account';
import { openDevice, type Device } from './support/devices';
import { desktopSize, shootSizesAndSchemes } from './support/screenshots';
import { startServer, type RunningServer } from './support/server';
import { closeAll, openSignedIn } from './support/signedIn';

let server: RunningServer;
let account: TestAccount;
let device: Device;

describe('a record the server leaves out of its push reply', () => {
  beforeAll(async () => {
    // A short sync period brings the page's next sync soon after the import.
    server = await startServer({ extraArgs: ['--sync-interval', '5'] });
    account = await createVerifiedAccount(server);
    device = await openDevice(() => server, account);
  });

  afterAll(async () => {
    device?.close();
    await closeAll();
    await server?.stop();
  });

  it('is named once in the sync banner, stays on the device and leaves the queue; the rest syncs', async () => {
    const notes = () => device.m.notes.useNoteStore.getState();
    const banner = () => device.m.engine.useSyncStore.getState().syncReason;
    await notes().create({ title: '会议纪要', content: '字'.repeat(100_000) });
    await notes().create({ title: '购物清单', content: '牛奶' });
    await device.sync();

    expect(banner()).toBe('笔记「会议纪要」内容过长（超过 256 KB），未能同步，仅保存在本设备');
    expect(await device.m.repository.getRepository().pendingRows()).toEqual([]);
    expect(notes().notes.map((n) => n.title).sort()).toEqual(['会议纪要', '购物清单']);
    const res = await apiCall(server, 'POST', '/sync/pull', { since: 0 }, account.accessToken);
    expect((res.body.data.notes as MergeRecord[]).map((n) => n.title)).toEqual(['购物清单']);

    // Nothing is sent again, so nothing is told again.
    device.m.engine.useSyncStore.setState({ syncReason: null });
    await device.sync();
    expect(banner()).toBeNull();
  });

  it('shows its notice in the calendar after a backup with a note too long is imported', async () => {
    // The note editor cuts a content at 10,000 characters; a backup can hold a longer one.
    const backup = JSON.stringify({ notes: [testNote(crypto.randomUUID(), { title: '年度总结', content: '字'.repeat(100_000) })] });
    const page = await openSignedIn(server, account, desktopSize);
    page.setDefaultTimeout(60_000);
    await page.getByRole('button', { name: '账户菜单', exact: true }).click();
    await page.getByRole('menu', { name: '账户' }).getByRole('button', { name: '设置' }).click();
    await page.getByRole('group', { name: '设置' }).getByRole('button', { name: '数据导入' }).click();
    const dialog = page.getByRole('dialog', { name: '数据导入' });
    await dialog.locator('input[type="file"]').setInputFiles({ name: 'backup.json', mimeType: 'application/json', buffer: Buffer.from(backup) });
    await dialog.getByRole('button', { name: '导入 1 条' }).click();
    await page.getByRole('alertdialog').getByRole('button', { name: '确认导入' }).click();
    await dialog.getByText('导入完成：成功 1 条', { exact: true }).waitFor();
    await dialog.getByRole('button', { name: '关闭' }).first().click();
    await dialog.waitFor({ state: 'detached' });
    await page.mouse.click(5, desktopSize.height - 5);
    await page.getByRole('menu', { name: '账户' }).waitFor({ state: 'detached' });

    const notice = page.locator('[data-sync-banner]', { hasText: '笔记「年度总结」内容过长（超过 256 KB），未能同步，仅保存在本设备' });
    await notice.waitFor();
    await shootSizesAndSchemes(page, 'sync-left-out');
  });
});
