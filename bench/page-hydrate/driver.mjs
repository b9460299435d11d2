// Serves the bundled benchmark on a free loopback port (IndexedDB needs a real
// origin), runs it in headless Chromium with a fresh profile and prints the figures.
import { createServer } from 'node:http';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import { join, normalize } from 'node:path';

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
  const figures = await tab.evaluate(() => window.runBench());
  const ms = (n) => `${n.toFixed(1)} ms`;
  console.log(`seed (10,000 tasks + 6 x 1,000 records)  ${ms(figures.seedMs)}`);
  console.log(`hydrate, first (fresh database)          ${ms(figures.firstHydrateMs)}   aim < 1000 ms`);
  console.log(`hydrate, same user again                 ${ms(figures.secondHydrateMs)}`);
  console.log(`fetchMonth after hydrate                 ${ms(figures.fetchMonthMs)}`);
  console.log(`apply 5,000 pulled tasks to the store     ${ms(figures.applyMs)}`);
  console.log(`in stores: ${figures.tasksInStore} tasks, ${figures.anniversariesInStore} countdown days, ${figures.focusDays} focus days`);
} finally {
  await browser.close();
  server.close();
  rmSync(profile, { recursive: true, force: true });
}
