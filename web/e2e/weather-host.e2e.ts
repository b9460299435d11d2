// The weather in the desktop host (WebKitGTK on its own Xvfb display), built for loopback
// stand-ins of the sync server, the weather service and the IP service (the host reads no origin
// at run time, so they listen on fixed ports compiled in). The page's own IP request in the host
// never reaches a plain-HTTP stand-in (the page's policy upgrades it to HTTPS), and a page lookup
// that fails ends the location with its own error: the host's direct lookup, which would reach
// the stand-in and be placed in Hangzhou, must not be asked. The stand-in refuses the mirror's
// request ("success": false), so the mirror fails the same way.
//
// The host is driven at the places where a Chromium mirror of the same account lays the page out
// (support/host.ts); the mirror's lookups come from its own origin and land in Hangzhou too.
import path from 'node:path';
import type { Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { createVerifiedAccount, uniqueEmail } from './support/account';
import {
  actUntil,
  boxOf,
  centreOf,
  corner,
  dimmingAt,
  hasTool,
  hostAndMirrorSignedIn,
  mirrorColour,
  pixelsIn,
  portListening,
  showsColour,
  type Box,
  type Spot,
} from './support/host';
import { hostRigForFile } from './support/hostRig';
import { shotsDir } from './support/screenshots';
import { buildHostFor, hangzhouPoint, startIpStub, startWeatherStub, type HostBuild, type IpStub, type WeatherStub } from './support/weather';

const ports = { sync: 18787, weather: 18788, ip: 18789 };
const button = (page: Page, name: string) => page.getByRole('button', { name, exact: true });

let skipReason = '';
let built: HostBuild | undefined;

beforeAll(async () => {
  const missing = ['Xvfb', 'xdotool', 'xclip', 'sqlite3', 'cmake'].filter((t) => !hasTool(t));
  const taken = [];
  for (const port of Object.values(ports)) if (await portListening(port)) taken.push(port);
  if (missing.length) skipReason = `needs ${missing.join(', ')}`;
  else if (taken.length) skipReason = `127.0.0.1:${taken.join(', ')} taken`;
  else built = buildHostFor({ sync: `http://127.0.0.1:${ports.sync}`, weather: `http://127.0.0.1:${ports.weather}`, ip: `http://127.0.0.1:${ports.ip}` });
}, 1_200_000);

describe('weather in the desktop host', () => {
  const rig = hostRigForFile('weather-host');
  let weather: WeatherStub | undefined;
  let ip: IpStub | undefined;

  afterAll(async () => {
    await weather?.stop();
    await ip?.stop();
  });

  it('shows the location failure when the page\'s own lookup fails, without asking the host', { timeout: 240_000 }, async (ctx) => {
    if (skipReason || !built) return ctx.skip(skipReason);
    const srv = await rig.serve(ctx, built);
    weather = await startWeatherStub(ports.weather);
    // The host's direct request (it carries no Origin header) would be placed in Hangzhou, and the
    // dialog would then show a city; every other request is refused.
    ip = await startIpStub((req) => (req.headers.origin ? { ...hangzhouPoint, success: false } : hangzhouPoint), ports.ip);
    const account = await createVerifiedAccount(srv, { email: uniqueEmail('host-weather'), password: 'sunny123' });
    const h = await rig.startHost({ bin: built.bin });
    const { step, failShot } = rig;
    const onHost = (box: Box): Box => ({ ...box, x: box.x + h.x, y: box.y + h.y });
    const beside = (box: Box): Spot => ({ x: box.x - 12, y: box.y + box.height / 2 });
    const act = (what: string, doIt: () => void, shown: () => boolean) => step(actUntil(what, doIt, shown));

    rig.mirror = await step(hostAndMirrorSignedIn(h, srv, account, failShot));
    const page = rig.mirror.page;

    // 账户菜单 → 设置 → 天气. The open menu is the only place with red text ("退出"); the open
    // settings list tints its "设置" row.
    const menuButton = button(page, '账户菜单');
    const menuAt = await centreOf(menuButton);
    await menuButton.click();
    const menu = page.getByRole('menu', { name: '账户' });
    const logoutBox = onHost(await boxOf(menu.getByRole('menuitem', { name: '退出' })));
    await act('the account menu', () => h.click(menuAt), () => pixelsIn(h.screen(), logoutBox, ([r, g]) => r > g + 80) > 10);
    const settings = menu.getByRole('button', { name: '设置', exact: true });
    const settingsAt = await centreOf(settings);
    await settings.click();
    const settingsMark = await corner(settings);
    const settingsOpen = await mirrorColour(page, settingsMark);
    await act('the settings list', () => h.click(settingsAt), () => showsColour(h, settingsMark, settingsOpen, 1));
    const weatherItem = page.getByRole('group', { name: '设置' }).getByRole('button', { name: '天气', exact: true });
    const weatherAt = await centreOf(weatherItem);
    await weatherItem.click();
    const dialog = page.getByRole('dialog', { name: '天气' });
    const dialogDimmed = dimmingAt(h, beside(await boxOf(dialog)));
    await act('the weather dialog', () => h.click(weatherAt), dialogDimmed);

    // "定位": the failure message, in red.
    const locate = page.locator('[data-weather-locate]');
    const locateAt = await centreOf(locate);
    await locate.click();
    const message = page.locator('[data-weather-message]');
    await message.waitFor();
    expect(await message.textContent()).toBe('定位失败（GPS 与网络定位均不可用），请手动选择城市');
    const messageBox = onHost(await boxOf(message));
    const redText = () => pixelsIn(h.screen(), messageBox, ([r, g, b]) => r > g + 60 && r > b + 60) > 20;
    await act('the location failure in the host', () => h.click(locateAt), redText);
    // Only the mirror asked the service; the host's direct request (no Origin header) never came.
    expect(ip.origins, JSON.stringify(ip.origins)).not.toContain('');

    h.shot(path.join(shotsDir, 'weather-host.png'));
  });
});
