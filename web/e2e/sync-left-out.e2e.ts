// A record the server will not store (a note too long for it), pushed by a device against the
// real server: its queue row goes like any other, the note stays on the device, and the user is
// told once, in the sync banner, which note could not be synced and why.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { MergeRecord } from '../core/sync/merge';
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
    server = await startServer();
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

  it('shows its notice in the calendar when a note written in the notes page is too long', async () => {
    const page = await openSignedIn(server, account, desktopSize, '/notes', {
      initScript: `localStorage.setItem('calendar.displaySettings', '${JSON.stringify({ showNotes: true })}')`,
    });
    page.setDefaultTimeout(60_000);
    await page.getByRole('button', { name: '新建笔记', exact: true }).filter({ visible: true }).first().click();
    await page.getByRole('textbox', { name: '笔记标题' }).fill('年度总结');
    await page.getByRole('textbox', { name: '笔记内容' }).fill('字'.repeat(100_000));
    await page.locator('[data-notes-list] [data-note-entry]', { hasText: '年度总结' }).waitFor();
    // Within the page, so the notice the next sync gives is still there when it comes.
    await page.getByRole('link', { name: '返回日历' }).click();
    const notice = page.locator('[data-sync-banner]', { hasText: '笔记「年度总结」内容过长' });
    await notice.waitFor();
    await shootSizesAndSchemes(page, 'sync-left-out');
  });
});
