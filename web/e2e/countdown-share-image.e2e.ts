// The countdown share image drawn by Chromium: the three templates compared with the
// pictures checked into e2e/golden (each channel within ±8, at most 0.5 % of the pixels
// off), the photo reduction at its edge sizes, and the drawing's fixed facts.
// MERIVANE_UPDATE_GOLDEN=1 rewrites the pictures instead of comparing; look at them before
// committing.
import { existsSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import type { Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { launchBrowser, type LaunchedBrowser } from './support/browser';
import { startDevServer, webRoot, type DevServer } from './support/devServer';
import type { HarnessWindow } from './support/shareImageHarness';

const goldenDir = path.join(webRoot, 'e2e', 'golden');
const updating = process.env.MERIVANE_UPDATE_GOLDEN === '1';

let dev: DevServer;
let browser: LaunchedBrowser;
let page: Page;

beforeAll(async () => {
  dev = await startDevServer();
  browser = await launchBrowser();
  page = browser.page;
  await page.goto(`${dev.origin}/e2e/support/share-image.html`);
  await page.waitForFunction(() => 'harness' in window);
});

afterAll(async () => {
  await browser?.close();
  await dev?.close();
});

function dataUrlBytes(dataUrl: string): Buffer {
  return Buffer.from(dataUrl.slice(dataUrl.indexOf(',') + 1), 'base64');
}

describe('share image in Chromium', () => {
  it.each(['gradient', 'plain', 'photo'] as const)('"%s" matches its golden picture', async (template) => {
    const image = await page.evaluate((t) => (window as unknown as HarnessWindow).harness.render(t), template);
    const file = path.join(goldenDir, `share-${template}.png`);
    if (updating || !existsSync(file)) {
      mkdirSync(goldenDir, { recursive: true });
      writeFileSync(file, dataUrlBytes(image));
      if (!updating) throw new Error(`no golden picture yet: wrote ${file}; look at it and commit it`);
      return;
    }
    const golden = `data:image/png;base64,${readFileSync(file).toString('base64')}`;
    const diff = await page.evaluate(
      ([a, b]) => (window as unknown as HarnessWindow).harness.compare(a, b, 8),
      [image, golden] as const,
    );
    expect(diff.size).toEqual({ width: 2160, height: 2700 });
    expect(diff.offShare).toBeLessThanOrEqual(0.005);
  });

  it('draws a monochrome-safe emoji on the light card and the photo template without a photo as "浅色"', async () => {
    const facts = await page.evaluate(() => (window as unknown as HarnessWindow).harness.facts());
    expect(facts.emojiInkOnPlain).toBeGreaterThan(500);
    expect(facts.photoWithoutPhotoEqualsPlain).toBe(true);
  });

  it.each([
    [4000, 3000, 1440, 1080],
    [800, 600, 800, 600],
    [1, 5000, 1, 1440],
  ])('reduces a %i×%i photo to %i×%i JPEG', async (w, h, tw, th) => {
    const result = await page.evaluate(([width, height]) => (window as unknown as HarnessWindow).harness.compress(width, height), [w, h] as const);
    expect(result).toEqual({ type: 'image/jpeg', width: tw, height: th, withinBudget: true });
  });

  it('refuses a file that is no image with the loader\'s message', async () => {
    const message = await page.evaluate(() => (window as unknown as HarnessWindow).harness.compressText());
    expect(message).toBe('图片加载失败');
  });
});
