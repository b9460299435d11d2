// The weather road in Chromium against the real server, with loopback stand-ins of the weather
// and IP services compiled into the page: a new user opens the weather dialog from the header's
// prompt, locates by network address in Hangzhou, turns the weather on and sees the pill; a
// reload within the hour asks the service nothing; two hours on, with the service failing, the
// pill shows the old reading marked "·缓存"; a granted device position in Beijing answers without
// the IP service; an address abroad is refused; 北京市 → 东城区 is picked by hand. Screenshots
// of the dialog at desktop and phone widths, light and dark, go to test-results/.
import { mkdirSync, rmSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import type { Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { createVerifiedAccount, storedSessionText } from './support/account';
import { launchBrowser, type LaunchedBrowser } from './support/browser';
import { startServer, type RunningServer } from './support/server';
import {
  buildPageFor,
  hangzhouPoint,
  parisPoint,
  startIpStub,
  startWeatherStub,
  type IpAnswer,
  type IpStub,
  type WeatherStub,
} from './support/weather';

const webDir = fileURLToPath(new URL('..', import.meta.url));
const shotsDir = path.join(webDir, 'test-results');

let server: RunningServer;
let weather: WeatherStub;
let ip: IpStub;
let ipAnswer: IpAnswer = hangzhouPoint;
let webRoot: string;
let browser: LaunchedBrowser;

beforeAll(async () => {
  weather = await startWeatherStub();
  ip = await startIpStub(() => ipAnswer);
  webRoot = buildPageFor({ weather: weather.origin, ip: ip.origin });
  server = await startServer({ webRoot });
  mkdirSync(shotsDir, { recursive: true });
});

afterAll(async () => {
  await browser?.close();
  await server?.stop();
  await weather?.stop();
  await ip?.stop();
  if (webRoot) rmSync(path.dirname(webRoot), { recursive: true, force: true });
});

const button = (page: Page, name: string) => page.getByRole('button', { name, exact: true });
const pill = (page: Page) => page.locator('[data-weather-pill]');
const message = (page: Page) => page.locator('[data-weather-message]');

async function locate(page: Page): Promise<void> {
  await page.locator('[data-weather-locate]').click();
  await page.locator('[data-weather-locate]:not([disabled])').waitFor();
  await message(page).waitFor();
}

async function shoot(page: Page, name: string): Promise<void> {
  for (const scheme of ['light', 'dark'] as const) {
    await page.emulateMedia({ colorScheme: scheme });
    await page.screenshot({ path: path.join(shotsDir, `weather-${name}-${scheme}.png`) });
  }
  await page.emulateMedia({ colorScheme: 'light' });
}

describe('weather and location', () => {
  it('locates, shows, caches, falls back and picks', { timeout: 300_000 }, async () => {
    browser = await launchBrowser({ viewport: { width: 1400, height: 900 } });
    const { page, context } = browser;
    // The machine is shared with other builds; a first load can take long, and nothing here is timed.
    page.setDefaultTimeout(60_000);
    page.setDefaultNavigationTimeout(90_000);
    const account = await createVerifiedAccount(server);
    // Signed in, past the first-run guide, the weather on without a city (the settings menu's
    // switch), so the header offers "设置天气".
    await page.goto(`${server.origin}/login`, { waitUntil: 'domcontentloaded' });
    await page.evaluate((session) => {
      localStorage.setItem('calendar.auth', session);
      localStorage.setItem('calendar.onboarding.done.v1', '1');
      localStorage.setItem('calendar.displaySettings', JSON.stringify({ showWeather: true }));
    }, storedSessionText(account));
    await page.goto(`${server.origin}/`, { waitUntil: 'domcontentloaded' });

    await page.locator('[data-weather-guide]').click();
    const dialog = page.getByRole('dialog', { name: '天气' });
    await dialog.waitFor();
    await dialog.getByText('显示天气').click();
    await expect.poll(() => dialog.getByRole('checkbox').isChecked()).toBe(false);

    await locate(page);
    expect(await message(page).textContent()).toMatch(/^已定位（网络，市级）：杭州市·\S+$/);
    expect(ip.origins.length).toBe(1);
    await button(page, '开启天气显示').click();
    await pill(page).filter({ hasText: '23°' }).waitFor();
    expect(await pill(page).textContent()).toBe('23°明 27°↙19°');
    expect(weather.requests).toHaveLength(1);
    expect(weather.requests[0]).toMatch(/^\/v1\/forecast\?latitude=30\.\d+&longitude=120\.\d+&current=/);
    await dialog.getByRole('button', { name: '关闭' }).click();
    await dialog.waitFor({ state: 'detached' });
    await shoot(page, 'header-desktop');

    await page.reload();
    await pill(page).filter({ hasText: '23°' }).waitFor();
    expect(weather.requests).toHaveLength(1);

    // Two hours on: the stored reading is that old and the service fails.
    weather.failing = true;
    await page.evaluate(() => {
      const key = Object.keys(localStorage).find((k) => k.startsWith('calendar.weather.cache.'))!;
      const entry = JSON.parse(localStorage.getItem(key)!);
      localStorage.setItem(key, JSON.stringify({ ...entry, fetchedAt: Date.now() - 2 * 3_600_000 }));
    });
    await page.reload();
    await pill(page).filter({ hasText: '·缓存' }).waitFor();
    expect(await pill(page).textContent()).toBe('23°明 27°↙19°·缓存');
    expect(weather.requests.length).toBeGreaterThan(1);

    await context.grantPermissions(['geolocation'], { origin: server.origin });
    await context.setGeolocation({ latitude: 39.9042, longitude: 116.4074 });
    await pill(page).click();
    await locate(page);
    expect(await message(page).textContent()).toMatch(/^已定位：北京市·\S+$/);
    expect(ip.origins.length).toBe(1);

    await context.clearPermissions();
    ipAnswer = parisPoint;
    await locate(page);
    expect(await message(page).textContent()).toBe('网络定位的 IP 不在国内，请手动选择城市');
    expect(ip.origins.length).toBe(2);

    await page.locator('[data-city-trigger]').click();
    await dialog.getByRole('button', { name: '北京市', exact: true }).click();
    await dialog.getByRole('button', { name: '东城区', exact: true }).click();
    await expect.poll(() => page.locator('[data-city-trigger]').textContent()).toBe('北京市 东城区');
    expect(await page.locator('[data-weather-city]').textContent()).toContain('东城区');
    await page.locator('[data-city-trigger]').click();
    await shoot(page, 'dialog-desktop');

    await page.setViewportSize({ width: 390, height: 844 });
    await page.locator('[data-sheet-panel] [data-weather-locate]').waitFor();
    await page.locator('[data-city-trigger]').click();
    await page.locator('[data-sheet-panel]').getByRole('button', { name: '北京市', exact: true }).click();
    await page.locator('[data-sheet-panel]').getByRole('button', { name: '门头沟区', exact: true }).waitFor();
    await shoot(page, 'dialog-phone');
  });
});
