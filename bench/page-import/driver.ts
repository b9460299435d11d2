// Opens the real page build in headless Chromium against the real sync server, chooses a
// 2,000-row 滴答清单 CSV in "数据导入" and confirms the import of its 1,998 good rows. Figures:
// the time from "确认导入" to the result line, and the longest gap between two updates of the
// busy button's "处理中… n/N" (or the last one and the result), with the count it followed.
import { createVerifiedAccount } from '../../web/e2e/support/account';
import { launchBrowser } from '../../web/e2e/support/browser';
import { csvGoodRows, tickTickCsv } from '../../web/e2e/support/importFiles';
import { startServer } from '../../web/e2e/support/server';
import { loadSignedIn } from '../../web/e2e/support/signedIn';

declare global {
  interface Window {
    benchMarks: number[];
    benchTexts: string[];
  }
}

const server = await startServer({ webRoot: process.env.MERIVANE_E2E_WEB_ROOT || undefined });
const browser = await launchBrowser({ viewport: { width: 1400, height: 900 } });
try {
  const acct = await createVerifiedAccount(server);
  const page = browser.page;
  page.on('pageerror', (e) => console.error('page error:', e.message));
  await loadSignedIn(page, server, acct, '/');
  await page.locator('[data-calendar-grid]:not([data-skeleton])').waitFor({ timeout: 60_000 });

  await page.getByRole('button', { name: '账户菜单', exact: true }).click();
  await page.getByRole('menu', { name: '账户' }).getByRole('button', { name: '设置' }).click();
  await page.getByRole('group', { name: '设置' }).getByRole('button', { name: '数据导入' }).click();
  const dialog = page.getByRole('dialog', { name: '数据导入' });
  await dialog.locator('input[type="file"]').setInputFiles({ name: 'ticktick.csv', mimeType: 'text/csv', buffer: Buffer.from(tickTickCsv()) });
  await dialog.getByRole('button', { name: `导入 ${csvGoodRows} 条` }).click();

  // Marks: the confirm press, every new progress text, the result line.
  await page.evaluate(() => {
    window.benchMarks = [];
    window.benchTexts = [];
    let last = '';
    new MutationObserver(() => {
      const text = document.querySelector('[role="alertdialog"] button:disabled:last-child')?.textContent ?? '';
      if (text.startsWith('处理中') && text !== last) {
        last = text;
        window.benchMarks.push(performance.now());
        window.benchTexts.push(text);
      }
    }).observe(document.body, { subtree: true, childList: true, characterData: true });
    document.querySelector('[role="alertdialog"] button:last-child')?.addEventListener('click', () => window.benchMarks.unshift(performance.now()), { capture: true });
  });
  await page.getByRole('alertdialog').getByRole('button', { name: '确认导入' }).click();
  await dialog.getByText(/^导入完成/).waitFor({ timeout: 600_000 });
  const done = await page.evaluate(() => performance.now());
  const marks = await page.evaluate(() => window.benchMarks);
  const texts = await page.evaluate(() => window.benchTexts);
  const total = done - marks[0];
  // marks[0] is the press; marks[i] shows texts[i - 1]. The last gap ends at the result.
  const ends = [...marks.slice(1), done];
  let gap = 0;
  let after = '确认导入';
  ends.forEach((end, i) => {
    if (end - marks[i] <= gap) return;
    gap = end - marks[i];
    after = i === 0 ? '确认导入' : texts[i - 1];
  });
  console.log(`${csvGoodRows} CSV rows imported through the dialog, ${marks.length - 1} progress updates seen, Chromium ${browser.context.browser()?.version() ?? ''}`);
  console.log(`"确认导入" to the result line   ${(total / 1000).toFixed(2).padStart(7)} s    aim < 5 s`);
  console.log(`longest gap between progress updates   ${gap.toFixed(0).padStart(6)} ms   aim < 1000 ms   (after "${after}")`);
} finally {
  await browser.close();
  await server.stop();
}
