// What a push does with each answer a piece may meet, from the real sync server or a proxy before
// it, on a device of the page core: a body refused for what it holds (413 from nginx's body limit,
// 422 or 409 for one record) is split until the record refused stands alone, which is left out and
// named with why (and who refused it) while everything else reaches the server, and nothing
// promises a retry; a body refused for the moment (429, 503) stays queued, is sent again after a
// growing pause, and then arrives.
import { describe, expect, it } from 'vitest';
import { createVerifiedAccount } from './support/account';
import { openDevice, type Device } from './support/devices';
import { startNginxProxy } from './support/nginxProxy';
import { serverForFile } from './support/serverForFile';
import { liveRecords } from './support/serverRecords';

const server = serverForFile();
const RETRY = '将稍后自动重试';

/** Notes of `bytes` bytes each (characters of three bytes) created on the device; their ids. */
async function createNotes(device: Device, titles: readonly string[], bytes: number): Promise<string[]> {
  const notes = device.m.notes.useNoteStore;
  for (const title of titles) await notes.getState().create({ title, content: '字'.repeat(Math.floor(bytes / 3)) });
  return titles.map((title) => notes.getState().notes.find((note) => note.title === title)!.id);
}

const banner = (device: Device) => device.m.engine.useSyncStore.getState().syncReason;
const titlesOnServer = async (accessToken: string) => (await liveRecords(server, accessToken, 'notes')).map((note) => note.title).sort();
const titles = (prefix: string, count: number) => Array.from({ length: count }, (_, i) => `${prefix}${i + 1}`);

describe('nginx with its default 1 MiB body limit before the server', () => {
  it('a piece of six 200 KB notes is split and all reach the server; a note alone over the limit is left out, named with why', async () => {
    const acct = await createVerifiedAccount(server);
    const proxy = await startNginxProxy(server.port, { bodyLimit: '1m' });
    const device = await openDevice(() => ({ ...server, apiBase: proxy.apiBase }), acct);
    try {
      const six = titles('两百千字节的笔记', 6);
      await createNotes(device, six, 200_000);
      const [over] = await createNotes(device, ['超过代理限制的笔记'], 1_500_000);
      await createNotes(device, ['短笔记'], 30);
      const watch = device.m.pushWatch.watchPushes();
      await device.sync();
      watch.close();
      expect(await titlesOnServer(acct.accessToken)).toEqual([...six, '短笔记'].sort());
      const reason = '超过服务器或其前置代理的大小限制，未能同步，仅保存在本设备';
      expect(watch.outcome('note', over)).toEqual({ held: false, code: 'over_limit', reason });
      expect(banner(device)).toBe(`笔记「超过代理限制的笔记」${reason}`);
      expect(await device.m.repository.getRepository().pendingRows()).toEqual([]);
    } finally {
      device.close();
      await proxy.stop();
    }
  }, 300_000);
});

describe('a refusal of the piece holding one record', () => {
  it.each([
    [422, { data: null, message: '无法处理的记录', error_code: 'VALIDATION' }, 'refused', '服务器拒绝了这条记录（错误 422：无法处理的记录）'],
    [409, '<html>409 Conflict</html>', 'front', '服务器前的代理或防火墙拒绝了这条记录（错误 409）'],
  ])('%i: the other four notes reach the server; the one refused is left out with the status, and nothing promises a retry', async (status, data, code, told) => {
    const acct = await createVerifiedAccount(server);
    const device = await openDevice(() => server, acct);
    try {
      const [refused] = await createNotes(device, ['被拒绝的笔记'], 30);
      const others = titles('其他笔记', 4);
      await createNotes(device, others, 30);
      device.intercept = async (request, send) => (request.path === '/sync/push' && request.body?.includes(refused) ? { status, data } : send());
      const watch = device.m.pushWatch.watchPushes();
      await device.sync();
      watch.close();
      expect(await titlesOnServer(acct.accessToken)).toEqual(others.sort());
      const reason = `${told}，未能同步，仅保存在本设备`;
      expect(watch.outcome('note', refused)).toEqual({ held: false, code, reason });
      expect(banner(device)).toBe(`笔记「被拒绝的笔记」${reason}`);
      expect(await device.m.repository.getRepository().pendingRows()).toEqual([]);
    } finally {
      device.close();
    }
  }, 300_000);
});

describe('a refusal for the moment', () => {
  it.each([
    [429, { data: null, message: '请求过于频繁，请稍后再试', error_code: 'RATE_LIMITED' }],
    [503, { data: null, message: '服务器繁忙，请稍后重试', error_code: 'BUSY' }],
  ])('%i: the piece stays queued and is sent again after a growing pause, the banner says so, and then everything arrives', async (status, data) => {
    const acct = await createVerifiedAccount(server);
    const device = await openDevice(() => server, acct);
    try {
      const five = titles('笔记', 5);
      await createNotes(device, five, 30);
      // The pause the engine waited before each push refused: the back-off as it stood then.
      const pauses: number[] = [];
      let refusing = true;
      device.intercept = async (request, send) => {
        if (request.path !== '/sync/push' || !refusing) return send();
        pauses.push(device.m.engine.currentBackoffMs());
        return { status, data };
      };
      await device.sync().catch(() => {});
      // Sent again by the engine alone.
      await expect.poll(() => pauses.length, { timeout: 120_000, interval: 200 }).toBeGreaterThanOrEqual(3);
      await expect.poll(() => banner(device)).toBe(`同步失败：服务器拒绝了上传（错误 ${status}），部分修改尚未同步到云端，${RETRY}`);
      expect(pauses).toEqual([...pauses].sort((a, b) => a - b));
      expect(pauses.at(-1)).toBeGreaterThan(pauses[0]);
      expect(await device.m.repository.getRepository().pendingRows()).toHaveLength(5);
      expect(await titlesOnServer(acct.accessToken)).toEqual([]);

      refusing = false;
      await device.sync().catch(() => {});
      await expect.poll(() => titlesOnServer(acct.accessToken)).toEqual(five.sort());
      await expect.poll(() => banner(device)).toBeNull();
      expect(await device.m.repository.getRepository().pendingRows()).toEqual([]);
    } finally {
      device.close();
    }
  }, 300_000);
});
