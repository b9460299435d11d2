// The page beneath an open dialog in its two looks, in Chromium against the real sync server.
// This Chromium composites in software (--disable-gpu; its WebGL is SwiftShader), so the page
// beneath the day panel is only dimmed, the dim layer and the card there at once, the card
// without a shadow, the page's shadows without blur. A browser that cannot say which renderer it has (no OffscreenCanvas here)
// keeps the look drawn with a GPU: the page blurred beneath a dim layer and a card fading in, the
// card's shadow on the dim layer.
// Screenshots of the open day panel in both looks at 1400×900 and 390×844, light and dark, go to
// test-results/.
import type { Page } from 'playwright-core';
import { beforeAll, describe, expect, it } from 'vitest';
import { todayYmd } from '../core/domain/dates';
import { testTask } from '../core/testing/records';
import { createVerifiedAccount, type TestAccount } from './support/account';
import { desktopSize, shootOpened } from './support/screenshots';
import { serverForFile } from './support/serverForFile';
import { pushRecords } from './support/serverRecords';
import { closeAll, openSignedIn } from './support/signedIn';

const server = serverForFile({ beforeStop: closeAll });
let acct: TestAccount;

beforeAll(async () => {
  acct = await createVerifiedAccount(server);
  const stamp = Date.now();
  const task = (content: string, priority: 'high' | 'medium') =>
    testTask(crypto.randomUUID(), { user_id: acct.userId, created_at: stamp, updated_at: stamp, deleted_at: null, content, date: todayYmd(), priority });
  await pushRecords(server, acct, {
    tasks: [task('交季度报告', 'high'), task('回复邮件', 'medium'), task('整理书架', 'medium'), task('预约体检', 'medium')],
  });
});

/** What lies beneath the open panel: the page root's filter once every animation has ended. */
async function beneathPanel(page: Page): Promise<string> {
  await page.waitForFunction(() => document.getAnimations().every((a) => a.playState !== 'running'));
  return page.evaluate(() => getComputedStyle(document.getElementById('root')!).filter);
}

/**
 * Whether the panel's dim layer and card fade in, whether the card casts a shadow, whether the
 * month card's shadow beneath is blurred (a shadow's third length is its blur), and whether a
 * month cell's hover comes in by transitions.
 */
function fadesAndShadow(page: Page) {
  return page.evaluate(() => {
    const dim = document.querySelector('[data-dialog-backdrop]')!;
    const card = getComputedStyle(document.querySelector('[data-day-panel]')!.closest('[role="dialog"]')!);
    const monthShadows = [...document.querySelectorAll('[data-card-shadow] > *')].map((copy) => getComputedStyle(copy).boxShadow);
    const blurs = monthShadows.flatMap((shadow) => [...shadow.matchAll(/-?[\d.]+px -?[\d.]+px ([\d.]+)px/g)].map((m) => Number(m[1])));
    return {
      dimFades: getComputedStyle(dim).animationName === 'overlay-in',
      cardFades: card.animationName === 'dialog-in',
      cardShadow: card.boxShadow !== 'none',
      monthShadow: blurs.length > 0,
      monthShadowBlurred: blurs.some((blur) => blur > 0),
      cellHoverTransitions: getComputedStyle(document.querySelector('[role="gridcell"]')!).transitionProperty !== 'none',
    };
  });
}

/**
 * The ids of the body's children, and whether the day panel lies in the overlays' element: a
 * dialog put straight into the body had WebKit restyle the whole page as it came and went.
 */
function whereOverlaysLie(page: Page) {
  return page.evaluate(() => ({
    body: [...document.body.children].map((child) => child.id),
    panelInOverlays: !!document.querySelector('#overlays [data-day-panel]'),
  }));
}

describe('the page beneath an open dialog', { timeout: 300_000 }, () => {
  it.each([
    ['software', '', 'none', false],
    ['gpu', 'delete window.OffscreenCanvas', 'blur(8px)', true],
  ])('%s look: the page beneath the day panel, its pictures', async (look, initScript, filter, gpu) => {
    const page = await openSignedIn(server, acct, desktopSize, '/', { initScript });
    page.setDefaultTimeout(30_000);
    const root = page.locator('html');
    // The renderer's answer comes from a worker after the start.
    if (look === 'software') await page.locator('html[data-software-compositing]').waitFor({ state: 'attached' });
    const today = page.locator(`[data-calendar-grid] [data-date="${todayYmd()}"]`);
    await today.getByText('交季度报告').waitFor();
    await today.click();
    const panel = page.locator('[data-day-panel]');
    await panel.getByText('预约体检').waitFor();
    expect(await beneathPanel(page)).toBe(filter);
    expect(await root.getAttribute('data-software-compositing')).toBe(look === 'software' ? '' : null);
    // In software the dim layer and the card are there at once, the card casts no shadow, the
    // month card's shadow is a hairline without blur and the cells take their hover at once.
    expect(await fadesAndShadow(page)).toEqual({
      dimFades: gpu,
      cardFades: gpu,
      cardShadow: gpu,
      monthShadow: true,
      monthShadowBlurred: gpu,
      cellHoverTransitions: gpu,
    });
    expect(await whereOverlaysLie(page)).toEqual({ body: ['root', 'overlays'], panelInOverlays: true });
    await shootOpened(page, `day-panel-${look}`, panel);
    // The phone's sheet lies over the same look, in the same place.
    expect(await beneathPanel(page)).toBe(filter);
    expect(await whereOverlaysLie(page)).toEqual({ body: ['root', 'overlays'], panelInOverlays: true });
    await page.keyboard.press('Escape');
    await panel.waitFor({ state: 'detached' });
    expect(await beneathPanel(page)).toBe('none');
    expect(await whereOverlaysLie(page)).toEqual({ body: ['root', 'overlays'], panelInOverlays: false });
  });
});
