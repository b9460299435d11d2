// Serves the bundled benchmark on a free loopback port (IndexedDB needs a real
// origin), runs it in headless Chromium with a fresh profile and prints the figures.
import { createServer } from 'node:http';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import { join, normalize } from 'node:path';
import { runInWebKit, webkitSkipReason } from '../support/webkit.mjs';

const [bundleDir, webDir] = process.argv.slice(2);
const { chromium } = createRequire(join(webDir, 'package.json'))('playwright-core');

const page = '<!doctype html><meta charset="utf-8"><script type="module" src="/hydrate-bench.js"></script>';
const server = createServer((req, res) => {
  const path = new URL(req.url ?? '/', 'http://127.0.0.1').pathname;
  if (path === '/') {
    res.writeHead(200, { 'content-type': 'text/html' }).end(page);
    return;
  }
  const file = normalize(join(bundleDir, path));
  if (!file.startsWith(bundleDir)) {
    res.writeHead(404).end();
    return;
  }
  let body;
  try {
    body = readFileSync(file);
  } catch {
    res.writeHead(404).end();
    return;
  }
  res.writeHead(200, { 'content-type': 'text/javascript' }).end(body);
});
await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
const port = server.address().port;

const profile = mkdtempSync(join(tmpdir(), 'merivane-bench-'));
const browser = await chromium.launchPersistentContext(profile, {
  executablePath: '/usr/bin/chromium',
  headless: true,
  args: [
    '--headless', '--no-sandbox', '--disable-gpu', '--no-first-run', '--disable-background-networking',
    '--disable-component-update', '--disable-sync', '--disable-quic',
  ],
});
try {
  const tab = browser.pages()[0] ?? (await browser.newPage());
  tab.on('pageerror', (e) => console.error('page error:', e.message));
  await tab.goto(`http://127.0.0.1:${port}/`);
  await tab.waitForFunction(() => typeof window.runBench === 'function');
  const chromium = await tab.evaluate(() => window.runBench());
  await browser.close();
  // The desktop host's engine, on the same bundle.
  const skip = webkitSkipReason();
  const webkit = skip ? null : await runInWebKit(`http://127.0.0.1:${port}/#report`);
  const ms = (f, key) => (f ? `${f[key].toFixed(1)} ms` : '-').padStart(11);
  console.log(`${''.padEnd(42)}${'Chromium'.padStart(11)}${'WebKitGTK'.padStart(11)}`);
  const row = (label, key, aim = '') => console.log(`${label.padEnd(42)}${ms(chromium, key)}${ms(webkit, key)}   ${aim}`);
  row('seed (10,000 tasks + 6 x 1,000 records)', 'seedMs');
  row('hydrate, first (fresh database)', 'firstHydrateMs', 'aim < 1000 ms');
  row('hydrate, same user again', 'secondHydrateMs');
  row('fetchMonth with 10,000 tasks, median of 12', 'fetchMonthMs', 'aim < 20 ms');
  row('apply 5,000 pulled tasks to the store', 'applyMs', 'aim < 300 ms');
  console.log(`in stores: ${chromium.tasksInStore} tasks, ${chromium.anniversariesInStore} countdown days, ${chromium.focusDays} focus days`);
  if (skip) console.log(`WebKitGTK not run: ${skip}`);
} finally {
  await browser.close();
  server.close();
  rmSync(profile, { recursive: true, force: true });
}
