// The lists kept outside the sync (workspaces, shares, the timetable settings) when one fetch of
// theirs fails, in Chromium against the real sync server, the account's other device making the
// changes: each list is fetched once at load; a workspace made elsewhere, a term start saved
// elsewhere and the chosen shared workspace 家庭 all come back at a later pull after their one
// fetch failed, the choice stored all along; and a sync question whose workspace list could not
// be fetched waits for it instead of calling a workspace made elsewhere gone. Screenshots of the
// switcher and the question, at both sizes, light and dark, go to test-results/.
import type { Page } from 'playwright-core';
import { beforeAll, describe, expect, it } from 'vitest';
import { apiCall, createVerifiedAccount, type TestAccount } from './support/account';
import { watchApi, type ApiTraffic } from './support/apiTraffic';
import { launchBrowser, type LaunchedBrowser } from './support/browser';
import { openDevice, type Device } from './support/devices';
import { localRows } from './support/localDb';
import { desktopSize, phoneSize, shootOpened } from './support/screenshots';
import { serverForFile } from './support/serverForFile';
import { makeWorkspace as makeWorkspaceOf, sharedWorkspace } from './support/sharedWorkspace';
import { loadSignedIn } from './support/signedIn';

const browsers: LaunchedBrowser[] = [];
// A short sync period: the pulls after a failed fetch come within seconds.
const server = serverForFile({ extraArgs: ['--sync-interval', '5'], browsers, beforeStop: async () => other?.close() });
let account: TestAccount;
let family: string;
/** Another device of the account: the page core's stores and engine. */
let other: Device;
let page: Page;
let traffic: ApiTraffic;

const makeWorkspace = (name: string) => makeWorkspaceOf(server, account, name);

const switcher = () => page.locator('[data-workspace-switcher] > button');
const menu = () => page.locator('[data-workspace-menu]');
const menuRow = (name: string) => menu().locator(`[data-workspace-row="${name}"]`);
const pulls = () => traffic.count('/sync/pull');
/** The page syncs at once, as it does when the connection comes back. */
const syncNow = () => page.evaluate(() => window.dispatchEvent(new Event('online')));
/** Goes to `path` inside the page, as its own links do: no reload. */
async function goInside(path: string): Promise<void> {
  await page.evaluate((to) => {
    history.pushState(null, '', to);
    window.dispatchEvent(new PopStateEvent('popstate'));
  }, path);
}
async function storedChoice(): Promise<unknown> {
  return (await localRows(page, 'meta')).find((row) => row.key === 'currentSubAccountId')?.value;
}
async function closeMenu(): Promise<void> {
  await switcher().click();
  await menu().waitFor({ state: 'detached' });
}

beforeAll(async () => {
  const owner = await createVerifiedAccount(server);
  account = await createVerifiedAccount(server);
  family = await sharedWorkspace(server, owner, account, '家庭');
  await makeWorkspace('工作');
  other = await openDevice(() => server, account);
  const b = await launchBrowser({ viewport: desktopSize });
  browsers.push(b);
  // A busy machine serves the first bundle slowly; waits are for states, never for time.
  b.page.setDefaultTimeout(60_000);
  page = b.page;
  traffic = await watchApi(page, server);
  await loadSignedIn(page, server, account, '/', {
    storage: { 'calendar.displaySettings': JSON.stringify({ showNotes: true, showTimetable: true }) },
  });
});

describe('lists kept outside the sync, after a fetch failed', { timeout: 300_000 }, () => {
  // The start-up fetched each list and the session's first pull fetched it again.
  it('fetches each list once at load', async () => {
    await expect.poll(pulls, { timeout: 60_000 }).toBeGreaterThanOrEqual(2);
    await switcher().click();
    await menuRow('家庭').waitFor();
    await closeMenu();
    expect(['/sub-accounts', '/shares', '/class-config'].map((path) => [path, traffic.count(path)])).toEqual([
      ['/sub-accounts', 1],
      ['/shares', 1],
      ['/class-config', 1],
    ]);
  });

  // One failed GET "/shares" used to reset the selection to 全部 and store that, for good.
  it('the chosen shared workspace 家庭 is chosen again after a failed fetch of the shares, its choice stored all along', async () => {
    await switcher().click();
    await menuRow('家庭').getByRole('button').first().click();
    await closeMenu();
    await expect.poll(() => switcher().textContent(), { timeout: 60_000 }).toContain('家庭');
    await expect.poll(storedChoice, { timeout: 30_000 }).toBe(family);

    const failed = await traffic.failNext('/shares');
    await makeWorkspace('学习');
    await failed();
    await expect.poll(() => switcher().textContent(), { timeout: 60_000 }).toContain('家庭');
    expect(await storedChoice()).toBe(family);
    await switcher().click();
    await menuRow('学习').waitFor();
    await shootOpened(page, 'lists-choice-back', menu());
    await closeMenu();

    await page.reload();
    await expect.poll(() => switcher().textContent(), { timeout: 60_000 }).toContain('家庭');
  });

  // After a failed GET "/sub-accounts" the stamp counted as seen: the switcher lacked 旅游 until
  // the lists changed again.
  it('a workspace made on the other device is listed at a later pull after the one fetch of the list failed', async () => {
    await expect.poll(pulls, { timeout: 60_000 }).toBeGreaterThan(0);
    const failed = await traffic.failNext('/sub-accounts');
    await makeWorkspace('旅游');
    await failed();
    for (const size of [desktopSize, phoneSize]) {
      await page.setViewportSize(size);
      await expect
        .poll(
          async () => {
            await switcher().click();
            const listed = await menuRow('旅游').isVisible();
            await closeMenu();
            return listed;
          },
          { timeout: 60_000 },
        )
        .toBe(true);
    }
    await page.setViewportSize(desktopSize);
  });

  it('a term start saved on the other device shows at a later pull after the one fetch of the settings failed', async () => {
    const monday = await page.evaluate(() => {
      const d = new Date();
      d.setDate(d.getDate() - ((d.getDay() + 6) % 7) - 7);
      return `${d.getFullYear()}-${String(d.getMonth() + 1).padStart(2, '0')}-${String(d.getDate()).padStart(2, '0')}`;
    });
    await goInside('/schedule');
    const termLine = page.locator('[data-term-line]');
    await termLine.getByText('未设置学期').waitFor();
    const failed = await traffic.failNext('/class-config');
    const config = { term_start: monday, term_weeks: 16, periods: [], updated_at: 0 };
    expect((await apiCall(server, 'PUT', '/class-config', config, account.accessToken)).status).toBe(200);
    await failed();
    await termLine.getByText('当前第 2 周 / 共 16 周').waitFor();
    // The phone's page has no term line: its 课表设置 holds the start.
    await page.setViewportSize(phoneSize);
    await page.getByRole('button', { name: '课表设置', exact: true }).filter({ visible: true }).click();
    const settings = page.locator('[role="dialog"]').filter({ has: page.locator('[data-timetable-config]') });
    expect(await settings.getByLabel('起始日（第 1 周周一）').inputValue()).toBe(monday);
    await settings.getByRole('button', { name: '取消', exact: true }).click();
    await settings.waitFor({ state: 'detached' });
    await page.setViewportSize(desktopSize);
  });

  // The question's one fetch of the list failed: the workspace was called gone, and still was
  // once the network came back.
  it('a question names a workspace made on the other device once its list comes, never calling it gone meanwhile', async () => {
    const notes = () => other.m.notes.useNoteStore.getState();
    const entry = (title: string) => page.locator('[data-notes-list] [data-note-entry]').filter({ hasText: title });
    const workspaceField = () => page.getByLabel('归属工作空间', { exact: true });
    await goInside('/notes');
    await page.locator('[data-notes-list]').waitFor();
    await notes().create({ title: '山行记', content: '' });
    const id = notes().notes.find((n) => n.title === '山行记')!.id;
    await other.sync();
    await syncNow();
    await entry('山行记').click();
    await expect.poll(() => workspaceField().inputValue()).toBe('');

    await page.context().setOffline(true);
    await workspaceField().selectOption({ label: '工作' });
    const hills = await makeWorkspace('山野');
    await notes().update(id, { sub_account_id: hills });
    await other.sync();
    const release = await traffic.failEvery('/sub-accounts');
    const failuresBefore = traffic.failures('/sub-accounts');
    await page.context().setOffline(false);
    await syncNow();

    const question = page.getByRole('dialog', { name: '同步冲突（1）' });
    const theirs = question.locator('[data-conflict-field="sub_account_id"] [data-conflict-side="theirs"]');
    // The loop's fetch after the pull and the question's own have both failed.
    await expect.poll(() => traffic.failures('/sub-accounts'), { timeout: 60_000 }).toBeGreaterThanOrEqual(failuresBefore + 2);
    for (const size of [desktopSize, phoneSize]) {
      await page.setViewportSize(size);
      await question.waitFor();
      expect(await theirs.textContent()).toBe('正在获取工作空间…');
    }
    await release();
    for (const size of [desktopSize, phoneSize]) {
      await page.setViewportSize(size);
      await expect.poll(() => theirs.textContent(), { timeout: 60_000 }).toBe('山野');
    }
    await shootOpened(page, 'lists-question-after-failed-fetch', question);
    await question.getByRole('button', { name: '保留（服务器版本）', exact: true }).click();
    await question.waitFor({ state: 'detached' });
  });
});
