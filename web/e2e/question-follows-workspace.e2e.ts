// A sync question names the workspaces its values are in for as long as it is open, in Chromium
// against the real sync server, the account's other device making the changes: the question
// about a note's workspace first meets one deleted since (its fetched list lacks it: it is gone),
// then follows the other device's newer copy into a workspace made later while every fetch of
// the list fails: it waits for the list ("正在获取工作空间…") instead of calling it gone, and
// names it once the list comes. Screenshots of the question, at both sizes, light and dark, go
// to test-results/question-follows-workspace-*.
import type { Page } from 'playwright-core';
import { beforeAll, describe, expect, it } from 'vitest';
import { apiCall, createVerifiedAccount, type TestAccount } from './support/account';
import { watchApi, type ApiTraffic } from './support/apiTraffic';
import { launchBrowser, type LaunchedBrowser } from './support/browser';
import { openDevice, type Device } from './support/devices';
import { localRows } from './support/localDb';
import { desktopSize, phoneSize, shootOpened } from './support/screenshots';
import { serverForFile } from './support/serverForFile';
import { makeWorkspace as makeWorkspaceOf } from './support/sharedWorkspace';
import { loadSignedIn } from './support/signedIn';

const browsers: LaunchedBrowser[] = [];
const server = serverForFile({ browsers, beforeStop: async () => other?.close() });
let account: TestAccount;
/** Another device of the account: the page core's stores and engine. */
let other: Device;
let page: Page;
let traffic: ApiTraffic;

const makeWorkspace = (name: string) => makeWorkspaceOf(server, account, name);

/** The page syncs at once, as it does when the connection comes back. */
const syncNow = () => page.evaluate(() => window.dispatchEvent(new Event('online')));

beforeAll(async () => {
  account = await createVerifiedAccount(server);
  await makeWorkspace('工作');
  other = await openDevice(() => server, account);
  const b = await launchBrowser({ viewport: desktopSize });
  browsers.push(b);
  // A busy machine serves the first bundle slowly; waits are for states, never for time.
  b.page.setDefaultTimeout(60_000);
  page = b.page;
  traffic = await watchApi(page, server);
  await loadSignedIn(page, server, account, '/notes', {
    storage: { 'calendar.displaySettings': JSON.stringify({ showNotes: true }) },
  });
});

describe('a question about a workspace, open while the record moves on', { timeout: 240_000 }, () => {
  // The question fetched the list once: the workspace the newer copy went to was called gone.
  it('waits for the list of a workspace made later, after calling a deleted one gone, and names it once the list comes', async () => {
    const notes = () => other.m.notes.useNoteStore.getState();
    const entry = page.locator('[data-notes-list] [data-note-entry]').filter({ hasText: '山行记' });
    const workspaceField = () => page.getByLabel('归属工作空间', { exact: true });
    await page.locator('[data-notes-list]').waitFor();
    await notes().create({ title: '山行记', content: '' });
    const id = notes().notes.find((n) => n.title === '山行记')!.id;
    await other.sync();
    await syncNow();
    await entry.click();
    await expect.poll(() => workspaceField().inputValue()).toBe('');

    // Both devices move the note; the other device's workspace is deleted since (the note keeps its id).
    await page.context().setOffline(true);
    await workspaceField().selectOption({ label: '工作' });
    const old = await makeWorkspace('旧地');
    await notes().update(id, { sub_account_id: old });
    await other.sync();
    expect((await apiCall(server, 'DELETE', `/sub-accounts/${old}`, undefined, account.accessToken)).status).toBe(200);
    await page.context().setOffline(false);
    await syncNow();

    const question = page.getByRole('dialog', { name: '同步冲突（1）' });
    const theirs = question.locator('[data-conflict-field="sub_account_id"] [data-conflict-side="theirs"]');
    await expect.poll(() => theirs.textContent(), { timeout: 60_000 }).toBe('已不在列表中的工作空间');

    // The other device moves the note on, into a workspace made now, while the list cannot be fetched.
    const release = await traffic.failEvery('/sub-accounts');
    const hills = await makeWorkspace('山野');
    await notes().update(id, { sub_account_id: hills });
    await other.sync();
    const failuresBefore = traffic.failures('/sub-accounts');
    await syncNow();
    await expect
      .poll(async () => (await localRows(page, 'notes')).find((row) => row.id === id)?.sub_account_id, { timeout: 60_000 })
      .toBe(hills);
    await expect.poll(() => traffic.failures('/sub-accounts'), { timeout: 60_000 }).toBeGreaterThan(failuresBefore);
    for (const size of [desktopSize, phoneSize]) {
      await page.setViewportSize(size);
      await expect.poll(() => theirs.textContent(), { timeout: 30_000 }).toBe('正在获取工作空间…');
    }
    await shootOpened(page, 'question-follows-workspace-waiting', question);

    await release();
    await syncNow();
    for (const size of [desktopSize, phoneSize]) {
      await page.setViewportSize(size);
      await expect.poll(() => theirs.textContent(), { timeout: 60_000 }).toBe('山野');
    }
    await shootOpened(page, 'question-follows-workspace-named', question);
    await question.getByRole('button', { name: '保留（服务器版本）', exact: true }).click();
    await question.waitFor({ state: 'detached' });
  });
});
