// A record the server will not store (a note too long for it), pushed by a device against the
// real server: its queue row goes like any other, the note stays on the device, and the user is
// told once, in the sync banner, which note could not be synced and why; the import's preview
// flags such a note with why and never writes it.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { MergeRecord } from '../core/sync/merge';
import { testNote, testTask } from '../core/testing/records';
import { apiCall, createVerifiedAccount, type TestAccount } from './support/account';
import { openDevice, type Device } from './support/devices';
import { chooseImportFile, previewRows } from './support/importDialog';
import { putLocalRows } from './support/localDb';
import { desktopSize, shootSizesAndSchemes } from './support/screenshots';
import { startServer, type RunningServer } from './support/server';
import { pushRecords } from './support/serverRecords';
import { sharedWorkspace } from './support/sharedWorkspace';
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

  it('counts every record one sync left out, of every kind and in every chunk of 500', async () => {
    const banner = () => device.m.engine.useSyncStore.getState().syncReason;
    device.m.engine.useSyncStore.setState({ syncReason: null });
    // A note too long, and 600 tasks (two chunks with the note) of which the first and the last
    // carry a stamp the server cannot hold.
    await device.m.notes.useNoteStore.getState().create({ title: '年终总结', content: '字'.repeat(100_000) });
    const tasks = Array.from({ length: 600 }, (_, i) => {
      const id = `chunk-${String(i).padStart(3, '0')}`;
      return { record: testTask(id, i === 0 || i === 599 ? { updated_at: 1.5 } : { updated_at: Date.now() }) as never };
    });
    await device.m.engine.useSyncStore.getState().enqueueMany('task', tasks);
    await device.sync();

    expect(banner()).toBe('任务「chunk-000」时间数据无效，未能同步，仅保存在本设备（另有 2 条记录同样未能同步）');
    expect(await device.m.repository.getRepository().pendingRows()).toEqual([]);
  });

  it('says a member\'s edit refused after the share ended goes with the shared workspace', async () => {
    const member = await createVerifiedAccount(server);
    const workspace = await sharedWorkspace(server, account, member);
    const id = crypto.randomUUID();
    const now = Date.now();
    await pushRecords(server, account, {
      tasks: [testTask(id, { user_id: account.userId, content: '家庭聚餐', date: '2026-12-12', sub_account_id: workspace, created_at: now, updated_at: now })],
    });
    const memberDevice = await openDevice(() => server, member);
    // The member's workspace list, of the modules just loaded for the member's device.
    const { useWorkspaceStore } = await import('../core/stores/workspaceStore');
    try {
      const tasks = () => memberDevice.m.tasks.useTaskStore.getState();
      await useWorkspaceStore.getState().refresh();
      await memberDevice.sync();
      await tasks().fetchMonth(new Date(2026, 11, 1));
      const shared = memberDevice.shownTask(id)!;
      expect(shared.sub_account_id).toBe(workspace);

      const owned = await apiCall(server, 'GET', '/shares', undefined, account.accessToken);
      const share = (owned.body.data.owned as Array<{ id: string; workspace_id: string }>).find((s) => s.workspace_id === workspace)!;
      expect((await apiCall(server, 'DELETE', `/shares/${share.id}`, undefined, account.accessToken)).status).toBe(200);

      await tasks().updateTask(shared, { content: '家庭聚餐改到周日' });
      await memberDevice.sync();
      expect(memberDevice.m.engine.useSyncStore.getState().syncReason).toBe(
        '任务「家庭聚餐改到周日」所在的共享工作空间已不再共享给你，未能同步，将随该工作空间从本设备移除',
      );
      // As said: the next refresh of the workspace list (at the latest the next start) takes it away.
      await useWorkspaceStore.getState().refresh();
      expect(memberDevice.shownTask(id)).toBeUndefined();
      expect(await memberDevice.m.repository.getRepository().storedRecord('task', id)).toBeUndefined();
    } finally {
      memberDevice.close();
    }
  });

  it('flags them in the import preview with why, and a page whose queue holds them shows the notice in the calendar', async () => {
    // The note editor cuts a content at 10,000 characters; a backup can hold longer ones.
    const tooLong = (id: string, title: string) =>
      testNote(`00000000-0000-4000-8000-00000000000${id}`, { user_id: account.userId, title, content: '字'.repeat(100_000) });
    const notes = [tooLong('1', '年度总结'), tooLong('2', '年度总结（附录）')];
    const page = await openSignedIn(server, account, desktopSize);
    page.setDefaultTimeout(60_000);
    const dialog = await chooseImportFile(page, 'backup.json', JSON.stringify({ notes }));
    // The preview knows the server's rule: nothing of them is ticked, each is flagged with why.
    await dialog.getByText('共 2 条 · 已选 0 条 · 异常 2 条', { exact: true }).waitFor();
    expect(await previewRows(dialog)).toEqual(notes.map((note) => ({ key: `note:${note.id}`, ticked: false, reason: '内容过长（超过 256 KB）' })));
    await shootSizesAndSchemes(page, 'import-refused-preview');
    await dialog.getByRole('button', { name: '关闭' }).first().click();
    await dialog.waitFor({ state: 'detached' });

    // Queued by an older build that took them, they are left out at the next sync, and named.
    await putLocalRows(page, 'notes', notes);
    await putLocalRows(page, 'pending', notes.map((record) => ({ key: `note:${record.id}`, entity: 'note', record, base: null })));
    await page.reload();
    const notice = page.locator('[data-sync-banner]', {
      hasText: '笔记「年度总结」内容过长（超过 256 KB），未能同步，仅保存在本设备（另有 1 条记录同样未能同步）',
    });
    await notice.waitFor();
    await shootSizesAndSchemes(page, 'sync-left-out');
  });
});
