// Loads the bundled lookup into headless Chromium and prints its figures with the table's size.
import { readFileSync } from 'node:fs';
import { gzipSync } from 'node:zlib';
import { launchBrowser } from '../../web/e2e/support/browser';

const [lookupFile, tableFile] = process.argv.slice(2);
const table = readFileSync(tableFile);
const browser = await launchBrowser();
try {
  await browser.page.setContent('<!doctype html><title>weather bench</title>');
  await browser.page.addScriptTag({ content: readFileSync(lookupFile, 'utf8') });
  const figures = await browser.page.evaluate(() => window.weatherBench());
  console.log(`nearestCity, 1,000 random points: median ${figures.medianMs.toFixed(3)} ms, p95 ${figures.p95Ms.toFixed(3)} ms (${figures.found} within 600 km)`);
  console.log(`city table in the bundle: ${(table.length / 1024).toFixed(1)} KB minified, ${(gzipSync(table).length / 1024).toFixed(1)} KB gzip`);
} finally {
  await browser.close();
}
