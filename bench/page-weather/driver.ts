// Loads the bundled lookup into headless Chromium and prints its figures with the table's size.
import { readFileSync } from 'node:fs';
import { gzipSync } from 'node:zlib';
import { launchBrowser } from '../../web/e2e/support/browser';
import { printAim } from '../support/aim';

const [lookupFile, tableFile] = process.argv.slice(2);
const table = readFileSync(tableFile);
const browser = await launchBrowser();
try {
  await browser.page.setContent('<!doctype html><title>weather bench</title>');
  await browser.page.addScriptTag({ content: readFileSync(lookupFile, 'utf8') });
  const figures = await browser.page.evaluate(() => window.weatherBench());
  console.log(`nearestCity p95 ${figures.p95Ms.toFixed(3)} ms (${figures.found} of 1,000 within 600 km)`);
  printAim({ label: 'nearestCity, median over 1,000 random points, Chromium', value: figures.medianMs, aim: 2, unit: 'ms' });
  console.log(`city table in the bundle, gzip: ${(gzipSync(table).length / 1024).toFixed(1)} KB`);
  printAim({ label: 'city table in the bundle, minified', value: table.length / 1024, aim: 200, unit: 'KB' });
} finally {
  await browser.close();
}
