import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { saveFile, saveTextFile } from './saveFile';
import { blobBytes, installFakeDownloads, installFakeHost, removeFakeHost, type FakeDownloads } from './testHost';

const BYTES = new Uint8Array([0, 1, 2, 250, 255]);

describe('saving inside the desktop host', () => {
  afterEach(() => removeFakeHost());

  it('writes the bytes to the chosen path, sent percent-encoded in the path header', async () => {
    const host = installFakeHost(() => 'C:\\用户\\文档\\备份 1.json');
    await expect(saveFile('merivane-export-20250312-0930.json', BYTES, 'application/json')).resolves.toBe('saved');
    expect(host.dialogCalls).toEqual([{ options: { defaultPath: 'merivane-export-20250312-0930.json' } }]);
    expect(host.writes).toHaveLength(1);
    expect(host.writes[0].path).toBe('C:\\用户\\文档\\备份 1.json');
    expect(host.writes[0].headers.path).toBe(encodeURIComponent('C:\\用户\\文档\\备份 1.json'));
    expect(Array.from(host.writes[0].bytes)).toEqual(Array.from(BYTES));
  });

  it.each([
    ['an ArrayBuffer', () => BYTES.slice().buffer],
    ['a Blob', () => new Blob([BYTES])],
  ])('accepts %s as the bytes', async (_, make) => {
    const host = installFakeHost(() => '/tmp/out.bin');
    await saveFile('out.bin', make(), 'application/octet-stream');
    expect(Array.from(host.writes[0].bytes)).toEqual(Array.from(BYTES));
  });

  it('gives "cancelled" and writes nothing when the dialog is closed without a choice', async () => {
    const host = installFakeHost(() => null);
    await expect(saveTextFile('a.csv', 'x', 'text/csv')).resolves.toBe('cancelled');
    expect(host.writes).toEqual([]);
    expect(host.invoke.mock.calls.map((c) => c[0])).toEqual(['plugin:dialog|save']);
  });

  it('passes a failing dialog or write to the caller unchanged', async () => {
    let host = installFakeHost(() => new Error('对话框打不开'));
    await expect(saveFile('a.json', BYTES, 'application/json')).rejects.toBe('对话框打不开');
    expect(host.writes).toEqual([]);

    host = installFakeHost(() => '/ro/a.json', '拒绝访问');
    await expect(saveFile('a.json', BYTES, 'application/json')).rejects.toBe('拒绝访问');
    expect(host.writes).toEqual([]);
  });

  it('encodes text as UTF-8 and adds no byte-order mark', async () => {
    const host = installFakeHost(() => '/tmp/a.txt');
    await saveTextFile('a.txt', '日历', 'text/plain');
    expect(Array.from(host.writes[0].bytes)).toEqual([0xe6, 0x97, 0xa5, 0xe5, 0x8e, 0x86]);
  });
});

describe('saving in a browser', () => {
  let downloads: FakeDownloads;
  beforeEach(() => {
    vi.useFakeTimers();
    downloads = installFakeDownloads();
  });
  afterEach(() => {
    downloads.restore();
    removeFakeHost();
    vi.useRealTimers();
  });

  it('downloads the bytes under the name and revokes the object URL after 1,000 ms', async () => {
    await expect(saveFile('merivane-export-20250312-0930.json', BYTES, 'application/json')).resolves.toBe('saved');
    expect(downloads.clicks).toEqual([{ href: 'blob:fake/1', download: 'merivane-export-20250312-0930.json' }]);
    const blob = downloads.blobs.get('blob:fake/1')!;
    expect(blob.type).toBe('application/json');
    expect(Array.from(await blobBytes(blob))).toEqual(Array.from(BYTES));
    // The anchor is not left behind in the page.
    expect(document.querySelectorAll('a')).toHaveLength(0);

    vi.advanceTimersByTime(999);
    expect(downloads.revoked).toEqual([]);
    vi.advanceTimersByTime(1);
    expect(downloads.revoked).toEqual(['blob:fake/1']);
  });

  it('takes the download path on Android although the page runs inside a host', async () => {
    const host = installFakeHost(() => '/never');
    const ua = vi.spyOn(navigator, 'userAgent', 'get').mockReturnValue('Mozilla/5.0 (Linux; Android 14)');
    try {
      await expect(saveTextFile('a.csv', '\uFEFFdate', 'text/csv')).resolves.toBe('saved');
    } finally {
      ua.mockRestore();
    }
    expect(host.invoke).not.toHaveBeenCalled();
    expect(downloads.clicks).toHaveLength(1);
    expect(Array.from(await blobBytes(downloads.blobs.get('blob:fake/1')!)).slice(0, 3)).toEqual([0xef, 0xbb, 0xbf]);
  });
});
