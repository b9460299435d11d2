// The shared controls in a real browser: the development preview of the style sheet and the
// controls, served by an in-process Vite dev server on a free loopback port, driven by Chromium
// at a desktop and a phone size in the light, dark and pinned looks. Screenshots are written to
// test-results/ for people to look at; they are not compared.
import { mkdirSync } from 'node:fs';
import path from 'node:path';
import type { Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { launchBrowser, type LaunchedBrowser } from './support/browser';
import { startDevServer, webRoot, type DevServer } from './support/devServer';

const shotsDir = path.join(webRoot, 'test-results');

let dev: DevServer;
let previewUrl: string;

beforeAll(async () => {
  dev = await startDevServer();
  previewUrl = `${dev.origin}/screens/preview/index.html`;
  mkdirSync(shotsDir, { recursive: true });
});

afterAll(async () => {
  await dev?.close();
});

/** Any CSS colour as [r, g, b, a] (0-255), resolved by the browser's canvas. */
async function rgba(page: Page, selector: string, prop: string, pseudo?: string): Promise<number[]> {
  return page.evaluate(
    ([sel, p, ps]) => {
      const el = document.querySelector(sel);
      if (!el) throw new Error(`missing ${sel}`);
      const value = getComputedStyle(el, ps || undefined).getPropertyValue(p);
      const canvas = document.createElement('canvas');
      canvas.width = canvas.height = 1;
      const ctx = canvas.getContext('2d', { willReadFrequently: true })!;
      ctx.clearRect(0, 0, 1, 1);
      ctx.fillStyle = '#000';
      ctx.fillStyle = value;
      ctx.fillRect(0, 0, 1, 1);
      return Array.from(ctx.getImageData(0, 0, 1, 1).data);
    },
    [selector, prop, pseudo ?? ''] as const,
  );
}

async function css(page: Page, selector: string, prop: string, pseudo?: string): Promise<string> {
  return page.evaluate(
    ([sel, p, ps]) => getComputedStyle(document.querySelector(sel)!, ps || undefined).getPropertyValue(p),
    [selector, prop, pseudo ?? ''] as const,
  );
}

async function box(page: Page, selector: string) {
  const b = await page.locator(selector).first().boundingBox();
  if (!b) throw new Error(`no box for ${selector}`);
  return b;
}

const close = (a: number[], b: number[], tol = 2) => a.every((v, i) => Math.abs(v - b[i]) <= tol);
const expectColor = (actual: number[], expected: number[]) =>
  expect(close(actual, expected), `${JSON.stringify(actual)} ≈ ${JSON.stringify(expected)}`).toBe(true);

const WHITE = [255, 255, 255, 255];
const BRAND_600 = [13, 148, 136, 255];
const SLATE_800_LIGHT = [29, 41, 61, 255]; // oklch(27.9% 0.041 260.031)
const DARK_SURFACE = [19, 28, 46, 255]; // #131c2e
const TRANSPARENT = [0, 0, 0, 0];

type Look = 'light' | 'dark' | 'pinned';

async function open(b: LaunchedBrowser, look: Look): Promise<Page> {
  const page = b.page;
  await page.emulateMedia({ colorScheme: look === 'light' ? 'light' : 'dark', reducedMotion: 'no-preference' });
  await page.goto(look === 'pinned' ? `${previewUrl}?pinned=1` : previewUrl);
  await page.waitForSelector('[data-preview-root]');
  if (look === 'pinned') await page.waitForFunction(() => document.body.classList.contains('is-pinned'));
  // The pinned class lands after mount, so button colours are still in their transition.
  await page.evaluate(() => Promise.all(document.getAnimations().map((a) => a.finished)));
  return page;
}

/** Waits until the element's entrance animation is over, so that boxes are measured in place. */
async function settle(page: Page, selector: string) {
  await page.waitForFunction(
    (sel) => document.querySelector(sel)!.getAnimations().every((a) => a.playState === 'finished'),
    selector,
  );
}

async function shot(page: Page, name: string, fullPage = true) {
  await page.screenshot({ path: path.join(shotsDir, `ui-preview-${name}.png`), fullPage });
}

describe('controls preview at 1400×900', () => {
  let b: LaunchedBrowser;
  beforeAll(async () => {
    b = await launchBrowser({ viewport: { width: 1400, height: 900 } });
  });
  afterAll(async () => {
    await b?.close();
  });

  it('light look: tokens, component classes and desktop sizes', async () => {
    const page = await open(b, 'light');
    expect(await page.textContent('[data-testid=layout]')).toBe('桌面');
    expect(await css(page, 'body', 'font-family')).toMatch(/^-apple-system, BlinkMacSystemFont, "Segoe UI"/);
    expectColor(await rgba(page, '[data-testid=btn-primary]', 'background-color'), BRAND_600);
    expectColor(await rgba(page, '[data-testid=btn-primary]', 'color'), WHITE);
    expectColor(await rgba(page, '[data-testid=btn-danger]', 'background-color'), [251, 44, 54, 255]);
    expectColor(await rgba(page, '[data-testid=btn-secondary]', 'background-color'), WHITE);
    expectColor(await rgba(page, '[data-testid=btn-secondary]', 'border-top-color'), [226, 232, 240, 255]);
    expectColor(await rgba(page, '[data-testid=btn-icon-active]', 'background-color'), [240, 253, 250, 255]);
    expect(await css(page, '[data-testid=btn-disabled]', 'opacity')).toBe('0.4');
    expect(await css(page, '[data-testid=btn-primary]', 'border-radius')).toBe('8px');
    expect(await css(page, '.card', 'border-radius')).toBe('16px');
    expectColor(await rgba(page, '.card', 'background-color'), WHITE);
    expect(await css(page, '.card', 'box-shadow')).toContain('6px 16px -6px');
    expectColor(await rgba(page, '[data-testid=slate-800-text]', 'color'), SLATE_800_LIGHT);
    expectColor(await rgba(page, '[data-testid=input]', 'border-top-color'), [202, 213, 226, 255]);
    expectColor(await rgba(page, '[data-testid=slate-900-40]', 'background-color'), [15, 23, 43, 102]);
    expect(await css(page, '[data-testid=badge]', 'font-size')).toBe('11px');

    const icon = await box(page, '[data-testid=btn-icon]');
    expect([icon.width, icon.height]).toEqual([36, 36]);
    expect((await box(page, '[data-testid=btn-primary]')).height).toBeLessThan(44);
    expect((await box(page, '[data-testid=input]')).height).toBeLessThan(44);
    expect(await page.locator('[data-icon]').count()).toBe(59);
    expect((await box(page, '[data-icon=search] svg')).width).toBe(22);
    // The tooltip waits half a second on hover and leaves without delay.
    expect(await css(page, '[data-testid=btn-icon]', 'opacity', '::after')).toBe('0');
    expect(await css(page, '[data-testid=btn-icon]', 'content', '::after')).toBe('"搜索"');
    await page.hover('[data-testid=btn-icon]');
    expect(await css(page, '[data-testid=btn-icon]', 'transition-delay', '::after')).toBe('0.5s');
    await page.waitForFunction(() => getComputedStyle(document.querySelector('[data-testid=btn-icon]')!, '::after').opacity === '1');
    expect(await css(page, '[data-testid=btn-icon]', 'z-index', '::after')).toBe('50');
    await page.mouse.move(5, 5);
    expect(await css(page, '[data-testid=btn-icon]', 'transition-delay', '::after')).toBe('0s');
    await shot(page, 'desktop-light');
  });

  it('a dialog is a centred card on desktop widths, the confirm dialog sits above at level 60', async () => {
    const page = await open(b, 'light');
    await page.click('[data-testid=open-dialog]');
    await settle(page, '[data-preview-card]');
    const card = await box(page, '[data-preview-card]');
    expect(await page.locator('[data-sheet-panel]').count()).toBe(0);
    expect(Math.abs(card.x + card.width / 2 - 700)).toBeLessThan(2);
    expect(Math.abs(card.y + card.height / 2 - 450)).toBeLessThan(2);
    expect(card.width).toBe(448);
    await page.keyboard.press('Escape');
    await page.mouse.click(5, 5);
    expect(await page.locator('[data-preview-card]').count()).toBe(0);

    await page.click('[data-testid=open-confirm]');
    const dialog = page.getByRole('alertdialog');
    await settle(page, '[role=alertdialog]');
    expect(await css(page, ':has(> [data-confirm-backdrop])', 'z-index')).toBe('60');
    // The page beneath is blurred (from the dialog's second frame on), the dim layer itself is not.
    await expect.poll(() => css(page, '#root', 'filter')).toBe('blur(8px)');
    await settle(page, '#root');
    expect(await css(page, '[data-confirm-backdrop]', 'backdrop-filter')).toBe('none');
    expect(await css(page, '[data-confirm-backdrop]', 'filter')).toBe('none');
    expect((await dialog.boundingBox())!.width).toBe(384);
    expectColor(await rgba(page, '[role=alertdialog] .btn-danger', 'background-color'), [251, 44, 54, 255]);
    await page.keyboard.press('Escape');
    expect(await page.textContent('[data-testid=answer]')).toBe('已取消');
    expect(await dialog.count()).toBe(0);
  });

  it('dark look: dark tokens on the body, dark surfaces', async () => {
    const page = await open(b, 'dark');
    expectColor(await rgba(page, '.card', 'background-color'), DARK_SURFACE);
    expectColor(await rgba(page, '[data-testid=btn-secondary]', 'background-color'), DARK_SURFACE);
    expectColor(await rgba(page, '[data-testid=input]', 'background-color'), DARK_SURFACE);
    expectColor(await rgba(page, '[data-testid=slate-800-text]', 'color'), [248, 250, 252, 255]);
    expectColor(await rgba(page, '[data-preview-root]', 'background-color'), [11, 17, 32, 255]);
    expectColor(await rgba(page, '[data-testid=btn-icon-active]', 'background-color'), [4, 47, 46, 255]);
    // Brand and slate-900 keep their light values.
    expectColor(await rgba(page, '[data-testid=btn-primary]', 'background-color'), BRAND_600);
    expectColor(await rgba(page, '[data-testid=slate-900-40]', 'background-color'), [15, 23, 43, 102]);
    expect(await css(page, '.card', 'box-shadow')).toContain('rgba(0, 0, 0, 0.55)');
    await shot(page, 'desktop-dark');
  });

  it('pinned look overrides dark: light tokens, see-through surfaces, black button text', async () => {
    const page = await open(b, 'pinned');
    expectColor(await rgba(page, 'body', 'background-color'), [248, 250, 252, 128]);
    expectColor(await rgba(page, '.card', 'background-color'), TRANSPARENT);
    expectColor(await rgba(page, '[data-testid=btn-primary]', 'background-color'), TRANSPARENT);
    expectColor(await rgba(page, '[data-testid=btn-primary]', 'color'), [0, 0, 0, 255]);
    expectColor(await rgba(page, '[data-testid=slate-800-text]', 'color'), SLATE_800_LIGHT);
    expectColor(await rgba(page, '[data-testid=grid-label]', 'color'), [17, 24, 39, 255]);
    expect(await css(page, '[data-testid=grid-task-1]', 'opacity')).toBe('1');
    expectColor(await rgba(page, '[data-testid=grid-task-1]', 'color'), [0, 0, 0, 255]);
    await shot(page, 'desktop-pinned');
    // Unpinning brings the dark look back at once.
    await page.click('[data-testid=toggle-pin]');
    expectColor(await rgba(page, '.card', 'background-color'), DARK_SURFACE);
  });

  it('reduced motion drops the entrance animations and the button transitions', async () => {
    const page = await open(b, 'light');
    await page.emulateMedia({ reducedMotion: 'reduce' });
    await page.click('[data-testid=open-confirm]');
    expect(await css(page, '[data-confirm-backdrop]', 'animation-name')).toBe('none');
    expect(await css(page, '[role=alertdialog]', 'animation-name')).toBe('none');
    expect(await css(page, '[data-testid=btn-primary]', 'transition-property')).toBe('none');
    expect(await css(page, '[data-testid=btn-icon]', 'transition-property')).toBe('none');
    await page.emulateMedia({ reducedMotion: 'no-preference' });
  });
});

describe('controls preview at 390×844', () => {
  let b: LaunchedBrowser;
  beforeAll(async () => {
    b = await launchBrowser({ viewport: { width: 390, height: 844 } });
  });
  afterAll(async () => {
    await b?.close();
  });

  it('phone sizes: 44 px targets, one task line per day in the month grid', async () => {
    const page = await open(b, 'light');
    expect(await page.textContent('[data-testid=layout]')).toBe('移动');
    const icon = await box(page, '[data-testid=btn-icon]');
    expect([icon.width, icon.height]).toEqual([44, 44]);
    expect((await box(page, '[data-testid=btn-primary]')).height).toBeGreaterThanOrEqual(44);
    expect((await box(page, '[data-testid=input]')).height).toBeGreaterThanOrEqual(44);
    for (const hidden of ['grid-task-2', 'grid-more', 'grid-anniversary']) {
      expect(await css(page, `[data-testid=${hidden}]`, 'display')).toBe('none');
    }
    expect(await css(page, '[data-testid=grid-task-1]', 'display')).toBe('block');
    const add = await box(page, '[aria-label=添加今日任务]');
    expect([add.width, add.height]).toEqual([56, 56]);
    expect(add.x + add.width).toBe(390 - 16);
    expect(await css(page, 'body', 'overscroll-behavior-y')).toBe('none');
    await shot(page, 'mobile-light');
  });

  it('a dialog opens as a bottom sheet on phone widths and closes from its button', async () => {
    const page = await open(b, 'light');
    await page.click('[data-testid=open-dialog]');
    expect(await page.locator('[data-preview-card]').count()).toBe(0);
    await page.waitForSelector('[data-sheet-panel]');
    await settle(page, '[data-sheet-panel] > div');
    const panel = await box(page, '[data-sheet-panel]');
    expect(panel.width).toBe(390);
    expect(Math.round(panel.y + panel.height)).toBe(844);
    expect(panel.height).toBeLessThanOrEqual(844 * 0.85);
    expect(await css(page, '[data-sheet-panel] > div', 'border-top-left-radius')).toBe('16px');
    expect(await css(page, '[data-sheet-panel] > div', 'border-bottom-left-radius')).toBe('0px');
    expect(await css(page, '[role=dialog][aria-modal=true]', 'z-index')).toBe('50');
    await shot(page, 'mobile-sheet', false);
    await page.getByRole('button', { name: '关闭' }).click();
    expect(await page.locator('[data-sheet-panel]').count()).toBe(0);
  });

  it('dark and pinned looks on a phone', async () => {
    let page = await open(b, 'dark');
    expectColor(await rgba(page, 'body', 'background-color'), [11, 17, 32, 255]);
    expectColor(await rgba(page, '.card', 'background-color'), DARK_SURFACE);
    await shot(page, 'mobile-dark');
    page = await open(b, 'pinned');
    expectColor(await rgba(page, 'body', 'background-color'), [248, 250, 252, 128]);
    expectColor(await rgba(page, '.card', 'background-color'), TRANSPARENT);
    await shot(page, 'mobile-pinned');
  });
});
