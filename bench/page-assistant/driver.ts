// Times the assistant's "/ai/parse" round trip for a 2,000-character text of 100 clauses, from
// the click to the next frame after its rows are drawn, and the focus dialog's quarter-second
// redraw, from the timer callback to the clock's new text. Medians of 20 in headless Chromium.
//
// The buttons and the text box are found by accessible name before the timed steps, which reads
// `labels` of the page's buttons, and Chromium keeps those lists up to date on every later change
// to the page until the next full garbage collection. Here that costs nothing measurable: with the
// lookups made by attribute instead, three back-to-back pairs pinned to two cores (load 4.0-6.8)
// gave "解析任务" medians of 76 -> 66, 105 -> 108 and 77 -> 57 ms and clock redraws of
// 0.8 -> 1.0, 1.3 -> 1.1 and 0.9 -> 1.0 ms.
import { createVerifiedAccount } from '../../web/e2e/support/account';
import { launchBrowser } from '../../web/e2e/support/browser';
import { startServer } from '../../web/e2e/support/server';
import { loadSignedIn } from '../../web/e2e/support/signedIn';
import { printAim } from '../support/aim';

const ROUNDS = 20;
const CLAUSES = 100;

/** 100 clauses of 19 characters, each closed by "，": 2,000 characters. */
function clauses(): string {
  const parts: string[] = [];
  for (let i = 0; i < CLAUSES; i++) parts.push(`明天下午3点开会讨论第${String(i).padStart(3, '0')}项议题内容`.slice(0, 19).padEnd(19, '事'));
  return parts.join('，') + '。';
}

declare global {
  interface Window {
    benchParse(): Promise<number>;
    benchRedraws: number[];
  }
}

const server = await startServer({ webRoot: process.env.MERIVANE_E2E_WEB_ROOT || undefined });
const browser = await launchBrowser({ viewport: { width: 1400, height: 900 } });
try {
  const acct = await createVerifiedAccount(server);
  const page = browser.page;
  page.on('pageerror', (e) => console.error('page error:', e.message));
  // Every quarter-second callback notes when it starts; the clock's observer closes the span.
  await browser.context.addInitScript(() => {
    window.benchRedraws = [];
    let started = 0;
    const plain = window.setInterval.bind(window);
    window.setInterval = ((fn: () => void, ms?: number) =>
      plain(() => {
        if (ms === 250) started = performance.now();
        fn();
      }, ms)) as typeof window.setInterval;
    new MutationObserver((records) => {
      const clock = document.querySelector('[data-pomodoro-clock]');
      if (clock && started > 0 && records.some((r) => clock.contains(r.target))) {
        window.benchRedraws.push(performance.now() - started);
        started = 0;
      }
    }).observe(document, { subtree: true, characterData: true, childList: true });
  });
  await loadSignedIn(page, server, acct, '/');
  await page.locator('[data-calendar-grid]:not([data-skeleton])').waitFor({ timeout: 60_000 });

  const text = clauses();
  await page.getByRole('button', { name: 'AI 助手', exact: true }).click();
  await page.getByRole('textbox', { name: 'AI 解析输入' }).fill(text);
  await page.evaluate(() => {
    window.benchParse = () =>
      new Promise<number>((resolve) => {
        const t0 = performance.now();
        [...document.querySelectorAll('button')].find((b) => b.textContent === '解析任务')!.click();
        const check = () => {
          if (document.querySelectorAll('[role="dialog"] li').length > 0) {
            requestAnimationFrame(() => setTimeout(() => resolve(performance.now() - t0), 0));
          } else {
            requestAnimationFrame(check);
          }
        };
        requestAnimationFrame(check);
      });
  });
  const parse: number[] = [];
  let rows = 0;
  for (let r = 0; r < ROUNDS; r++) {
    parse.push(await page.evaluate(() => window.benchParse()));
    rows = await page.locator('[role="dialog"] li').count();
  }
  await page.getByLabel('关闭', { exact: true }).click();

  await page.getByRole('button', { name: '番茄钟', exact: true }).click();
  await page.getByRole('button', { name: '开始专注', exact: true }).click();
  await page.evaluate(() => (window.benchRedraws = []));
  await page.waitForFunction((n) => window.benchRedraws.length >= n, ROUNDS, { timeout: 60_000 });
  const redraw = await page.evaluate(() => window.benchRedraws);

  const median = (xs: number[]) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
  console.log(`${text.length} characters, ${CLAUSES} clauses, ${ROUNDS} rounds, Chromium ${browser.context.browser()?.version() ?? ''}`);
  printAim({ label: `"解析任务" click → ${rows} rows drawn ("/ai/parse" round trip), median of ${ROUNDS}`, value: median(parse), aim: 300, unit: 'ms' });
  printAim({ label: `focus dialog clock redraw, median of ${ROUNDS}`, value: median(redraw.slice(0, ROUNDS)), aim: 4, unit: 'ms' });
} finally {
  await browser.close();
  await server.stop();
}
