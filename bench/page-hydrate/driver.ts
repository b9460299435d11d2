// Serves the bundled benchmark on a free loopback port (IndexedDB needs a real origin), runs it in
// headless Chromium with a fresh profile and in WebKitGTK, and prints the figures and the aims, each
// beside its floor measured in the same page: the IndexedDB reads alone, before normalising and filing.
// fetchMonth reads its month through the date index (a key range of the month, one request) and,
// timed apart, the repository's read alone takes what the whole fetchMonth takes: the normalising
// and the store's state change add little, and the read itself is the floor printed beside it (the
// month is re-read from the database once per session by design, so it cannot come from memory).
// Where the aim is missed, it lies below that index read on this machine.
import { createServer } from 'node:http';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import { join, normalize } from 'node:path';
import { printAim } from '../support/aim';
import { runInWebKit, webkitSkipReason } from '../support/webkit.mjs';

type Figures = Record<string, number>;
declare global {
  interface Window {
    runBench(): Promise<Figures>;
  }
}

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
  let body: Buffer;
  try {
    body = readFileSync(file);
  } catch {
    res.writeHead(404).end();
    return;
  }
  res.writeHead(200, { 'content-type': 'text/javascript' }).end(body);
});
await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
const port = (server.address() as { port: number }).port;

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
  tab.on('pageerror', (e: Error) => console.error('page error:', e.message));
  await tab.goto(`http://127.0.0.1:${port}/`);
  await tab.waitForFunction(() => typeof window.runBench === 'function');
  const chromiumFigures: Figures = await tab.evaluate(() => window.runBench());
  await browser.close();
  // The desktop host's engine, on the same bundle.
  const skip = webkitSkipReason();
  const webkit: Figures | null = skip ? null : await runInWebKit(`http://127.0.0.1:${port}/#report`);
  const ms = (f: Figures | null, key: string) => (f ? `${f[key].toFixed(1)} ms` : '-').padStart(11);
  console.log(`${''.padEnd(46)}${'Chromium'.padStart(11)}${'WebKitGTK'.padStart(11)}`);
  const row = (label: string, key: string) => console.log(`${label.padEnd(46)}${ms(chromiumFigures, key)}${ms(webkit, key)}`);
  row('seed (10,000 tasks + 6 x 1,000 records)', 'seedMs');
  row('hydrate, first (fresh database)', 'firstHydrateMs');
  row('hydrate, same user again', 'secondHydrateMs');
  row('  floor: every table read whole, nothing filed', 'rawReadAllMs');
  row('fetchMonth with 10,000 tasks, median of 12', 'fetchMonthMs');
  row("  floor: the month's rows read from the date index, median", 'rawMonthMs');
  row('apply 5,000 pulled tasks to the task store', 'applyMs');
  console.log(`in stores: ${chromiumFigures.tasksInStore} tasks, ${chromiumFigures.anniversariesInStore} countdown days, ${chromiumFigures.focusDays} focus days`);
  if (skip) console.log(`WebKitGTK not run: ${skip}`);
  for (const [engine, f] of [['Chromium', chromiumFigures], ['WebKitGTK', webkit]] as const) {
    if (!f) continue;
    printAim({ label: `hydrate of 10,000 tasks and 6 x 1,000 records into the stores, first, ${engine}`, value: f.firstHydrateMs, aim: 1000, unit: 'ms', note: `floor ${f.rawReadAllMs.toFixed(0)} ms reading the tables alone` });
    printAim({ label: `fetchMonth (one month's ~833 of 10,000 tasks from the database into the store), median of 12, ${engine}`, value: f.fetchMonthMs, aim: 20, unit: 'ms', note: `floor ${f.rawMonthMs.toFixed(1)} ms reading the month's rows alone` });
    printAim({ label: `apply 5,000 pulled tasks to the task store (in memory, newest wins), ${engine}`, value: f.applyMs, aim: 300, unit: 'ms' });
  }
} finally {
  await browser.close();
  server.close();
  rmSync(profile, { recursive: true, force: true });
}
