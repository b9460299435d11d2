// Records no push body can carry, against the real sync server: the server refuses a body it
// cannot read as a whole (half an emoji written as an escape, values nested deeper than it reads,
// more values than it takes for the body's size). Queued by an older build, each such record is
// left out alone, named with the server's reason (or the rule book's, for a bound it names), and
// every other record, later edits included, reaches the server; imported today, half an emoji is
// stored mended and the record syncs.
// The import's result is shot at both sizes, light and dark, into test-results/.
import { describe, expect, it } from 'vitest';
import type { TaskRecord } from '../core/db/types';
import { MAX_RECORD_DEPTH, TOO_MANY_VALUES } from '../core/domain/recordRules';
import { nestedLists } from '../core/testing/junk';
import { testTask } from '../core/testing/records';
import { createVerifiedAccount } from './support/account';
import { openDevice, type Device } from './support/devices';
import { chooseImportFile, closeImport, importTicked } from './support/importDialog';
import { putLocalRows } from './support/localDb';
import { desktopSize, shootSizesAndSchemes } from './support/screenshots';
import { serverForFile } from './support/serverForFile';
import { liveRecords, pushRecords } from './support/serverRecords';
import { closeAll, openSignedIn } from './support/signedIn';

const server = serverForFile({ beforeStop: closeAll });

const HALF = '\ud83d';
const MENDED = '截断的标题\uFFFD';
const RETRY = '稍后自动重试';

/**
 * Tasks of `userId` as an older build may have queued them: two good ones, and three no push body
 * can carry, each with what the user is told of it: the server's reason for a body holding it, or
 * for a bound the rule book names, the rule book's.
 */
function queuedByOlderBuild(userId: string) {
  const task = (order: number, fields: Partial<TaskRecord> & Record<string, unknown>) =>
    testTask(`${order}-${crypto.randomUUID()}`, { user_id: userId, date: '2026-12-01', updated_at: Date.now(), ...fields });
  return {
    good: [task(1, { content: '好的任务甲' }), task(5, { content: '好的任务乙' })],
    bad: [
      { task: task(2, { content: `截断的标题${HALF}` }), code: 'unreadable', told: '服务器无法读取这条记录（请求数据不是有效的 JSON）' },
      { task: task(3, { content: '层级过深', extra: nestedLists(70) }), code: 'over_bound', told: `数据嵌套过深（超过 ${MAX_RECORD_DEPTH} 层）` },
      // 90,000 values in some 180 KB: a body of its size may hold 65,536.
      { task: task(4, { content: '项数过多', extra: new Array(90_000).fill(0) }), code: 'over_bound', told: TOO_MANY_VALUES },
    ],
  };
}

const queueRow = (record: TaskRecord) => ({ key: `task:${record.id}`, entity: 'task', record, base: null });

/** The banner once the sync left out the three: the first named, the others counted. */
const BANNER = `任务「${MENDED}」服务器无法读取这条记录（请求数据不是有效的 JSON），未能同步，仅保存在本设备（另有 2 条记录同样未能同步）`;

/** Puts records into the device's tables and queue as a build that stored them unchecked left them. */
async function queueAsOlderBuild(device: Device, tasks: readonly TaskRecord[]): Promise<void> {
  const db = device.m.db.getDatabase();
  await db.transaction('rw', db.tasks, db.pending, async () => {
    await db.tasks.bulkPut(tasks as TaskRecord[]);
    await db.pending.bulkPut(tasks.map(queueRow) as never[]);
  });
}

describe('records an older build queued that no push body can carry', () => {
  it('are each left out alone with the reason; the good ones, the pull and later edits go on', async () => {
    const acct = await createVerifiedAccount(server);
    const device = await openDevice(() => server, acct);
    try {
      const { good, bad } = queuedByOlderBuild(acct.userId);
      await queueAsOlderBuild(device, [...good, ...bad.map(({ task }) => task)]);
      const other = testTask(crypto.randomUUID(), { user_id: acct.userId, content: '另一台设备的任务', date: '2026-12-02', updated_at: Date.now() });
      await pushRecords(server, acct, { tasks: [other] });

      const watch = device.m.pushWatch.watchPushes();
      await device.sync();
      watch.close();
      const onServer = async () => (await liveRecords(server, acct.accessToken, 'tasks')).map((t) => t.content).sort();
      expect(await onServer()).toEqual(['好的任务甲', '好的任务乙', '另一台设备的任务'].sort());
      for (const { task, code, told } of bad) {
        expect(watch.outcome('task', task.id)).toEqual({ held: false, code, reason: `${told}，未能同步，仅保存在本设备` });
      }
      const banner = () => device.m.engine.useSyncStore.getState().syncReason;
      expect(banner()).toBe(BANNER);
      expect(banner()).not.toContain(RETRY);
      // Nothing left queued to send again; the records stay on this device; the pull went on.
      const repo = device.m.repository.getRepository();
      expect(await repo.pendingRows()).toEqual([]);
      for (const { task } of bad) expect(await repo.storedRecord('task', task.id)).toMatchObject({ content: task.content });
      expect(await repo.storedRecord('task', other.id)).toMatchObject({ content: '另一台设备的任务' });

      // Later edits reach the server: of a good record, and of the cut one (mended as it is stored).
      const sync = device.m.engine.useSyncStore.getState();
      await sync.enqueueTask({ ...good[0], content: '好的任务甲（改）', updated_at: Date.now() }, good[0]);
      await sync.enqueueTask({ ...bad[0].task, content: `截断的标题${HALF}`, updated_at: Date.now() });
      await device.sync();
      expect(await onServer()).toEqual(['好的任务甲（改）', '好的任务乙', '另一台设备的任务', MENDED].sort());
      expect(await repo.pendingRows()).toEqual([]);
    } finally {
      device.close();
    }
  }, 600_000);
});

describe('a backup task whose title ends in half an emoji, then a one-row CSV', () => {
  it('every task reaches the server and nothing promises a retry', async () => {
    const acct = await createVerifiedAccount(server);
    const page = await openSignedIn(server, acct, desktopSize);
    // A busy machine serves the first bundle slowly; waits are for states, never for time.
    page.setDefaultTimeout(90_000);
    const backup = JSON.stringify({
      tasks: [
        testTask(crypto.randomUUID(), { user_id: acct.userId, content: `截断的标题${HALF}`, date: '2026-12-01' }),
        testTask(crypto.randomUUID(), { user_id: acct.userId, content: '完整的标题😀', date: '2026-12-02' }),
        testTask(crypto.randomUUID(), { user_id: acct.userId, content: '第三个任务', date: '2026-12-03' }),
      ],
    });
    const dialog = await chooseImportFile(page, 'backup.json', backup);
    await dialog.getByText('共 3 条 · 已选 3 条', { exact: true }).waitFor();
    expect(await importTicked(page, dialog, 3)).toEqual({ heading: '导入完成：成功 3 条', lines: [] });
    await closeImport(page, dialog);

    const csv = await chooseImportFile(page, 'one-task.csv', '标题,日期\n表格里的任务,2026-12-04');
    expect(await importTicked(page, csv, 1)).toEqual({ heading: '导入完成：成功 1 条', lines: [] });
    await shootSizesAndSchemes(page, 'import-half-emoji');
    expect((await liveRecords(server, acct.accessToken, 'tasks')).map((t) => t.content).sort()).toEqual(
      [MENDED, '完整的标题😀', '第三个任务', '表格里的任务'].sort(),
    );
    expect(await page.getByText(RETRY).count()).toBe(0);
    await closeImport(page, csv);
    expect(await page.locator('[data-sync-banner]').count()).toBe(0);
  }, 600_000);
});

describe('the same records in the page', () => {
  it('the banner names the first left out with why, promises no retry, and the good ones reach the server', async () => {
    const acct = await createVerifiedAccount(server);
    const page = await openSignedIn(server, acct, desktopSize);
    page.setDefaultTimeout(90_000);
    const { good, bad } = queuedByOlderBuild(acct.userId);
    const tasks = [...good, ...bad.map(({ task }) => task)];
    await putLocalRows(page, 'tasks', tasks);
    await putLocalRows(page, 'pending', tasks.map(queueRow));
    // Opened again, the page syncs what its queue holds.
    await page.reload();
    const banner = page.locator('[data-sync-banner]');
    await expect.poll(() => banner.textContent(), { timeout: 90_000, interval: 500 }).toBe(`${BANNER}（点击查看账户）`);
    expect((await liveRecords(server, acct.accessToken, 'tasks')).map((t) => t.content).sort()).toEqual(['好的任务甲', '好的任务乙'].sort());
    expect(await page.getByText(RETRY).count()).toBe(0);
    await shootSizesAndSchemes(page, 'sync-unreadable-banner');
  }, 600_000);
});
