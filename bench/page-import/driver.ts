// Imports a 2,000-row 滴答清单 CSV (1,998 good rows) against the real sync server, two ways:
// - the import run (the file read as the dialog reads it, the rows written by the dialog's own
//   run, one sync), in Chromium and in WebKitGTK, the desktop host's engine: the bundled bench
//   page, each engine signed in as a fresh account;
// - through the dialog in the real page build, in Chromium only (it is driven by clicks, and
//   WebKitGTK has no remote control here): chooses the file in "数据导入" and confirms; the time
//   from "确认导入" to the result line, and the longest gap between two updates of the busy
//   button's "处理中… n/N" (or the last one and the result), with the count it followed.
// Then, through the dialog too, a JSON backup of 80 notes of 240,000 bytes (19.2 MB, more than
// one request body may carry): the time from "确认导入" to the result line, once the server holds
// every note (the result counts a row only then, and the bench checks the server's count).
// Sent in pushes of at most 2 MiB (ten here): 3.3-3.9 s in four runs at load 12-19 on eight cores
// shared with other work; before pushes were split by size, the one 19.2 MB push was refused
// (413) on every try and no note ever reached the server.
//
// What the dialog's figures were made of, pinned to two cores with main's page build:
// - As the bench stood, the longest gap was 707-1,180 ms (four runs, load 1.7-2.8), over its aim
//   of 1,000 in three, in part because of how the bench looked. Waiting for the result line from
//   here found it 421, 466 and 27 ms after it was drawn: playwright looks again only every 500 ms
//   once it has looked a few times, so the marks are now all taken in the page. And finding the
//   import button by its accessible name read `labels` of the dialog's 2,000 row buttons, which
//   slowed the import that followed: with lookups by name and as below, the dialog part alone,
//   three back-to-back pairs at load 3.0-6.4, "确认导入" to the result line took 1.99 -> 1.62,
//   1.87 -> 1.62 and 1.90 -> 1.30 s, the longest gap 800 -> 606, 727 -> 582 and 676 -> 510 ms.
// - The longest gap is the one sync after the last count (a Chromium trace, load 2-3): four pushes
//   and a pull take about 470 ms, the result is drawn about 120 ms later, and no task in it runs
//   longer than 33 ms; the page waits on the server and the database for most of the rest. The
//   whole bench, three runs at load 4.8-6.0: 544, 568 and 631 ms.
import { writeFileSync } from 'node:fs';
import path from 'node:path';
import { createVerifiedAccount, login } from '../../web/e2e/support/account';
import { launchBrowser } from '../../web/e2e/support/browser';
import { csvGoodRows, longNotes, longNotesBackup, tickTickCsv } from '../../web/e2e/support/importFiles';
import { liveRecords } from '../../web/e2e/support/serverRecords';
import { startServer } from '../../web/e2e/support/server';
import { loadSignedIn } from '../../web/e2e/support/signedIn';
import { pageSession } from '../support/session';
import { printAim } from '../support/aim';
import { runInWebKit, webkitSkipReason } from '../support/webkit.mjs';
import type { Page } from 'playwright-core';
import type { TestAccount } from '../../web/e2e/support/account';
import type { ImportRunFigures } from './page';

const bundleDir = process.argv[2];

declare global {
  interface Window {
    benchMarks: number[];
    benchTexts: string[];
    benchDone: number;
  }
}

/** The import run in both engines, on a server that serves the bundled bench page. */
async function importRunInBothEngines(): Promise<{ chromium: ImportRunFigures; webkit: ImportRunFigures | string }> {
  writeFileSync(
    path.join(bundleDir, 'index.html'),
    '<!doctype html><meta charset="utf-8"><title>import bench</title><script type="module" src="/page.js"></script>',
  );
  const server = await startServer({ webRoot: bundleDir });
  const browser = await launchBrowser();
  try {
    const sessionOf = async () => {
      const acct = await createVerifiedAccount(server);
      return pageSession(await login(server, acct.email, acct.password));
    };
    browser.page.on('pageerror', (e) => console.error('page error:', e.message));
    await browser.page.goto(server.origin + '/');
    await browser.page.waitForFunction(() => typeof window.benchImportRun === 'function');
    const chromium = await browser.page.evaluate((s) => window.benchImportRun(s), await sessionOf());
    await browser.close();
    const skip = webkitSkipReason();
    const webkit: ImportRunFigures | string = skip
      ? `not run (${skip})`
      : await runInWebKit(`${server.origin}/#report=${encodeURIComponent(JSON.stringify(await sessionOf()))}`);
    return { chromium, webkit };
  } finally {
    await browser.close();
    await server.stop();
  }
}

// Found by attribute or own text, not by accessible name: working out names reads `labels` of
// every button looked at (the dialog's 2,000 row buttons for the import button), and Chromium
// keeps each of those lists up to date on every later change to the page until the next full
// garbage collection, which slowed the import that follows (figures above).
async function openImport(page: Page) {
  await page.locator('button[aria-label="账户菜单"]').click();
  await page.locator('[role="menu"] button', { hasText: /^设置$/ }).click();
  await page.locator('[role="group"][aria-label="设置"] button', { hasText: /^数据导入$/ }).click();
  return page.locator('[role="dialog"]:has([data-import-dialog])');
}

/**
 * The backup of long notes imported through the dialog of a page signed in afresh as `acct`:
 * "确认导入" to the result line, the line, and how many of the notes the server then holds.
 */
async function longNotesThroughDialog(page: Page, acct: TestAccount): Promise<{ ms: number; result: string; held: number }> {
  await loadSignedIn(page, server, acct, '/');
  await page.locator('[data-calendar-grid]:not([data-skeleton])').waitFor({ timeout: 60_000 });
  const dialog = await openImport(page);
  await dialog.locator('input[type="file"]').setInputFiles({ name: 'long-notes.json', mimeType: 'application/json', buffer: Buffer.from(longNotesBackup(acct.userId)) });
  await dialog.locator('button', { hasText: new RegExp(`^导入 ${longNotes.count} 条$`) }).click();
  await page.evaluate(() => {
    window.benchDone = 0;
    new MutationObserver((_, observer) => {
      if (!document.querySelector('[data-import-result]')) return;
      window.benchDone = performance.now();
      observer.disconnect();
    }).observe(document.body, { subtree: true, childList: true, characterData: true });
    document.querySelector('[role="alertdialog"] button:last-child')?.addEventListener('click', () => (window.benchMarks = [performance.now()]), { capture: true });
  });
  await page.locator('[role="alertdialog"] button', { hasText: /^确认导入$/ }).click();
  await page.waitForFunction(() => window.benchDone > 0, undefined, { timeout: 600_000 });
  const ms = await page.evaluate(() => window.benchDone - window.benchMarks[0]);
  const result = (await page.locator('[data-import-result]').textContent()) ?? '';
  const held = (await liveRecords(server, acct.accessToken, 'notes')).length;
  return { ms, result: result.trim(), held };
}

const run = await importRunInBothEngines();

const server = await startServer({ webRoot: process.env.MERIVANE_E2E_WEB_ROOT || undefined });
const browser = await launchBrowser({ viewport: { width: 1400, height: 900 } });
try {
  const acct = await createVerifiedAccount(server);
  const page = browser.page;
  page.on('pageerror', (e) => console.error('page error:', e.message));
  await loadSignedIn(page, server, acct, '/');
  await page.locator('[data-calendar-grid]:not([data-skeleton])').waitFor({ timeout: 60_000 });

  const dialog = await openImport(page);
  await dialog.locator('input[type="file"]').setInputFiles({ name: 'ticktick.csv', mimeType: 'text/csv', buffer: Buffer.from(tickTickCsv()) });
  await dialog.locator('button', { hasText: new RegExp(`^导入 ${csvGoodRows} 条$`) }).click();

  // Marks: the confirm press, every new progress text, the result line. All are taken in the
  // page as the change happens: waiting for the result line from here finds it up to half a
  // second late (playwright looks again every 500 ms once it has looked a few times).
  await page.evaluate(() => {
    window.benchMarks = [];
    window.benchTexts = [];
    window.benchDone = 0;
    let last = '';
    new MutationObserver(() => {
      if (!window.benchDone && document.querySelector('[data-import-result]')) window.benchDone = performance.now();
      const text = document.querySelector('[role="alertdialog"] button:disabled:last-child')?.textContent ?? '';
      if (text.startsWith('处理中') && text !== last) {
        last = text;
        window.benchMarks.push(performance.now());
        window.benchTexts.push(text);
      }
    }).observe(document.body, { subtree: true, childList: true, characterData: true });
    document.querySelector('[role="alertdialog"] button:last-child')?.addEventListener('click', () => window.benchMarks.unshift(performance.now()), { capture: true });
  });
  await page.locator('[role="alertdialog"] button', { hasText: /^确认导入$/ }).click();
  await page.waitForFunction(() => window.benchDone > 0, undefined, { timeout: 600_000 });
  const done = await page.evaluate(() => window.benchDone);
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
  const notes = await longNotesThroughDialog(page, await createVerifiedAccount(server));
  const cell = (f: ImportRunFigures | string, pick: (f: ImportRunFigures) => string) =>
    (typeof f === 'string' ? '-' : pick(f)).padStart(11);
  const row = (label: string, pick: (f: ImportRunFigures) => string) =>
    console.log(`${label.padEnd(50)}${cell(run.chromium, pick)}${cell(run.webkit, pick)}`);
  console.log(`${`${csvGoodRows} good CSV rows of 2,000`.padEnd(50)}${'Chromium'.padStart(11)}${'WebKitGTK'.padStart(11)}`);
  row('import run: file read, rows written, one sync', (f) => `${(f.ms / 1000).toFixed(2)} s`);
  row('longest gap between its progress steps', (f) => `${f.longestGapMs.toFixed(0)} ms`);
  row('rows written / failed / still queued', (f) => `${f.written}/${f.failed}/${f.left}`);
  console.log(`${'through the dialog: "确认导入" to the result line'.padEnd(50)}${`${(total / 1000).toFixed(2)} s`.padStart(11)}${'-'.padStart(11)}`);
  console.log(`${'longest gap between its busy button\'s counts'.padEnd(50)}${`${gap.toFixed(0)} ms`.padStart(11)}${'-'.padStart(11)}   (after "${after}")`);
  console.log(`Chromium ${browser.context.browser()?.version() ?? ''}, ${marks.length - 1} progress updates seen in the dialog; WebKitGTK: ${typeof run.webkit === 'string' ? run.webkit : 'the desktop host\'s engine'} (the dialog is driven by clicks, in Chromium only)`);
  for (const [engine, f] of [['Chromium', run.chromium], ['WebKitGTK', run.webkit]] as const) {
    if (typeof f === 'string') continue;
    printAim({ label: `import run of ${csvGoodRows} CSV rows (file read, rows written, one sync), ${engine}`, value: f.ms / 1000, aim: 5, unit: 's' });
    printAim({ label: `longest gap between the import run's progress steps, ${engine}`, value: f.longestGapMs, aim: 1000, unit: 'ms' });
  }
  printAim({ label: `import through the dialog: "确认导入" to the result line, ${csvGoodRows} rows, Chromium`, value: total / 1000, aim: 5, unit: 's' });
  printAim({ label: `longest gap between the dialog's busy-button counts, Chromium`, value: gap, aim: 1000, unit: 'ms' });
  const megabytes = (longNotes.count * longNotes.bytes) / 1e6;
  console.log(`${`backup of ${longNotes.count} notes of ${longNotes.bytes.toLocaleString('en')} bytes (${megabytes} MB)`.padEnd(50)}${'Chromium'.padStart(11)}`);
  const notesTime = `${(notes.ms / 1000).toFixed(2)} s`.padStart(11);
  console.log(`${'through the dialog: "确认导入" to the result line'.padEnd(50)}${notesTime}   (${notes.result}; the server holds ${notes.held})`);
  if (notes.held !== longNotes.count) throw new Error(`the server holds ${notes.held} of the ${longNotes.count} notes`);
  printAim({
    label: `import of a ${megabytes} MB backup of long notes through the dialog until the server holds every note, Chromium`,
    value: notes.ms / 1000,
    aim: 30,
    unit: 's',
  });
} finally {
  await browser.close();
  await server.stop();
}
