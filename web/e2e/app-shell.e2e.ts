// The page as a user runs it in Chromium against the real sync server: a stored session opens
// the calendar route and syncs, a connection that comes back syncs at once, and two browsers
// that changed the same field of one task meet in the conflict dialog.
//
// The login screen and the task editors are not part of these tests: the session is put into
// localStorage the way the page stores it, and a local edit is written the way the page's own
// edit path leaves it in the local database (the changed record plus its queue row with the
// version it started from), so the page's sync engine picks it up like any other edit.
import { beforeAll, describe, expect, it } from 'vitest';
import type { Page, Response } from 'playwright-core';
import { apiCall, createVerifiedAccount, login, storedSessionText, type TestAccount } from './support/account';
import { launchBrowser, type LaunchedBrowser } from './support/browser';
import type { RunningServer } from './support/server';
import { serverForFile } from './support/serverForFile';
import { pushRecords } from './support/serverRecords';
import { testTask } from '../core/testing/records';

/** A new task of `userId` as another device would push it. */
function newTask(userId: string, content: string) {
  const now = Date.now();
  return {
    ...testTask(crypto.randomUUID(), { user_id: userId, date: '2026-03-01', content, created_at: now, updated_at: now }),
    deleted_at: null,
  };
}

/** Stores the session (and a finished first-run guide) for the next load of the page. */
async function seedSession(page: Page, server: RunningServer, session: TestAccount) {
  await page.goto(`${server.origin}/login`);
  await page.evaluate((text) => {
    localStorage.setItem('calendar.auth', text);
    localStorage.setItem('calendar.onboarding.done.v1', '1');
  }, storedSessionText(session));
}

const isPull = (r: Response) => r.url().endsWith('/api/v1/sync/pull') && r.request().method() === 'POST';
const isPush = (r: Response) => r.url().endsWith('/api/v1/sync/push') && r.request().method() === 'POST';

/** A task row of the page's local database, or null. Only after the page has opened it. */
function localTask(page: Page, id: string): Promise<Record<string, unknown> | null> {
  return page.evaluate(async (taskId) => {
    const db = await new Promise<IDBDatabase>((resolve, reject) => {
      const req = indexedDB.open('calendar-local');
      req.onsuccess = () => resolve(req.result);
      req.onerror = () => reject(req.error);
    });
    try {
      if (!db.objectStoreNames.contains('tasks')) return null;
      return await new Promise<Record<string, unknown> | null>((resolve, reject) => {
        const req = db.transaction('tasks').objectStore('tasks').get(taskId);
        req.onsuccess = () => resolve((req.result as Record<string, unknown>) ?? null);
        req.onerror = () => reject(req.error);
      });
    } finally {
      db.close();
    }
  }, id);
}

/** A local edit as the page's edit path leaves it: the new version stored and queued with its base. */
function editLocally(page: Page, id: string, content: string): Promise<void> {
  return page.evaluate(
    async ({ taskId, text }) => {
      const db = await new Promise<IDBDatabase>((resolve, reject) => {
        const req = indexedDB.open('calendar-local');
        req.onsuccess = () => resolve(req.result);
        req.onerror = () => reject(req.error);
      });
      const done = (req: IDBRequest) =>
        new Promise<unknown>((resolve, reject) => {
          req.onsuccess = () => resolve(req.result);
          req.onerror = () => reject(req.error);
        });
      try {
        const tx = db.transaction(['tasks', 'pending'], 'readwrite');
        const tasks = tx.objectStore('tasks');
        const pending = tx.objectStore('pending');
        const current = (await done(tasks.get(taskId))) as Record<string, unknown>;
        const queued = (await done(pending.get(`task:${taskId}`))) as { base?: unknown } | undefined;
        const edited = { ...current, content: text, updated_at: Date.now() };
        tasks.put(edited);
        pending.put({ key: `task:${taskId}`, entity: 'task', record: edited, base: queued?.base ?? current });
        await new Promise<void>((resolve, reject) => {
          tx.oncomplete = () => resolve();
          tx.onerror = () => reject(tx.error);
        });
      } finally {
        db.close();
      }
    },
    { taskId: id, text: content },
  );
}

/** Drops the connection and brings it back, as a laptop leaving and rejoining a network does. */
async function reconnect(browser: LaunchedBrowser) {
  await browser.context.setOffline(true);
  await browser.context.setOffline(false);
}

async function contentOf(page: Page, id: string): Promise<unknown> {
  return (await localTask(page, id))?.content ?? null;
}

describe('page shell against the sync server', () => {
  let owner: TestAccount;
  const browsers: LaunchedBrowser[] = [];
  const server = serverForFile({
    // A long published interval: every sync in these tests has a cause the test chose.
    extraArgs: ['--sync-interval', '3600'],
    browsers,
  });

  beforeAll(async () => {
    owner = await createVerifiedAccount(server);
  });

  async function openBrowser(): Promise<LaunchedBrowser> {
    const b = await launchBrowser();
    browsers.push(b);
    return b;
  }

  it('a stored session opens on "/", syncs the server\'s tasks, and does so again after a reload', async () => {
    const writer = await login(server, owner.email, owner.password);
    const task = newTask(owner.userId, '从另一台设备来的任务');
    await pushRecords(server, writer, { tasks: [task] });

    const b = await openBrowser();
    const session = await login(server, owner.email, owner.password);
    await seedSession(b.page, server, session);

    const firstPull = b.page.waitForResponse(isPull);
    await b.page.goto(`${server.origin}/no/such/page`);
    expect((await firstPull).status()).toBe(200);
    expect(new URL(b.page.url()).pathname).toBe('/');
    await expect.poll(() => contentOf(b.page, task.id)).toBe('从另一台设备来的任务');

    const later = newTask(owner.userId, '重新载入后才有的任务');
    await pushRecords(server, writer, { tasks: [later] });
    const pullAfterReload = b.page.waitForResponse(isPull);
    await b.page.reload();
    await pullAfterReload;
    expect(new URL(b.page.url()).pathname).toBe('/');
    await expect.poll(() => contentOf(b.page, later.id)).toBe('重新载入后才有的任务');
  });

  it('coming back online syncs at once', async () => {
    const b = await openBrowser();
    const session = await login(server, owner.email, owner.password);
    await seedSession(b.page, server, session);
    const firstPull = b.page.waitForResponse(isPull);
    await b.page.goto(`${server.origin}/`);
    await firstPull;

    const writer = await login(server, owner.email, owner.password);
    const task = newTask(owner.userId, '离线期间新增');
    await b.context.setOffline(true);
    await pushRecords(server, writer, { tasks: [task] });
    // Nothing syncs while offline, and nothing would before the hour-long poll.
    await b.page.waitForTimeout(500);
    expect(await localTask(b.page, task.id)).toBeNull();

    // At once: the published hour is the only other cause of a pull, so any bound below it tells.
    const pullOnReturn = b.page.waitForResponse(isPull);
    await b.context.setOffline(false);
    await pullOnReturn;
    await expect.poll(() => contentOf(b.page, task.id)).toBe('离线期间新增');
  });

  it('the same field changed in two browsers opens the conflict dialog in the second; "用我的" makes both agree', async () => {
    const writer = await login(server, owner.email, owner.password);
    const task = newTask(owner.userId, '周会');
    await pushRecords(server, writer, { tasks: [task] });

    const first = await openBrowser();
    const second = await openBrowser();
    for (const b of [first, second]) {
      await seedSession(b.page, server, await login(server, owner.email, owner.password));
      const pulled = b.page.waitForResponse(isPull);
      await b.page.goto(`${server.origin}/`);
      await pulled;
      await expect.poll(() => contentOf(b.page, task.id)).toBe('周会');
    }

    // The first browser's change reaches the server first.
    await editLocally(first.page, task.id, '周会（改到三楼）');
    const firstPush = first.page.waitForResponse(isPush);
    await reconnect(first);
    await firstPush;
    const stored = await apiCall(server, 'POST', '/sync/pull', { since: 0 }, writer.accessToken);
    expect(stored.body.data.tasks.find((t: { id: string }) => t.id === task.id).content).toBe('周会（改到三楼）');

    // The second browser changed the same field from the same starting version.
    await editLocally(second.page, task.id, '周会（取消）');
    await reconnect(second);
    const dialog = second.page.getByRole('dialog', { name: '同步冲突（1）' });
    await dialog.waitFor();
    expect(await dialog.getByText('内容', { exact: true }).count()).toBe(1);
    expect(await dialog.getByText('周会（取消）').count()).toBe(1);
    expect(await dialog.getByText('周会（改到三楼）').count()).toBeGreaterThan(0);
    // Until the user decides, the server's version is the one kept.
    await expect.poll(() => contentOf(second.page, task.id)).toBe('周会（改到三楼）');
    expect(await first.page.getByRole('dialog').count()).toBe(0);

    const minePushed = second.page.waitForResponse(isPush);
    await dialog.getByRole('button', { name: '用我的' }).click();
    await dialog.waitFor({ state: 'detached' });
    await minePushed;
    await expect.poll(() => contentOf(second.page, task.id)).toBe('周会（取消）');

    // The first browser's next sync brings the chosen version.
    await reconnect(first);
    await expect.poll(() => contentOf(first.page, task.id), { timeout: 10_000 }).toBe('周会（取消）');
    const final = await apiCall(server, 'POST', '/sync/pull', { since: 0 }, writer.accessToken);
    expect(final.body.data.tasks.find((t: { id: string }) => t.id === task.id).content).toBe('周会（取消）');
    expect(await first.page.getByRole('dialog').count()).toBe(0);
  });
});
