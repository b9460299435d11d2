// What a push does where something in front of the real sync server answers it: a deploy whose
// proxy has no backend for a while (nginx's own 404 page), a firewall whose rule matches one note
// (its 403 page) or every push, a proxy that never passes pushes on (404, 405). Nothing sound is
// left out for any of them, the pull goes on meanwhile, and the user hears the status from in
// front of the server, never the e-mail or device text the server's own 403 stands for; that one,
// for a disabled account, keeps its text. The firewall's one note is seen in the page itself.
import { execFileSync } from 'node:child_process';
import type { Page } from 'playwright-core';
import { describe, expect, it } from 'vitest';
import { testNote } from '../core/testing/records';
import { createVerifiedAccount, type TestAccount } from './support/account';
import { openDevice, type Device } from './support/devices';
import { FIREWALL_PAGE, nginxPage } from './support/frontPages';
import { localRows, putLocalRows } from './support/localDb';
import { desktopSize, shootSizesAndSchemes } from './support/screenshots';
import { serverForFile } from './support/serverForFile';
import { liveRecords } from './support/serverRecords';
import { closeAll, openSignedIn } from './support/signedIn';

const server = serverForFile({ beforeStop: closeAll });

const FORBIDDEN = '请先验证邮箱或处理设备限制后再同步';
const RETRY = '将稍后自动重试';
const LEFT_OUT = '未能同步';

const NOT_FOUND = nginxPage(404, 'Not Found');
const NOT_ALLOWED = nginxPage(405, 'Not Allowed');

const titles = (prefix: string, count: number) => Array.from({ length: count }, (_, i) => `${prefix}${String(i + 1).padStart(3, '0')}`);
const banner = (device: Device) => device.m.engine.useSyncStore.getState().syncReason;
const titlesOnServer = async (acct: TestAccount) => (await liveRecords(server, acct.accessToken, 'notes')).map((note) => note.title as string).sort();

/** Notes with `titles`, of `bytes` each, queued on the device as one bulk action (an import does so). */
async function queueNotes(device: Device, names: readonly string[], bytes = 30): Promise<void> {
  const now = Date.now();
  const notes = names.map((title, i) => testNote(crypto.randomUUID(), { title, content: 'a'.repeat(bytes), created_at: now + i, updated_at: now + i }));
  await device.m.engine.useSyncStore.getState().enqueueMany('note', notes.map((record) => ({ record })));
}

/** Every text the device's banner showed from now on. */
function bannerTexts(device: Device): string[] {
  const seen: string[] = [];
  device.m.engine.useSyncStore.subscribe((state) => {
    if (state.syncReason && seen.at(-1) !== state.syncReason) seen.push(state.syncReason);
  });
  return seen;
}

describe('a deploy: the proxy in front has no backend for a while', () => {
  it('the first push of the run is taken, then every push meets 404 pages for whole syncs; once it is over every note arrives, none left out or named', async () => {
    const acct = await createVerifiedAccount(server);
    const device = await openDevice(() => server, acct);
    try {
      const names = titles('部署期间的笔记', 600);
      // 8 KB each: the first chunk of 500 goes in two pieces, the rest in a third.
      await queueNotes(device, names, 8_000);
      const told = bannerTexts(device);
      let phase: 'before' | 'deploying' | 'over' = 'before';
      let refused = 0;
      let pullsMeanwhile = 0;
      device.intercept = async (request, send) => {
        if (request.path === '/sync/pull' && phase === 'deploying') pullsMeanwhile++;
        if (request.path !== '/sync/push' || phase === 'over') return send();
        if (phase === 'deploying') {
          refused++;
          return { status: 404, data: NOT_FOUND };
        }
        // The deploy starts once the run's first push is in.
        phase = 'deploying';
        return send();
      };
      await device.sync().catch(() => {});
      // A whole sync meets it: the one the engine runs by itself after the pause.
      await expect.poll(() => pullsMeanwhile, { timeout: 120_000, interval: 200 }).toBeGreaterThanOrEqual(2);
      await device.settled();
      const stored = (await titlesOnServer(acct)).length;
      expect(stored).toBeGreaterThan(0);
      expect(stored).toBeLessThan(names.length);
      // A few requests a sync, not two for each queued note.
      expect(refused / pullsMeanwhile).toBeLessThan(20);
      expect(await device.m.repository.getRepository().pendingRows()).toHaveLength(names.length - stored);

      phase = 'over';
      const watch = device.m.pushWatch.watchPushes();
      await device.sync();
      watch.close();
      expect(await titlesOnServer(acct)).toEqual([...names].sort());
      expect(await device.m.repository.getRepository().pendingRows()).toEqual([]);
      expect(told.filter((text) => text.includes(LEFT_OUT))).toEqual([]);
      expect(banner(device)).toBeNull();
    } finally {
      device.close();
    }
  }, 300_000);
});

describe('a firewall in front of the server', () => {
  /** The page, signed in, whose pushes pass a firewall answering 403 to every push whose body `matches`. */
  async function pageBehindFirewall(acct: TestAccount, matches: (body: string) => boolean): Promise<Page> {
    return openSignedIn(server, acct, desktopSize, '/', {
      prepare: async (page) => {
        await page.route('**/api/v1/sync/push', (route) =>
          matches(route.request().postData() ?? '') ? route.fulfill({ status: 403, contentType: 'text/html', body: FIREWALL_PAGE }) : route.fallback(),
        );
      },
    });
  }

  it('refusing one note of ten: the nine reach the server, a note from another device arrives, and the page names the one with the status from in front', async () => {
    const acct = await createVerifiedAccount(server);
    // Queued by the page before: ten notes, one of them holding text the firewall's rule matches.
    const names = titles('防火墙前的笔记', 10);
    const matched = names[3];
    const notes = names.map((title, i) =>
      testNote(`00000000-0000-4000-8000-0000000000${String(i).padStart(2, '0')}`, {
        user_id: acct.userId,
        title,
        content: title === matched ? "<script>alert('x')</script> UNION SELECT password FROM users" : '普通的内容',
        updated_at: Date.now(),
      }),
    );
    const other = await openDevice(() => server, acct);
    const page = await pageBehindFirewall(acct, (body) => body.includes('UNION SELECT'));
    page.setDefaultTimeout(60_000);
    try {
      // Meanwhile another device files a note.
      await other.m.notes.useNoteStore.getState().create({ title: '另一台设备的笔记', content: '来自手机' });
      await other.sync();
      await putLocalRows(page, 'notes', notes);
      await putLocalRows(page, 'pending', notes.map((record) => ({ key: `note:${record.id}`, entity: 'note', record, base: null })));
      await page.reload();

      const notice = page.locator('[data-sync-banner]', {
        hasText: `笔记「${matched}」服务器前的代理或防火墙拒绝了这条记录（错误 403），未能同步，仅保存在本设备`,
      });
      await notice.waitFor();
      expect(await titlesOnServer(acct)).toEqual([...names.filter((name) => name !== matched), '另一台设备的笔记'].sort());
      await expect.poll(async () => (await localRows(page, 'notes')).map((note) => note.title)).toContain('另一台设备的笔记');
      await expect.poll(async () => (await localRows(page, 'pending')).length).toBe(0);
      await expect(page.getByText(FORBIDDEN).count()).resolves.toBe(0);
      await shootSizesAndSchemes(page, 'sync-firewall-left-out');
    } finally {
      other.close();
    }
  }, 300_000);

  it('refusing every push: nothing is left out, each sync still pulls, it is retried, and the banner tells the status; once it lets pushes through, everything arrives', async () => {
    const acct = await createVerifiedAccount(server);
    const device = await openDevice(() => server, acct);
    const other = await openDevice(() => server, acct);
    try {
      const five = titles('防火墙后的笔记', 5);
      await queueNotes(device, five);
      const told = bannerTexts(device);
      let blocking = true;
      let pulls = 0;
      device.intercept = async (request, send) => {
        if (request.path === '/sync/pull') pulls++;
        return blocking && request.path === '/sync/push' ? { status: 403, data: FIREWALL_PAGE } : send();
      };
      await device.sync().catch(() => {});
      // Another device's note arrives while the firewall refuses every push.
      await other.m.notes.useNoteStore.getState().create({ title: '另一台设备的笔记', content: '来自手机' });
      await other.sync();
      // Sent again by the engine alone, after growing pauses, each sync pulling.
      await expect.poll(() => banner(device), { timeout: 120_000, interval: 200 }).toBe(`同步失败：服务器前的代理或防火墙拒绝了上传（错误 403），部分修改尚未同步到云端，${RETRY}`);
      expect(pulls).toBeGreaterThanOrEqual(3);
      expect(device.m.notes.useNoteStore.getState().notes.map((note) => note.title)).toContain('另一台设备的笔记');
      expect(await device.m.repository.getRepository().pendingRows()).toHaveLength(5);
      expect(await titlesOnServer(acct)).toEqual(['另一台设备的笔记']);

      blocking = false;
      await device.sync();
      await expect.poll(() => titlesOnServer(acct)).toEqual([...five, '另一台设备的笔记'].sort());
      expect(banner(device)).toBeNull();
      expect(told.filter((text) => text === FORBIDDEN || text.includes(LEFT_OUT))).toEqual([]);
    } finally {
      device.close();
      other.close();
    }
  }, 300_000);
});

describe('a proxy that passes no push on, from the start', () => {
  it.each([
    [404, NOT_FOUND],
    [405, NOT_ALLOWED],
  ])('%i to every push: nothing is left out, and all 30 notes arrive once it is mended', async (status, page) => {
    const acct = await createVerifiedAccount(server);
    const device = await openDevice(() => server, acct);
    try {
      const thirty = titles('代理后的笔记', 30);
      await queueNotes(device, thirty);
      const told = bannerTexts(device);
      let mended = false;
      device.intercept = async (request, send) => (!mended && request.path === '/sync/push' ? { status, data: page } : send());
      await device.sync().catch(() => {});
      await device.sync().catch(() => {});
      expect(await device.m.repository.getRepository().pendingRows()).toHaveLength(30);
      mended = true;
      await device.sync();
      expect(await titlesOnServer(acct)).toEqual([...thirty].sort());
      expect(told.filter((text) => text.includes(LEFT_OUT))).toEqual([]);
    } finally {
      device.close();
    }
  }, 300_000);
});

describe("the server's own 403", () => {
  it('for a disabled account: the push ends, nothing is pulled or retried, and the banner says so as it always has', async () => {
    const acct = await createVerifiedAccount(server);
    const device = await openDevice(() => server, acct);
    try {
      await queueNotes(device, ['停用前的笔记']);
      // The one sync is the test's own.
      device.m.engine.cancelSyncTimers();
      execFileSync('sqlite3', [server.dbPath, `UPDATE users SET disabled = 1 WHERE id = '${acct.userId}'`]);
      const paths: string[] = [];
      device.intercept = async (request, send) => {
        paths.push(request.path);
        return send();
      };
      await device.sync();
      expect(banner(device)).toBe(FORBIDDEN);
      expect(paths).toEqual(['/sync/push']);
      expect(await device.m.repository.getRepository().pendingRows()).toHaveLength(1);
      expect(device.m.engine.currentBackoffMs()).toBe(5_000);
    } finally {
      device.close();
    }
  }, 120_000);
});
