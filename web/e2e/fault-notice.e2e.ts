// The notice a fault while drawing leaves in place of the part that failed, in Chromium on the
// development preview: in the page's shell and in a dialog, at 1400×900 and 390×844, light and
// dark. The notice offers "重新加载" (and "关闭" in a dialog) and the dialog keeps its frame.
// Screenshots go to test-results/ for people to look at.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { launchBrowser, type LaunchedBrowser } from './support/browser';
import { startDevServer, type DevServer } from './support/devServer';
import { shootSizesAndSchemes } from './support/screenshots';

let dev: DevServer;
let browser: LaunchedBrowser;

beforeAll(async () => {
  dev = await startDevServer();
  browser = await launchBrowser({ viewport: { width: 1400, height: 900 } });
});

afterAll(async () => {
  await browser?.close();
  await dev?.close();
});

describe('the fault notice', { timeout: 120_000 }, () => {
  it('in the shell fills the page with the message and "重新加载"', async () => {
    const page = browser.page;
    await page.goto(`${dev.origin}/screens/preview/index.html?fault=shell`);
    const notice = page.locator('[data-page-fault="shell"]');
    await notice.getByText('出了点问题').waitFor();
    expect(await notice.getByRole('button').allTextContents()).toEqual(['重新加载']);
    await shootSizesAndSchemes(page, 'fault-shell');
  });

  it('in a dialog stays inside the dialog frame, with "关闭" and "重新加载"', async () => {
    const page = browser.page;
    await page.goto(`${dev.origin}/screens/preview/index.html?fault=dialog`);
    const dialog = page.getByRole('dialog', { name: '提醒' });
    const notice = dialog.locator('[data-page-fault="dialog"]');
    await notice.getByText('出了点问题').waitFor();
    expect(await notice.getByRole('button').allTextContents()).toEqual(['关闭', '重新加载']);
    await page.waitForFunction(() => document.getAnimations().every((a) => a.playState !== 'running'));
    await shootSizesAndSchemes(page, 'fault-dialog');
  });
});
