// The import as a user who moves data between accounts and devices walks it, in Chromium against
// the real sync server: the timetable settings row counts only what the server took, and says so
// where it kept its own or the device is offline (the settings then go once it is back); a record
// the device already holds, under the file's id or the one an import gives it, is present, never a
// duplicate; a backup of long notes reaches the server and leaves the device's sync running (and a
// push the server keeps refusing, on a device of the page core, stops neither the rest nor the
// pull, and is told in the banner); a day no calendar holds is refused in the preview; a file of
// records that name no owner syncs for a second account too. Each result is shot at both sizes,
// light and dark, into test-results/.
import type { Page } from 'playwright-core';
import { describe, expect, it } from 'vitest';
import { derivedId } from '../core/platform/ids';
import { testNote, testTask } from '../core/testing/records';
import { apiCall, createVerifiedAccount, type TestAccount } from './support/account';
import { openDevice } from './support/devices';
import { chooseImportFile, closeImport, exportBackup, importTicked } from './support/importDialog';
import { longNotesBackup } from './support/importFiles';
import { localRows } from './support/localDb';
import { desktopSize, shootSizesAndSchemes } from './support/screenshots';
import { serverForFile } from './support/serverForFile';
import { liveRecords, pushRecords } from './support/serverRecords';
import { sharedWorkspace } from './support/sharedWorkspace';
import { closeAll, openSignedIn } from './support/signedIn';

// A short sync period: another device's change reaches an open page within seconds.
const server = serverForFile({ beforeStop: closeAll, extraArgs: ['--sync-interval', '5'] });
const CONFIG_LABEL = '课表配置（学期起始 + 节次模板）';

async function open(acct: TestAccount): Promise<Page> {
  const page = await openSignedIn(server, acct, desktopSize);
  // A busy machine serves the first bundle slowly; waits are for states, never for time.
  page.setDefaultTimeout(90_000);
  return page;
}

/** Waits until the page's local table holds `count` live records; resolves with them. */
async function holds(page: Page, table: string, count: number): Promise<Array<Record<string, unknown>>> {
  const live = async () => (await localRows(page, table)).filter((r) => !r.deleted_at);
  await expect.poll(async () => (await live()).length, { timeout: 90_000, interval: 500 }).toBe(count);
  return live();
}

async function serverConfig(acct: TestAccount): Promise<Record<string, unknown> | null> {
  const res = await apiCall(server, 'GET', '/class-config', undefined, acct.accessToken);
  return (res.body.data as { class_config: Record<string, unknown> | null }).class_config;
}

async function putConfig(acct: TestAccount, term_start: string): Promise<void> {
  const res = await apiCall(server, 'PUT', '/class-config', { term_start, term_weeks: 18, periods: [], updated_at: 0 }, acct.accessToken);
  expect(res.status).toBe(200);
}

const configBackup = (term_start: string, updated_at: number) =>
  JSON.stringify({ class_config: { id: 'cfg-old', user_id: 'someone-else', term_start, term_weeks: 20, periods: [], updated_at } });

describe('the timetable settings of a backup', () => {
  it('where the account holds its own newer settings, are not counted and the line says they were kept', async () => {
    const acct = await createVerifiedAccount(server);
    await putConfig(acct, '2026-02-23');
    const page = await open(acct);
    await holds(page, 'classConfig', 1);
    const dialog = await chooseImportFile(page, 'old-backup.json', configBackup('2026-09-07', Date.now() - 86_400_000));
    await dialog.getByText('共 1 条 · 已选 1 条', { exact: true }).waitFor();
    const result = await importTicked(page, dialog, 1);
    expect(result).toEqual({
      heading: '导入完成：成功 0 条，失败 1 条',
      lines: [`${CONFIG_LABEL}（2026-09-07）：云端已有更新的课表配置，已保留云端的设置，未导入`],
    });
    await shootSizesAndSchemes(page, 'import-settings-kept');
    expect(await serverConfig(acct)).toMatchObject({ term_start: '2026-02-23' });
  }, 600_000);

  it('imported offline are kept on the device, said to be so in Chinese, and reach the server once online', async () => {
    const acct = await createVerifiedAccount(server);
    const page = await open(acct);
    await holds(page, 'classConfig', 0);
    const dialog = await chooseImportFile(page, 'backup.json', configBackup('2026-09-07', 0));
    await dialog.getByText('共 1 条 · 已选 1 条', { exact: true }).waitFor();
    await page.context().setOffline(true);
    const result = await importTicked(page, dialog, 1);
    expect(result).toEqual({
      heading: '导入完成：成功 0 条，失败 1 条',
      lines: [`${CONFIG_LABEL}（2026-09-07）：已保存在本设备，尚未同步到云端，稍后自动重试`],
    });
    await shootSizesAndSchemes(page, 'import-settings-offline');
    expect(await serverConfig(acct)).toBeNull();
    await page.context().setOffline(false);
    await expect.poll(async () => (await serverConfig(acct))?.term_start, { timeout: 90_000, interval: 500 }).toBe('2026-09-07');
  }, 600_000);
});

describe("a shared workspace's records in a member's own backup", () => {
  it('are present on import, not imported again as duplicates', async () => {
    const owner = await createVerifiedAccount(server);
    const member = await createVerifiedAccount(server);
    const workspace = await sharedWorkspace(server, owner, member);
    const now = Date.now();
    const shared = (content: string, date: string) =>
      testTask(crypto.randomUUID(), { user_id: owner.userId, sub_account_id: workspace, content, date, created_at: now, updated_at: now });
    await pushRecords(server, owner, { tasks: [shared('买菜', '2026-12-01'), shared('交电费', '2026-12-02'), shared('接孩子', '2026-12-03')] });

    const page = await open(member);
    await holds(page, 'tasks', 3);
    const backup = await exportBackup(page);
    const dialog = await chooseImportFile(page, 'merivane-export.json', backup);
    await dialog.getByText('共 3 条 · 已选 0 条 · 已存在跳过 3 条', { exact: true }).waitFor();
    await shootSizesAndSchemes(page, 'import-shared-present');
    expect(await dialog.getByRole('button', { name: /^导入 \d+ 条$/ }).isDisabled()).toBe(true);
    await closeImport(page, dialog);
    expect((await holds(page, 'tasks', 3)).map((task) => task.content).sort()).toEqual(['买菜', '交电费', '接孩子']);
  }, 600_000);
});

describe('a backup of long notes', () => {
  it('reaches the server whole, and the sync goes on: a later import syncs and another device\'s task arrives', async () => {
    const acct = await createVerifiedAccount(server);
    // 80 notes of 240,000 bytes each, more than one request body may carry together.
    const page = await open(acct);
    const dialog = await chooseImportFile(page, 'long-notes.json', longNotesBackup(acct.userId));
    await dialog.getByText('共 80 条 · 已选 80 条', { exact: true }).waitFor();
    expect(await importTicked(page, dialog, 80)).toEqual({ heading: '导入完成：成功 80 条', lines: [] });
    await shootSizesAndSchemes(page, 'import-long-notes');
    expect((await liveRecords(server, acct.accessToken, 'notes')).length).toBe(80);
    await closeImport(page, dialog);

    const csv = await chooseImportFile(page, 'one-task.csv', '标题,日期\n长笔记之后,2026-12-01');
    expect(await importTicked(page, csv, 1)).toEqual({ heading: '导入完成：成功 1 条', lines: [] });
    await closeImport(page, csv);
    await pushRecords(server, acct, { tasks: [testTask(crypto.randomUUID(), { user_id: acct.userId, content: '另一台设备的任务', updated_at: Date.now() })] });
    await expect.poll(async () => (await localRows(page, 'tasks')).map((task) => task.content).sort(), { timeout: 90_000, interval: 500 }).toEqual([
      '另一台设备的任务',
      '长笔记之后',
    ]);
    expect(await page.locator('[data-sync-banner]').count()).toBe(0);
  }, 600_000);
});

describe('a push the server keeps refusing', () => {
  it('stops neither the rest of the queue nor the pull, and the banner says why from the third sync on', async () => {
    const acct = await createVerifiedAccount(server);
    const device = await openDevice(() => server, acct);
    try {
      // 40 notes of 240,000 bytes: two pushes by size. The server, busy, refuses the one with the first note.
      const content = '字'.repeat(80_000);
      const notes = Array.from({ length: 40 }, (_, i) =>
        testNote(crypto.randomUUID(), { user_id: acct.userId, title: `长笔记${i + 1}`, content, updated_at: Date.now() }),
      );
      await device.m.engine.useSyncStore.getState().enqueueMany('note', notes.map((record) => ({ record: record as never })));
      // Each sync sends that piece once, so the refusals count the refused syncs.
      let refusals = 0;
      device.intercept = async (request, send) => {
        if (request.path !== '/sync/push' || !request.body?.includes(notes[0].id)) return send();
        refusals += 1;
        return { status: 503, data: { data: null, message: '服务器繁忙，请稍后重试', error_code: 'BUSY' } };
      };
      const other = testTask(crypto.randomUUID(), { user_id: acct.userId, content: '另一台设备的任务', date: '2026-12-09', updated_at: Date.now() });
      await pushRecords(server, acct, { tasks: [other] });
      const banner = () => device.m.engine.useSyncStore.getState().syncReason;
      // The device's own change and retry timers may start syncs of their own while a push this
      // large is under way; the banner is read, with no sync running, against the refusals so far.
      while (refusals < 3) {
        await device.sync().catch(() => {});
        await device.settled();
        expect(banner()).toBe(refusals < 3 ? null : '同步失败：服务器拒绝了上传（错误 503），部分修改尚未同步到云端，将稍后自动重试');
      }
      // The other piece reached the server, and the pull brought the other device's task.
      const held = (await liveRecords(server, acct.accessToken, 'notes')).length;
      expect(held).toBeGreaterThan(0);
      expect(held).toBeLessThan(40);
      expect(await device.m.repository.getRepository().storedRecord('task', other.id)).toMatchObject({ content: '另一台设备的任务' });

      device.intercept = null;
      await device.sync();
      expect(banner()).toBeNull();
      expect((await liveRecords(server, acct.accessToken, 'notes')).length).toBe(40);
    } finally {
      device.close();
    }
  }, 600_000);
});

describe('a backup task dated on a day no calendar holds', () => {
  it('is refused in the preview with why, and nothing is written', async () => {
    const acct = await createVerifiedAccount(server);
    const page = await open(acct);
    const backup = JSON.stringify({
      tasks: [
        testTask(crypto.randomUUID(), { user_id: acct.userId, content: '不存在的一天', date: '2026-13-45' }),
        testTask(crypto.randomUUID(), { user_id: acct.userId, content: '正常的一天', date: '2026-12-05' }),
      ],
    });
    const dialog = await chooseImportFile(page, 'backup.json', backup);
    await dialog.getByText('共 2 条 · 已选 1 条 · 异常 1 条', { exact: true }).waitFor();
    await dialog.getByTitle('日期缺失或格式错误').waitFor();
    await shootSizesAndSchemes(page, 'import-impossible-date');
    expect(await importTicked(page, dialog, 1)).toEqual({ heading: '导入完成：成功 1 条', lines: [] });
    expect((await liveRecords(server, acct.accessToken, 'tasks')).map((task) => task.content)).toEqual(['正常的一天']);
  }, 600_000);
});

describe('a file whose records name no owner', () => {
  it("syncs for a second account under ids of that account's own, once each, and is present when imported again", async () => {
    const first = await createVerifiedAccount(server);
    const second = await createVerifiedAccount(server);
    const ids = [crypto.randomUUID(), crypto.randomUUID()];
    const tasks = [
      testTask(ids[0], { user_id: '', content: '无主任务甲', date: '2026-12-07' }),
      testTask(ids[1], { user_id: '', content: '无主任务乙', date: '2026-12-08' }),
    ];
    const file = JSON.stringify({ tasks });
    // The first account imported the file before: the server holds its ids for that account.
    await pushRecords(server, first, { tasks });

    const page = await open(second);
    const dialog = await chooseImportFile(page, 'no-owner.json', file);
    await dialog.getByText('共 2 条 · 已选 2 条', { exact: true }).waitFor();
    expect(await importTicked(page, dialog, 2)).toEqual({ heading: '导入完成：成功 2 条', lines: [] });
    await shootSizesAndSchemes(page, 'import-no-owner');
    const moved = await Promise.all(ids.map((id) => derivedId('import', second.userId, 'task', id)));
    expect((await liveRecords(server, second.accessToken, 'tasks')).map((task) => task.id).sort()).toEqual([...moved].sort());
    expect((await holds(page, 'tasks', 2)).map((task) => task.id).sort()).toEqual([...moved].sort());
    await closeImport(page, dialog);
    expect(await page.locator('[data-sync-banner]').count()).toBe(0);

    const again = await chooseImportFile(page, 'no-owner.json', file);
    await again.getByText('共 2 条 · 已选 0 条 · 已存在跳过 2 条', { exact: true }).waitFor();
  }, 600_000);
});
