// What a member's device holds of shared workspaces converges, in Chromium against the real sync
// server, whatever look at the share lists failed or raced: a share the device never looked at
// (its first look answered 503, as a busy server answers) goes once the lists answer; a share
// ended, given again while the look was under way and ended again goes within a few syncs; while
// GET "/shares" keeps failing and the pull holds back versions of a share given again, the banner
// says so and the timetable settings of another device still arrive, and the versions come once
// the look works. Guards of that purge: the owner's other device keeps the tasks of a workspace
// the owner deleted, and a look whose own list did not come purges nothing of the account's own.
// Screenshots of the banner go to test-results/.
import type { Page, Route } from 'playwright-core';
import { describe, expect, it } from 'vitest';
import { apiCall, createVerifiedAccount, type TestAccount } from './support/account';
import { launchBrowser, type LaunchedBrowser } from './support/browser';
import { localRows } from './support/localDb';
import { desktopSize, shootOpened } from './support/screenshots';
import { serverForFile } from './support/serverForFile';
import { pushTodaysTask } from './support/serverRecords';
import { deleteWorkspace, endShare, makeWorkspace, sharedWorkspace, shareWith } from './support/sharedWorkspace';
import { loadSignedIn } from './support/signedIn';

const browsers: LaunchedBrowser[] = [];
// An hour between the pages' own syncs: a page syncs when a test says so.
const server = serverForFile({ browsers, extraArgs: ['--sync-interval', '3600'] });

const BEHIND = '共享状态未能更新，部分记录留待下次同步';

async function openAs(acct: TestAccount, prepare?: (page: Page) => Promise<void>): Promise<Page> {
  const b = await launchBrowser({ viewport: desktopSize });
  browsers.push(b);
  // A busy machine serves the first bundle slowly; waits are for states, never for time.
  b.page.setDefaultTimeout(60_000);
  await loadSignedIn(b.page, server, acct, '/', { prepare });
  await b.page.locator('[data-calendar-grid]:not([data-skeleton])').waitFor();
  return b.page;
}

/** The server answers as it does with its database locked. */
const busy = (route: Route) =>
  route.fulfill({ status: 503, contentType: 'application/json', body: JSON.stringify({ data: null, message: '服务器繁忙，请稍后重试', error_code: 'BUSY' }) });

/** The page syncs at once, as it does when the connection comes back. */
const syncNow = (page: Page) => page.evaluate(() => window.dispatchEvent(new Event('online')));

/** Waits for `read` to give `want`, asking the page for a sync at each look. */
async function afterSyncs<T>(page: Page, read: () => Promise<T>, want: T, timeout = 60_000): Promise<void> {
  await expect
    .poll(
      async () => {
        await syncNow(page);
        return read();
      },
      { timeout },
    )
    .toEqual(want);
}

/** How many of the tasks the page's local database holds. */
const heldOf = async (page: Page, ids: readonly string[]) => (await localRows(page, 'tasks')).filter((row) => ids.includes(row.id as string)).length;
const shownCount = (page: Page, text: string) => page.locator('[data-calendar-grid]').getByText(text).count();
const banner = (page: Page) => page.locator('[data-sync-banner]');
const bannerText = async (page: Page) => ((await banner(page).count()) > 0 ? banner(page).textContent() : null);
const metaOf = async (page: Page, key: string) => (await localRows(page, 'meta')).find((row) => row.key === key)?.value;

/** Tasks of the workspace pushed by `acct` for today, one per text; their ids. */
async function tasksIn(acct: TestAccount, workspace: string, contents: readonly string[]): Promise<string[]> {
  const ids = contents.map(() => crypto.randomUUID());
  for (const [i, content] of contents.entries()) await pushTodaysTask(server, acct, { id: ids[i], content, sub_account_id: workspace });
  return ids;
}

/** Counts the replies to GET "/shares" the page has had. */
function sharesAnswered(page: Page): () => number {
  let answered = 0;
  page.on('response', (response) => {
    if (response.url().endsWith('/api/v1/shares') && response.request().method() === 'GET') answered += 1;
  });
  return () => answered;
}

describe('a member device and the share lists', { timeout: 300_000 }, () => {
  // Nothing ended a workspace the device had never seen shared: both tasks stayed through syncs
  // and a reload, and every edit of one was refused as "to be removed", which never came.
  it('a share the device never looked at is purged once the lists answer; the own workspace keeps its task', async () => {
    const [owner, member] = await Promise.all([createVerifiedAccount(server), createVerifiedAccount(server)]);
    const family = await sharedWorkspace(server, owner, member, '家庭');
    const own = await makeWorkspace(server, member, '自己的');
    const shared = await tasksIn(owner, family, ['买菜', '接孩子']);
    const [mine] = await tasksIn(member, own, ['写周报']);
    const page = await openAs(member, async (p) => {
      await p.route('**/api/v1/shares', busy);
    });
    await afterSyncs(page, () => heldOf(page, [...shared, mine]), 3);

    await endShare(server, owner, family);
    await page.unroute('**/api/v1/shares');
    await afterSyncs(page, () => heldOf(page, shared), 0, 30_000);
    await page.reload();
    await page.locator('[data-calendar-grid]:not([data-skeleton])').waitFor();
    await afterSyncs(page, () => heldOf(page, shared), 0, 30_000);
    expect(await shownCount(page, '买菜')).toBe(0);
    expect(await heldOf(page, [mine])).toBe(1);
    await expect.poll(() => shownCount(page, '写周报')).toBe(1);
  });

  // The look was filed under the stamp its pull named, read before the share was given again; the
  // stamp, a digest of the lists, came back when it ended again, and no pull looked again.
  it('a share ended, given again while the look is under way and ended again, is purged within a few syncs', async () => {
    const [owner, member] = await Promise.all([createVerifiedAccount(server), createVerifiedAccount(server)]);
    const family = await sharedWorkspace(server, owner, member, '家庭');
    const ids = await tasksIn(owner, family, ['家长会', '订蛋糕']);
    const page = await openAs(member);
    await afterSyncs(page, () => heldOf(page, ids), 2);

    // The sync that hears of the end waits at the share list until the share is given again and
    // accepted on the member's other device.
    await endShare(server, owner, family);
    let asked!: () => void;
    const sharesAsked = new Promise<void>((resolve) => (asked = resolve));
    let release!: () => void;
    const held = new Promise<void>((resolve) => (release = resolve));
    await page.route(
      '**/api/v1/shares',
      async (route) => {
        asked();
        await held;
        await route.continue();
      },
      { times: 1 },
    );
    await syncNow(page);
    await sharesAsked;
    await shareWith(server, owner, member, family);
    release();
    // The look is filed: the share state lists the workspace as shared again.
    await expect
      .poll(async () => ((await metaOf(page, `shareState:${member.userId}`)) as { shared?: string[] } | undefined)?.shared ?? [], { timeout: 30_000 })
      .toContain(family);

    await endShare(server, owner, family);
    await afterSyncs(page, () => heldOf(page, ids), 0, 30_000);
    expect(await shownCount(page, '家长会')).toBe(0);
  });

  // The look's failure was silent, the cursor held, and the timetable settings of another device
  // never arrived: they followed only pulls that moved the cursor.
  it('while GET "/shares" fails and a share given again waits, the banner says so and other lists still follow; once it answers, the tasks come and the cursor moves', async () => {
    const [owner, member] = await Promise.all([createVerifiedAccount(server), createVerifiedAccount(server)]);
    const family = await sharedWorkspace(server, owner, member, '家庭');
    const ids = await tasksIn(owner, family, ['周末爬山', '带水']);
    const page = await openAs(member);
    await afterSyncs(page, () => heldOf(page, ids), 2);
    await endShare(server, owner, family);
    await afterSyncs(page, () => heldOf(page, ids), 0);

    await page.route('**/api/v1/shares', busy);
    await shareWith(server, owner, member, family);
    await afterSyncs(page, () => bannerText(page), `${BEHIND}（点击查看账户）`);
    const cursor = await metaOf(page, 'lastSyncAt');
    await shootOpened(page, 'share-state-behind', banner(page));

    // The member's other device saves the timetable settings.
    const saved = await apiCall(server, 'PUT', '/class-config', { term_start: '2026-09-07', term_weeks: 19, periods: [], updated_at: 0 }, member.accessToken);
    expect(saved.status).toBe(200);
    await afterSyncs(page, async () => (await localRows(page, 'classConfig'))[0]?.term_weeks, 19);
    // The pulls meanwhile held their cursor before the versions they refused.
    expect(await heldOf(page, ids)).toBe(0);
    expect(await metaOf(page, 'lastSyncAt')).toBe(cursor);
    expect(await bannerText(page)).toBe(`${BEHIND}（点击查看账户）`);

    await page.unroute('**/api/v1/shares');
    await afterSyncs(page, () => heldOf(page, ids), 2);
    await expect.poll(() => shownCount(page, '周末爬山')).toBe(1);
    await afterSyncs(page, () => bannerText(page), null);
    expect(Number(await metaOf(page, 'lastSyncAt'))).toBeGreaterThan(Number(cursor));
  });

  it("the owner's other device keeps the tasks of a workspace the owner deleted", async () => {
    const owner = await createVerifiedAccount(server);
    const trip = await makeWorkspace(server, owner, '旅行');
    const ids = await tasksIn(owner, trip, ['订酒店', '买车票']);
    const page = await openAs(owner);
    const answered = sharesAnswered(page);
    await afterSyncs(page, () => heldOf(page, ids), 2);

    await deleteWorkspace(server, owner, trip);
    const looked = answered();
    await afterSyncs(page, async () => answered() > looked, true);
    for (let i = 0; i < 3; i++) await afterSyncs(page, () => heldOf(page, ids), 2);
    await expect.poll(() => shownCount(page, '订酒店')).toBe(1);
  });

  it("a look whose own list did not come purges nothing of the account's own", async () => {
    const member = await createVerifiedAccount(server);
    const page = await openAs(member);
    const answered = sharesAnswered(page);
    await page.route('**/api/v1/sub-accounts', busy);
    // Made on another device: the stored copy of the own list lacks it.
    const work = await makeWorkspace(server, member, '工作');
    const ids = await tasksIn(member, work, ['交报告']);
    await afterSyncs(page, () => heldOf(page, ids), 1);
    const looked = answered();
    await afterSyncs(page, async () => answered() > looked + 1, true);
    expect(await heldOf(page, ids)).toBe(1);

    await page.unroute('**/api/v1/sub-accounts');
    for (let i = 0; i < 3; i++) await afterSyncs(page, () => heldOf(page, ids), 1);
    await expect.poll(() => shownCount(page, '交报告')).toBe(1);
  });
});
