/**
 * Screenshots of a screen for people to look at (not compared): the current state at the
 * desktop and the phone size, light and dark, into web/test-results/<prefix>-<size>-<scheme>.png
 * (ends at the desktop size, light), or at the current size alone.
 */
import { mkdirSync } from 'node:fs';
import path from 'node:path';
import type { Locator, Page } from 'playwright-core';
import { webRoot } from './devServer';

export const desktopSize = { width: 1400, height: 900 };
export const phoneSize = { width: 390, height: 844 };
export const shotsDir = path.join(webRoot, 'test-results');

export async function shootSizesAndSchemes(page: Page, prefix: string): Promise<void> {
  for (const [size, viewport] of [['desktop', desktopSize], ['mobile', phoneSize]] as const) {
    await page.setViewportSize(viewport);
    await shootSchemes(page, `${prefix}-${size}`);
  }
  await page.setViewportSize(desktopSize);
}

/**
 * What `opened` shows at the desktop and the phone size, light and dark, as
 * <prefix>-<size>-<scheme>.png: each picture once `opened` is there at that size and every running
 * animation (the scheme's colour transitions) has ended. Ends at the desktop size, light.
 */
export async function shootOpened(page: Page, prefix: string, opened: Locator): Promise<void> {
  mkdirSync(shotsDir, { recursive: true });
  for (const [size, viewport] of [['desktop', desktopSize], ['mobile', phoneSize]] as const) {
    await page.setViewportSize(viewport);
    await opened.waitFor();
    for (const scheme of ['light', 'dark'] as const) {
      await page.emulateMedia({ colorScheme: scheme });
      // The transitions the switch starts exist from the next frames on.
      await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
      await page.waitForFunction(() => document.getAnimations().every((a) => a.playState !== 'running'));
      await page.screenshot({ path: path.join(shotsDir, `${prefix}-${size}-${scheme}.png`) });
    }
  }
  await page.emulateMedia({ colorScheme: 'light' });
  await page.setViewportSize(desktopSize);
}

/** The current state at the current size, light and dark, as <name>-<scheme>.png; ends light. */
export async function shootSchemes(page: Page, name: string): Promise<void> {
  mkdirSync(shotsDir, { recursive: true });
  for (const scheme of ['light', 'dark'] as const) {
    await page.emulateMedia({ colorScheme: scheme });
    // Colour transitions of the scheme switch run their course before the picture.
    await page.mouse.move(0, 0);
    await page.waitForTimeout(400);
    await page.screenshot({ path: path.join(shotsDir, `${name}-${scheme}.png`) });
  }
  await page.emulateMedia({ colorScheme: 'light' });
}
