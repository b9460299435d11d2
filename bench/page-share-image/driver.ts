// Times the share image's drawing and PNG encoding per template (median of 10) in Chromium.
import { launchBrowser } from '../../web/e2e/support/browser';
import { startDevServer } from '../../web/e2e/support/devServer';
import type { HarnessWindow } from '../../web/e2e/support/shareImageHarness';
import { printAim } from '../support/aim';

const runs = 10;
const aimMs = 600;

const dev = await startDevServer(process.env.MERIVANE_WEB_ROOT);
const browser = await launchBrowser();
try {
  await browser.page.goto(`${dev.origin}/e2e/support/share-image.html`);
  await browser.page.waitForFunction(() => 'harness' in window);
  for (const template of ['gradient', 'plain', 'photo'] as const) {
    const ms = await browser.page.evaluate(
      ([t, n]) => (window as unknown as HarnessWindow).harness.time(t, n),
      [template, runs] as const,
    );
    printAim({ label: `share image 2160×2700, "${template}" template, draw + PNG, median of ${runs}, Chromium`, value: ms, aim: aimMs, unit: 'ms' });
  }
} finally {
  await browser.close();
  await dev.close();
}
