// The workspace list follows another device of the account, in Chromium against the real sync
// server, without a reload or a new login: the other device makes workspace 旅游 and files a note
// there while this one, offline, files the same note into 工作; the question says 我的 "工作" and
// 服务器 "旅游" at both sizes, the note's 归属工作空间 shows 旅游 once the server's version is
// kept, and the switcher lists 旅游. An idle page whose other device keeps writing asks for
// nothing beside its pulls. Screenshots of the question and the switcher go to test-results/.
import type { Locator, Page } from 'playwright-core';
import { beforeAll, describe, expect, it } from 'vitest';
import { createVerifiedAccount, type TestAccount } from './support/account';
import { launchBrowser, type LaunchedBrowser } from './support/browser';
import { openDevice, type Device } from './support/devices';
import { desktopSize, phoneSize, shootOpened, shootSizesAndSchemes } from './support/screenshots';
import { serverForFile } from './support/serverForFile';
import { makeWorkspace as makeWorkspaceOf } from './support/sharedWorkspace';
import { loadSignedIn } from './support/signedIn';

const browsers: LaunchedBrowser[] = [];
// A short sync period: the idle page's pulls come within seconds.
const server = serverForFile({ extraArgs: ['--sync-interval', '5'], browsers, beforeStop: async () => other?.close() });
let account: TestAccount;
/** Another device of the account: the page core's stores and engine. */
let other: Device;
let page: Page;
/** The API paths the page asked for, in order. */
const asked: string[] = [];

const makeWorkspace = (name: string) => makeWorkspaceOf(server, account, name);

const notes = () => other.m.notes.useNoteStore.getState();
const button = (scope: Page | Locator, name: string) => scope.getByRole('button', { name, exact: true });
const entry = (title: string) => page.locator('[data-notes-list] [data-note-entry]').filter({ hasText: title });
const workspaceField = () => page.getByLabel('归属工作空间', { exact: true });
const switcher = () => page.locator('[data-workspace-switcher] > button');
const menu = () => page.locator('[data-workspace-menu]');
/** The page syncs at once, as it does when the connection comes back. */
const syncNow = () => page.evaluate(() => window.dispatchEvent(new Event('online')));
const pulls = () => asked.filter((path) => path === '/sync/pull').length;

beforeAll(async () => {
  account = await createVerifiedAccount(server);
  await makeWorkspace('工作');
  other = await openDevice(() => server, account);
  const b = await launchBrowser({ viewport: desktopSize });
  browsers.push(b);
  // A busy machine serves the first bundle slowly; waits are for states, never for time.
  b.page.setDefaultTimeout(60_000);
  b.page.on('request', (request) => {
    const path = new URL(request.url()).pathname;
    const api = new URL(server.apiBase).pathname.replace(/\/$/, '');
    if (path.startsWith(`${api}/`)) asked.push(path.slice(api.length));
  });
  await loadSignedIn(b.page, server, account, '/notes', {
    storage: { 'calendar.displaySettings': JSON.stringify({ showNotes: true }) },
  });
  page = b.page;
  await page.locator('[data-notes-list]').waitFor();
});

describe('the workspace list follows the other device', { timeout: 300_000 }, () => {
  it('a workspace made on the other device is named in the question, the note and the switcher, without a new login', async () => {
    await notes().create({ title: '游记', content: '' });
    const id = notes().notes.find((n) => n.title === '游记')!.id;
    await other.sync();
    await syncNow();
    await entry('游记').click();
    await expect.poll(() => workspaceField().inputValue()).toBe('');

    await page.context().setOffline(true);
    await workspaceField().selectOption({ label: '工作' });
    const travel = await makeWorkspace('旅游');
    await notes().update(id, { sub_account_id: travel });
    await other.sync();
    await page.context().setOffline(false);
    await syncNow();

    const question = page.getByRole('dialog', { name: '同步冲突（1）' });
    const block = question.locator('[data-conflict-field="sub_account_id"]');
    const side = (which: string) => block.locator(`[data-conflict-side="${which}"]`);
    for (const size of [desktopSize, phoneSize]) {
      await page.setViewportSize(size);
      await side('theirs').getByText('旅游', { exact: true }).waitFor();
      expect(await side('mine').textContent()).toBe('工作');
    }
    await shootOpened(page, 'question-new-workspace', question);
    await page.setViewportSize(desktopSize);
    await button(question, '保留（服务器版本）').click();
    await question.waitFor({ state: 'detached' });

    await expect.poll(() => workspaceField().inputValue()).toBe(travel);
    expect(await workspaceField().locator('option:checked').textContent()).toBe('旅游');
    // To the calendar inside the page, as its own links go: no reload, no new login.
    await page.evaluate(() => {
      history.pushState(null, '', '/');
      window.dispatchEvent(new PopStateEvent('popstate'));
    });
    await switcher().click();
    await menu().getByText('旅游', { exact: true }).waitFor();
    await shootSizesAndSchemes(page, 'workspace-switcher-followed');
    await expect.poll(() => menu().getByText('旅游', { exact: true }).isVisible()).toBe(true);
    await page.setViewportSize(desktopSize);
    await switcher().click();
    await menu().waitFor({ state: 'detached' });
    await page.evaluate(() => {
      history.pushState(null, '', '/notes');
      window.dispatchEvent(new PopStateEvent('popstate'));
    });
    await page.locator('[data-notes-list]').waitFor();
  });

  // The page used to ask for the timetable configuration after every pull: two requests a sync,
  // four a minute at the default interval of 30 s. Now the pull alone, while neither list changed.
  it('an idle page whose other device keeps writing sends its pulls and nothing else', async () => {
    // The session's first pull has asked for both lists already; from here on, nothing changes them.
    await expect.poll(pulls, { timeout: 60_000 }).toBeGreaterThan(0);
    const from = asked.length;
    const pullsBefore = pulls();
    for (let round = 1; round <= 4; round++) {
      await notes().create({ title: `第 ${round} 条`, content: '' });
      await other.sync();
      await expect.poll(pulls, { timeout: 60_000 }).toBeGreaterThanOrEqual(pullsBefore + round);
      await entry(`第 ${round} 条`).waitFor();
    }
    const since = asked.slice(from);
    expect(since.filter((path) => path !== '/sync/pull')).toEqual([]);
    expect(since.length).toBeGreaterThanOrEqual(4);
  });
});
