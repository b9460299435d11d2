// The statistics page in Chromium against the real sync server: tasks and focus records pushed
// by another device; while the first pull is held back the task cards are placeholders, then
// the heat map, the rates, the 30 columns and the focus report show them. Screenshots light
// and dark at both sizes go to test-results/.
import { describe, expect, it } from 'vitest';
import { formatYmd } from '../core/domain/dates';
import { testFocus, testTask } from '../core/testing/records';
import { createVerifiedAccount } from './support/account';
import { desktopSize, shootSizesAndSchemes } from './support/screenshots';
import { serverForFile } from './support/serverForFile';
import { pushRecords } from './support/serverRecords';
import { closeAll, openSignedIn } from './support/signedIn';

const server = serverForFile({ beforeStop: closeAll });

describe('statistics page', () => {
  it('holds the task cards until the first pull, then shows the pushed records', async () => {
    const acct = await createVerifiedAccount(server);
    const now = new Date();
    const today = formatYmd(now);
    const stamp = Date.now();
    const own = { user_id: acct.userId, created_at: stamp, updated_at: stamp, deleted_at: null };
    const tasks = [
      { ...testTask(crypto.randomUUID(), { ...own, date: today, completed: true }), deleted_at: null },
      { ...testTask(crypto.randomUUID(), { ...own, date: today, completed: true }), deleted_at: null },
      { ...testTask(crypto.randomUUID(), { ...own, date: today }), deleted_at: null },
    ];
    const focus = [
      {
        ...testFocus(crypto.randomUUID(), { ...own, date: today, sessions: [{ s: stamp, m: 25, t: null }, { s: stamp + 1, m: 25, t: null }] }),
        deleted_at: null,
      },
    ];
    await pushRecords(server, acct, { tasks, focus_sessions: focus });

    let release: () => void = () => undefined;
    const released = new Promise<void>((resolve) => (release = resolve));
    const page = await openSignedIn(server, acct, desktopSize, '/stats', {
      prepare: async (p) => {
        await p.route('**/api/v1/sync/pull', async (route) => {
          await released;
          await route.continue();
        });
      },
    });
    await page.getByText('未来 90 天没有纪念日').waitFor();
    expect(await page.locator('[data-heat-cell]').count()).toBe(0);
    expect(await page.locator('.animate-pulse').count()).toBe(3);

    release();
    // The page read its records once when it opened: open it again after the pull.
    await expect.poll(() => page.locator('[data-heat-cell]').count(), { timeout: 30_000 }).toBe(364);
    await page.reload();
    const label = `${now.getMonth() + 1}月${now.getDate()}日`;
    const cell = page.locator(`[data-heat-cell="${today}"]`);
    await expect.poll(() => cell.getAttribute('title'), { timeout: 30_000 }).toBe(`${label} · 完成 2 项`);
    await page.getByText('本周 2/3').waitFor();
    const columns = page.locator('[data-created-completed]');
    expect(await columns.count()).toBe(30);
    expect(await page.getByText('今天', { exact: true }).count()).toBeGreaterThan(0);
    await page.getByText('今日专注 2 个番茄').waitFor();
    expect(await page.locator(`[data-focus-heat-cell="${today}"]`).getAttribute('title')).toBe(`${label} · 专注 50 分钟`);
    expect(await page.locator('[data-focus-trend]').count()).toBe(12);
    await shootSizesAndSchemes(page, 'stats');
  }, 300_000);
});
