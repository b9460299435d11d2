// The import as a user who brings data in from files made elsewhere walks it, in Chromium
// against the real sync server: another account's newer timetable settings are applied, and the
// same file again is present; settings kept offline that the server refuses once online are named
// in a notice, never dropped unsaid; and the preview flags, with the reason in the row, every row
// the server or the page would refuse, so what it ticks all arrives. The previews and results are
// shot at both sizes, light and dark, into test-results/.
import type { Page } from 'playwright-core';
import { describe, expect, it } from 'vitest';
import { testClass, testTask } from '../core/testing/records';
import { apiCall, createVerifiedAccount, type TestAccount } from './support/account';
import { chooseImportFile, closeImport, importTicked, previewRows } from './support/importDialog';
import { localRows } from './support/localDb';
import { desktopSize, shootSizesAndSchemes } from './support/screenshots';
import { serverForFile } from './support/serverForFile';
import { liveRecords } from './support/serverRecords';
import { closeAll, openSignedIn } from './support/signedIn';

const server = serverForFile({ beforeStop: closeAll, extraArgs: ['--sync-interval', '5'] });
const CONFIG_LABEL = '课表配置（学期起始 + 节次模板）';

async function open(acct: TestAccount): Promise<Page> {
  const page = await openSignedIn(server, acct, desktopSize);
  // A busy machine serves the first bundle slowly; waits are for states, never for time.
  page.setDefaultTimeout(90_000);
  return page;
}

type Config = Record<string, unknown> & { updated_at: number; term_start: string };

async function serverConfig(acct: TestAccount): Promise<Config | null> {
  const res = await apiCall(server, 'GET', '/class-config', undefined, acct.accessToken);
  return (res.body.data as { class_config: Config | null }).class_config;
}

/** Saves settings as the settings dialog of another device does, from the stored version it knows. */
async function putConfig(acct: TestAccount, term_start: string): Promise<Config> {
  const base = (await serverConfig(acct))?.updated_at ?? 0;
  const res = await apiCall(server, 'PUT', '/class-config', { term_start, term_weeks: 18, periods: [], updated_at: base }, acct.accessToken);
  expect(res.status).toBe(200);
  return (res.body.data as { class_config: Config }).class_config;
}

async function holdsConfig(page: Page, term_start: string): Promise<void> {
  await expect
    .poll(async () => (await localRows(page, 'classConfig')).map((row) => row.term_start), { timeout: 90_000, interval: 500 })
    .toEqual([term_start]);
}

describe('the timetable settings of another account, saved after this one saved its own', () => {
  it('are applied; the same file again is present, not a failure', async () => {
    const acct = await createVerifiedAccount(server);
    const other = await createVerifiedAccount(server);
    await putConfig(acct, '2026-02-23');
    const theirs = await putConfig(other, '2026-09-07');
    const file = JSON.stringify({ class_config: theirs });
    const page = await open(acct);
    await holdsConfig(page, '2026-02-23');

    const dialog = await chooseImportFile(page, 'other-account.json', file);
    await dialog.getByText('共 1 条 · 已选 1 条', { exact: true }).waitFor();
    expect(await importTicked(page, dialog, 1)).toEqual({ heading: '导入完成：成功 1 条', lines: [] });
    await shootSizesAndSchemes(page, 'import-settings-newer');
    expect(await serverConfig(acct)).toMatchObject({ term_start: '2026-09-07', term_weeks: 18 });
    await holdsConfig(page, '2026-09-07');
    await closeImport(page, dialog);

    const again = await chooseImportFile(page, 'other-account.json', file);
    await again.getByText('共 1 条 · 已选 0 条 · 已存在跳过 1 条', { exact: true }).waitFor();
    await shootSizesAndSchemes(page, 'import-settings-again');
    expect(await again.getByRole('button', { name: /^导入 \d+ 条$/ }).isDisabled()).toBe(true);
    // Ticked all the same, they change nothing and fail nothing.
    await again.getByRole('button', { name: '全选' }).click();
    expect(await importTicked(page, again, 1)).toEqual({ heading: '导入完成：成功 0 条', lines: [] });
    expect(await serverConfig(acct)).toMatchObject({ term_start: '2026-09-07' });
  }, 600_000);
});

describe('timetable settings imported offline', () => {
  it('that the server refuses once online (another device saved since) are named in a notice', async () => {
    const acct = await createVerifiedAccount(server);
    await putConfig(acct, '2026-02-23');
    const page = await open(acct);
    await holdsConfig(page, '2026-02-23');
    const file = JSON.stringify({ class_config: { term_start: '2026-09-07', term_weeks: 20, periods: [], updated_at: Date.now() } });

    const dialog = await chooseImportFile(page, 'backup.json', file);
    await dialog.getByText('共 1 条 · 已选 1 条', { exact: true }).waitFor();
    await page.context().setOffline(true);
    expect(await importTicked(page, dialog, 1)).toEqual({
      heading: '导入完成：成功 0 条，失败 1 条',
      lines: [`${CONFIG_LABEL}（2026-09-07）：已保存在本设备，尚未同步到云端，稍后自动重试`],
    });
    await closeImport(page, dialog);
    // Meanwhile another device saves from the version it knows: later than the file's.
    await putConfig(acct, '2027-02-22');
    await page.context().setOffline(false);

    const notice = page.locator('[data-kept-settings-notice]');
    await notice.waitFor();
    expect(await notice.textContent()).toContain('离线保存的课表配置（学期起始 2026-09-07）未被云端接受：云端已有更新的课表配置。未保存，已显示云端的设置');
    await holdsConfig(page, '2027-02-22');
    await shootSizesAndSchemes(page, 'import-settings-kept-refused');
    await notice.getByRole('button', { name: '知道了' }).click();
    await notice.waitFor({ state: 'detached' });
    expect(await serverConfig(acct)).toMatchObject({ term_start: '2027-02-22' });
  }, 600_000);
});

describe('rows the server or the page would refuse', () => {
  it('a backup: flagged in the preview with the reason, and every ticked row reaches the server', async () => {
    const acct = await createVerifiedAccount(server);
    const page = await open(acct);
    const ownerless = { user_id: '' };
    const file = JSON.stringify({
      tasks: [
        testTask('good-task', { ...ownerless, content: '好任务', date: '2026-12-01' }),
        { ...testTask('x', { ...ownerless, content: '数字编号' }), id: 7 },
        { ...testTask('x', { ...ownerless, content: '没有编号' }), id: undefined },
        testTask('tpl.2', { ...ownerless, content: '带点的编号' }),
        testTask('a'.repeat(65), { ...ownerless, content: '过长的编号' }),
        testTask('old-day', { ...ownerless, content: '远古任务', date: '1200-03-01' }),
      ],
      class_schedules: [
        testClass('class-good', { ...ownerless, name: '第三节课', period: 3 }),
        testClass('class-text', { ...ownerless, name: '文字节次', period: '3' as never }),
        testClass('class-zero', { ...ownerless, name: '第零节', period: 0 }),
        testClass('class-half', { ...ownerless, name: '半节', period: 2.5 }),
        testClass('class-ninth', { ...ownerless, name: '第九节', period: 9 }),
      ],
      // An older backup's settings, without the number of weeks.
      class_config: { term_start: '2026-09-07', periods: [], updated_at: Date.now() },
    });
    const dialog = await chooseImportFile(page, 'made-elsewhere.json', file);
    await dialog.getByText('共 12 条 · 已选 2 条 · 异常 10 条', { exact: true }).waitFor();
    expect(await previewRows(dialog)).toEqual([
      { key: 'task:good-task', ticked: true, reason: null },
      { key: 'task:7', ticked: false, reason: '记录缺少编号' },
      { key: 'task:2', ticked: false, reason: '记录缺少编号' },
      { key: 'task:tpl.2', ticked: false, reason: '编号只能由字母、数字、“-”与“_”组成' },
      { key: `task:${'a'.repeat(65)}`, ticked: false, reason: '编号超过 64 个字符' },
      { key: 'task:old-day', ticked: false, reason: '日期需在 1583 到 9999 年之间' },
      { key: 'class:class-good', ticked: true, reason: null },
      // No settings in force: the timetable shows its 8 default periods.
      { key: 'class:class-text', ticked: false, reason: '节次需为 1 到 8 之间的整数' },
      { key: 'class:class-zero', ticked: false, reason: '节次需为 1 到 8 之间的整数' },
      { key: 'class:class-half', ticked: false, reason: '节次需为 1 到 8 之间的整数' },
      { key: 'class:class-ninth', ticked: false, reason: '节次需为 1 到 8 之间的整数' },
      { key: 'class_config', ticked: false, reason: '学期周数需为 1 到 60 之间的整数' },
    ]);
    await shootSizesAndSchemes(page, 'import-flagged-preview');
    expect(await importTicked(page, dialog, 2)).toEqual({ heading: '导入完成：成功 2 条', lines: [] });
    await shootSizesAndSchemes(page, 'import-flagged-result');
    expect((await liveRecords(server, acct.accessToken, 'tasks')).map((task) => task.id)).toEqual(['good-task']);
    expect((await liveRecords(server, acct.accessToken, 'class_schedules')).map((c) => c.id)).toEqual(['class-good']);
    expect(await serverConfig(acct)).toBeNull();
  }, 600_000);

  it('a CSV: a time of one hour digit is read, a time or a year no calendar holds is flagged', async () => {
    const acct = await createVerifiedAccount(server);
    const page = await open(acct);
    const csv = ['标题,日期,时间', '早读,2026-12-01,9:30', '乱码时间,2026-12-01,25:61', '零年,0000-12-01,'].join('\n');
    const dialog = await chooseImportFile(page, 'ticktick.csv', csv);
    await dialog.getByText('共 3 条 · 已选 1 条 · 异常 2 条', { exact: true }).waitFor();
    expect(await previewRows(dialog)).toEqual([
      { key: 'csv:1', ticked: true, reason: null },
      { key: 'csv:2', ticked: false, reason: '时间无法识别：25:61' },
      { key: 'csv:3', ticked: false, reason: '日期需在 1583 到 9999 年之间：0000-12-01' },
    ]);
    expect(await dialog.locator('[data-import-row="csv:1"]').textContent()).toContain('2026-12-01 09:30');
    await shootSizesAndSchemes(page, 'import-csv-flagged-preview');
    expect(await importTicked(page, dialog, 1)).toEqual({ heading: '导入完成：成功 1 条', lines: [] });
    const tasks = await liveRecords(server, acct.accessToken, 'tasks');
    expect(tasks.map((task) => [task.content, task.date, task.time])).toEqual([['早读', '2026-12-01', '09:30']]);
  }, 600_000);
});
