// What the user typed or picked stands when an answer arrives late, in Chromium against the real
// sync server and loopback stand-ins of the weather and IP services, at the desktop and the phone
// size:
// - 笔记: 新建 is pressed while the notes table is slow, and the open note 周会 is typed into
//   before the new one is written: the typing is saved into 周会, then the new note is selected.
// - 笔记: a note of 20,000 characters titled with 150 (another client's) gets two keys at the
//   start of each field, past the editor's limits, and then a word typed over its first two
//   characters: the keys past the limit are refused, the edit is taken, and the server holds the
//   rest of both whole.
// - 天气: 北京市 东城区 is picked while 定位 waits for the IP service: the pick stays, and the
//   message says what was found.
// Screenshots of each screen at its last step, light and dark, go to test-results/.
import { rmSync } from 'node:fs';
import path from 'node:path';
import type { Page, Route } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { createVerifiedAccount, type TestAccount } from './support/account';
import { holdTable, localRows } from './support/localDb';
import { desktopSize, phoneSize, shootSchemes } from './support/screenshots';
import { startServer, type RunningServer } from './support/server';
import { pushRecords, storedRecord } from './support/serverRecords';
import { closeAll, openSignedIn } from './support/signedIn';
import { buildPageFor, hangzhouPoint, startIpStub, startWeatherStub, type IpStub, type WeatherStub } from './support/weather';
import { testNote } from '../core/testing/records';

let server: RunningServer;
let weather: WeatherStub;
let ip: IpStub;
let webRoot: string;

beforeAll(async () => {
  weather = await startWeatherStub();
  ip = await startIpStub(() => hangzhouPoint);
  webRoot = buildPageFor({ weather: weather.origin, ip: ip.origin });
  server = await startServer({ webRoot });
}, 300_000);

afterAll(async () => {
  await closeAll();
  await server?.stop();
  await weather?.stop();
  await ip?.stop();
  if (webRoot) rmSync(path.dirname(webRoot), { recursive: true, force: true });
});

const notesOn = JSON.stringify({ showNotes: true });
const sizes = [
  ['desktop', desktopSize],
  ['phone', phoneSize],
] as const;

async function open(acct: TestAccount, viewport: typeof desktopSize, at: string, settings: string): Promise<Page> {
  const page = await openSignedIn(server, acct, viewport, at, {
    initScript: `localStorage.setItem('calendar.displaySettings', ${JSON.stringify(settings)});`,
  });
  // A busy machine serves the first bundle slowly; waits are for states, never for time.
  page.setDefaultTimeout(60_000);
  return page;
}

const visibleButton = (page: Page, name: RegExp) => page.getByRole('button', { name }).filter({ visible: true }).first();
const titleField = (page: Page) => page.getByRole('textbox', { name: '笔记标题' });
const contentField = (page: Page) => page.getByRole('textbox', { name: '笔记内容' });

/** The page syncs at once, as it does when the connection comes back. */
const syncNow = (page: Page) => page.evaluate(() => window.dispatchEvent(new Event('online')));

async function pushNote(acct: TestAccount, fields: Parameters<typeof testNote>[1]): Promise<string> {
  const now = Date.now();
  const id = crypto.randomUUID();
  await pushRecords(server, acct, { notes: [testNote(id, { user_id: acct.userId, created_at: now, updated_at: now, deleted_at: null, ...fields })] });
  return id;
}

/** Opens the note in the editor: selected already beside the list, picked from it on a phone. */
async function openNote(page: Page, id: string): Promise<void> {
  const entry = page.locator(`[data-note-entry="${id}"]`);
  await entry.waitFor();
  if ((await entry.getAttribute('aria-current')) !== 'true' || !(await titleField(page).isVisible())) await entry.click();
  await titleField(page).waitFor();
}

/** The server's copy of a note once the page's sync has carried `wanted` of it there. */
async function serverNoteBecomes(page: Page, acct: TestAccount, id: string, wanted: (note: Record<string, unknown>) => unknown, expected: unknown) {
  await expect
    .poll(
      async () => {
        await syncNow(page);
        return wanted((await storedRecord(server, acct.accessToken, 'notes', id)) as Record<string, unknown>);
      },
      { timeout: 60_000 },
    )
    .toEqual(expected);
}

describe.each(sizes)('%s: what was typed or picked stands', { timeout: 240_000 }, (size, viewport) => {
  it('新建 while the notes table is slow saves what was typed into the open note before it selects the new one', async () => {
    const acct = await createVerifiedAccount(server);
    const weekly = await pushNote(acct, { title: '周会', content: '议程：' });
    const page = await open(acct, viewport, '/notes', notesOn);
    await openNote(page, weekly);
    await contentField(page).click();
    await page.keyboard.press('Control+End');

    // The local database is busy: the new note's write waits. The typing of "预算与排期" (one
    // input, as an input method commits it) lets the table go in the same event, so the new note
    // is written right after the keys, well before the autosave's pause after them.
    await holdTable(page, 'notes');
    await visibleButton(page, /^新建(笔记)?$/).click();
    await expect.poll(() => visibleButton(page, /^新建(笔记)?$/).isDisabled()).toBe(true);
    await contentField(page).focus();
    await contentField(page).evaluate((field) =>
      field.addEventListener('input', () => (window as unknown as { releaseTable: () => void }).releaseTable(), { once: true }),
    );
    await page.keyboard.insertText('预算与排期');

    await expect.poll(() => titleField(page).inputValue()).toBe('未命名笔记');
    expect(await contentField(page).inputValue()).toBe('');
    await expect
      .poll(async () => (await localRows(page, 'notes')).find((note) => note.id === weekly)?.content)
      .toBe('议程：预算与排期');
    await serverNoteBecomes(page, acct, weekly, (note) => note.content, '议程：预算与排期');
    await shootSchemes(page, `notes-new-while-typing-${size}`);
  });

  it('a note longer than the editor\'s limits stays whole: keys past them are refused, an edit in place is saved', async () => {
    const acct = await createVerifiedAccount(server);
    const title = Array.from({ length: 150 }, (_, i) => '季度复盘会议纪要'[i % 8]).join('');
    const content = Array.from({ length: 20_000 }, (_, i) => (i % 100 === 99 ? '\n' : '一二三四五六七八九十'[i % 10])).join('');
    const id = await pushNote(acct, { title, content });
    const page = await open(acct, viewport, '/notes', notesOn);
    await openNote(page, id);
    await expect.poll(() => contentField(page).inputValue()).toBe(content);

    for (const [field, text, typed] of [
      [titleField(page), title, '周报'],
      [contentField(page), content, '摘要'],
    ] as const) {
      await field.click();
      await page.keyboard.press('Control+Home');
      await page.keyboard.type('ab');
      expect(await field.inputValue()).toBe(text);
      await page.keyboard.press('Control+Home');
      await page.keyboard.press('Shift+ArrowRight');
      await page.keyboard.press('Shift+ArrowRight');
      await page.keyboard.type(typed);
      expect(await field.inputValue()).toBe(typed + text.slice(2));
    }

    await serverNoteBecomes(page, acct, id, (note) => [note.title, note.content], ['周报' + title.slice(2), '摘要' + content.slice(2)]);
    await shootSchemes(page, `notes-longer-than-limits-${size}`);
  });

  it('a city picked while 定位 waits for its answer stays; the message says what was found', async () => {
    const acct = await createVerifiedAccount(server);
    const page = await open(acct, viewport, '/', JSON.stringify({ showWeather: true }));
    // The IP service's answer waits until the test lets it through.
    const held: Route[] = [];
    await page.route(`${ip.origin}/**`, (route) => void held.push(route));
    await page.locator('[data-weather-guide]').filter({ visible: true }).first().click();
    const dialog = page.locator('[data-weather-dialog]');
    await dialog.waitFor();

    await dialog.locator('[data-weather-locate]').click();
    await expect.poll(() => held.length).toBe(1);
    await dialog.locator('[data-city-trigger]').click();
    await dialog.getByRole('button', { name: '北京市', exact: true }).click();
    await dialog.getByRole('button', { name: '东城区', exact: true }).click();
    await expect.poll(() => dialog.locator('[data-weather-city]').textContent()).toContain('东城区');
    await held[0].continue();

    await dialog.locator('[data-weather-locate]:not([disabled])').waitFor();
    expect(await dialog.locator('[data-weather-message]').textContent()).toMatch(/^已定位（网络，市级）：杭州市·\S+，未替换你的选择$/);
    expect(await dialog.locator('[data-weather-city]').textContent()).toContain('东城区');
    const stored = await page.evaluate(() => JSON.parse(localStorage.getItem('calendar.displaySettings') ?? '{}'));
    expect(stored.weatherCity?.name).toBe('东城区');
    await shootSchemes(page, `weather-pick-during-locate-${size}`);
  });
});
