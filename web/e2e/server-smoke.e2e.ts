// The server hosts the page: Chromium loads it from the server's own origin, the page's API
// calls reach the same origin, and a test account can be made the way a user makes one.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { apiCall, createVerifiedAccount, signInPage, storedSessionText } from './support/account';
import { launchBrowser, type LaunchedBrowser } from './support/browser';
import { startServer, type RunningServer } from './support/server';

describe('server-hosted page', () => {
  let server: RunningServer;
  let browser: LaunchedBrowser;

  beforeAll(async () => {
    server = await startServer();
    browser = await launchBrowser();
  });

  afterAll(async () => {
    await browser?.close();
    await server?.stop();
  });

  it('serves the page at "/" and at page paths, and the API at the same origin', async () => {
    for (const p of ['/', '/login', '/some/deep/route']) {
      const res = await browser.page.goto(server.origin + p);
      expect(res?.status()).toBe(200);
      expect(res?.headers()['content-type']).toContain('text/html');
      await expect(browser.page.locator('#root').count()).resolves.toBe(1);
    }
    const settings = await browser.page.evaluate(async () => {
      const r = await fetch('/api/v1/settings/public');
      return r.json();
    });
    expect(settings.data.sync_interval_seconds).toBeGreaterThan(0);
  });

  it('makes a verified account through captcha, mail and verification', async () => {
    const acct = await createVerifiedAccount(server);
    expect(acct.username).not.toBe('');
    const devices = await apiCall(server, 'GET', '/devices', undefined, acct.accessToken);
    expect(devices.status).toBe(200);
    expect(devices.body.data.devices.map((d: { id: string }) => d.id)).toContain(acct.deviceId);

    await signInPage(browser.page, server.origin, acct);
    const stored = await browser.page.evaluate(() => localStorage.getItem('calendar.auth'));
    expect(JSON.parse(stored ?? '{}').accessToken).toBe(JSON.parse(storedSessionText(acct)).accessToken);
  });
});
