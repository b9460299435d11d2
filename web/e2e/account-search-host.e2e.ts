// Search and the account centre inside the desktop host (WebKitGTK on its own Xvfb display)
// against the real server on the origin compiled into the host's page. A task 项目会议 pushed
// by another device is found by Ctrl+K and 会议 and by the header's "全局搜索" (the query crosses
// the host's HTTP plug-in to GET /search); the account centre generates the feed link, and its
// "复制" puts the link on the display's clipboard (read back with xclip), a link the server serves.
//
// The host is driven with X events at the places where a Chromium mirror of the same account lays
// the page out (support/host.ts); the text goes in as a paste, so no key of a Chinese word can be
// lost on the way. The mirror never writes: its feed link request is answered in the mirror itself.
import path from 'node:path';
import type { Page } from 'playwright-core';
import { describe, expect, it } from 'vitest';
import { createVerifiedAccount, uniqueEmail } from './support/account';
import {
  actUntil as hostActUntil,
  boxOf,
  centreOf,
  corner,
  inkIn,
  hostAndMirrorSignedIn,
  mirrorColour,
  pixelsIn,
  dimmingAt,
  showsColour,
  waitForStill,
  type Box,
  type Spot,
} from './support/host';
import { hostRigForFile } from './support/hostRig';
import { shotsDir } from './support/screenshots';
import { pushTodaysTask } from './support/serverRecords';

const button = (page: Page, name: string) => page.getByRole('button', { name, exact: true });

describe('search and the account centre in the desktop host', () => {
  const rig = hostRigForFile('account-search-host');

  it('finds a task by Ctrl+K and by the search dialog, and copies the feed link', { timeout: 240_000 }, async (ctx) => {
    const srv = await rig.serve(ctx);
    const account = await createVerifiedAccount(srv, { email: uniqueEmail('host-search'), password: 'find1234' });
    await pushTodaysTask(srv, account, { content: '项目会议', tags: ['工作'] });
    const h = await rig.startHost();
    const { step, failShot } = rig;
    const onHost = (box: Box): Box => ({ ...box, x: box.x + h.x, y: box.y + h.y });
    const beside = (box: Box): Spot => ({ x: box.x - 12, y: box.y + box.height / 2 });
    const actUntil = (what: string, act: () => void, shown: () => boolean | Promise<boolean>) => step(hostActUntil(what, act, shown));
    /** Closes the topmost layer in both with Escape, and waits until the host shows the page again. */
    const escape = async (layer: ReturnType<Page['getByRole']>, dimmed: () => boolean) => {
      await page.keyboard.press('Escape');
      await layer.waitFor({ state: 'detached' });
      await actUntil('the layer to close', () => h.key('Escape'), () => !dimmed());
    };
    const pasteUntil = async (text: string, what: string, shown: () => boolean | Promise<boolean>) => {
      await h.offerClipboard(text);
      await actUntil(what, () => h.key('ctrl+a', 'ctrl+v'), shown);
    };

    rig.mirror = await step(hostAndMirrorSignedIn(h, srv, account, failShot));
    const page = rig.mirror.page;

    // Ctrl+K, 会议: the server's hit is the only row, so it is the selected one.
    await page.keyboard.press('Control+k');
    const palette = page.getByRole('dialog', { name: '命令面板' });
    const paletteDimmed = dimmingAt(h, beside(await boxOf(palette)));
    await actUntil('the palette', () => h.key('ctrl+k'), paletteDimmed);
    await page.keyboard.insertText('会议');
    const hit = palette.getByRole('group', { name: '搜索结果' }).getByRole('option', { name: /项目会议/ });
    await hit.waitFor();
    expect(await hit.getAttribute('data-selected')).toBe('true');
    const hitMark = await corner(hit);
    const hitColour = await mirrorColour(page, hitMark);
    const hitBox = await boxOf(hit);
    // With the empty field the first command sits where the hit will be, selected as well: the
    // hit shows once the panel has also shrunk to it (below it, the dimmed page).
    const paletteBox = await boxOf(palette);
    const below = { x: paletteBox.x + paletteBox.width / 2, y: paletteBox.y + paletteBox.height + 24 };
    const shrunk = () => {
      const [r, g, b] = h.screen().rgb(h.x + Math.round(below.x), h.y + Math.round(below.y));
      return r + g + b < 600;
    };
    await pasteUntil('会议', 'the hit in the palette', () => shrunk() && showsColour(h, hitMark, hitColour, 1) && inkIn(h.screen(), onHost(hitBox), hitColour) > 30);
    h.shot(path.join(shotsDir, 'account-search-host-palette.png'));
    await escape(palette, paletteDimmed);

    // The header's "全局搜索": the task with its tag under "任务".
    const search = button(page, '全局搜索');
    const searchAt = await centreOf(search);
    await search.click();
    const dialog = page.getByRole('dialog', { name: '全局搜索' });
    const dialogDimmed = dimmingAt(h, beside(await boxOf(dialog)));
    await actUntil('the search dialog', () => h.click(searchAt), dialogDimmed);
    await page.keyboard.insertText('会议');
    const tag = dialog.locator('li', { hasText: '项目会议' }).getByText('#工作', { exact: true });
    await tag.waitFor();
    const tagMark = await corner(tag, 2);
    const tagColour = await mirrorColour(page, tagMark);
    await pasteUntil('会议', 'the hit in the search dialog', () => showsColour(h, tagMark, tagColour, 1));
    h.shot(path.join(shotsDir, 'account-search-host-dialog.png'));
    await escape(dialog, dialogDimmed);

    // The account centre: "生成订阅链接", then "复制". The mirror's link is its own, never asked of
    // the server, so the host's link stays the one in force.
    await page.route('**/api/v1/feed/token', (route) =>
      route.request().method() === 'POST'
        ? route.fulfill({ json: { code: 0, data: { token: 'f'.repeat(64) } } })
        : route.continue(),
    );
    // The menu is the only place with red text ("退出").
    const menuButton = button(page, '账户菜单');
    const menuAt = await centreOf(menuButton);
    await menuButton.click();
    const centreItem = page.getByRole('menuitem', { name: '账户设置' });
    const logoutBox = onHost(await boxOf(page.getByRole('menuitem', { name: '退出' })));
    const redInk = () => pixelsIn(h.screen(), logoutBox, ([r, g]) => r > g + 80) > 10;
    await actUntil('the account menu', () => h.click(menuAt), redInk);
    const centreItemAt = await centreOf(centreItem);
    await centreItem.click();
    const centre = page.getByRole('dialog', { name: '账户设置' });
    const generate = centre.getByRole('button', { name: '生成订阅链接' });
    await generate.waitFor();
    const generateBox = await boxOf(generate);
    expect(generateBox.y + generateBox.height).toBeLessThan(h.height);
    const centreDimmed = dimmingAt(h, beside(await boxOf(centre)));
    const generateGround = await mirrorColour(page, { x: generateBox.x - 6, y: generateBox.y + generateBox.height / 2 });
    await actUntil('the account centre', () => h.click(centreItemAt), () => centreDimmed() && inkIn(h.screen(), onHost(generateBox), generateGround) > 30);
    await generate.click();
    const copy = centre.getByRole('button', { name: '复制', exact: true });
    await copy.waitFor();
    const copyBox = await boxOf(copy);
    await actUntil('the generated link', () => h.click({ x: generateBox.x + generateBox.width / 2, y: generateBox.y + generateBox.height / 2 }), () => inkIn(h.screen(), onHost(copyBox), generateGround) > 20);
    const copyAt = await centreOf(copy);
    let link = '';
    await actUntil('the feed link on the clipboard', () => h.click(copyAt), () => {
      link = h.clipboard();
      return /\/api\/v1\/feed\/[0-9a-f]{64}\.ics$/.test(link);
    });
    await step(waitForStill(h, 'the account centre to settle', await boxOf(centre)));
    h.shot(path.join(shotsDir, 'account-search-host-copied.png'));
    expect(link.startsWith(`${srv.origin}/api/v1/feed/`)).toBe(true);
    const ics = await fetch(link);
    expect(ics.status).toBe(200);
    expect(await ics.text()).toContain('项目会议');
  });
});
