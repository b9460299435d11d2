// Serves the built bench page on 127.0.0.1 and runs it in Debian's Chromium.
import { createReadStream, existsSync, mkdtempSync, rmSync, statSync } from 'node:fs';
import { createServer } from 'node:http';
import { tmpdir } from 'node:os';
import { extname, join, normalize, resolve } from 'node:path';
import { chromium } from 'playwright-core';
import { CHROMIUM_ARGS } from '../../web/e2e/support/browser';
import { printAim } from '../support/aim';
import { runInWebKit, webkitSkipReason } from '../support/webkit.mjs';

type Figures = Record<string, number>;
declare global {
  interface Window {
    __bench?: { ok: boolean; figures?: Figures; error?: string };
  }
}

const dist = resolve(process.argv[2]);

const TYPES: Record<string, string> = { '.html': 'text/html; charset=utf-8', '.js': 'text/javascript', '.css': 'text/css' };

const server = createServer((req, res) => {
  const path = normalize(decodeURIComponent(new URL(req.url ?? '/', 'http://x').pathname)).replace(/^\/+/, '');
  const file = join(dist, path === '' ? 'index.html' : path);
  if (!file.startsWith(dist) || !existsSync(file) || !statSync(file).isFile()) {
    res.writeHead(404).end();
    return;
  }
  res.writeHead(200, { 'content-type': TYPES[extname(file)] ?? 'application/octet-stream' });
  createReadStream(file).pipe(res);
});
await new Promise<void>((ok) => server.listen(0, '127.0.0.1', ok));
const url = `http://127.0.0.1:${(server.address() as { port: number }).port}/`;

const profile = mkdtempSync(join(tmpdir(), 'bench-repo-profile-'));
// eslint-disable-next-line @typescript-eslint/no-explicit-any
let context: any;
let failed = false;
try {
  context = await chromium.launchPersistentContext(profile, {
    executablePath: process.env.CHROMIUM ?? '/usr/bin/chromium',
    headless: true,
    args: CHROMIUM_ARGS,
  });
  const page = context.pages()[0] ?? (await context.newPage());
  page.on('pageerror', (e: Error) => console.error('page error:', e.message));
  await page.goto(url);
  await page.waitForFunction(() => window.__bench !== undefined, null, { timeout: 300_000, polling: 200 });
  const result = (await page.evaluate(() => window.__bench))!;
  if (!result.ok || !result.figures) {
    console.error(`bench failed: ${result.error}`);
    failed = true;
  } else {
    const version = context.browser()?.version() ?? '';
    await context.close();
    context = undefined;
    // The desktop host's engine, on the same page.
    const skip = webkitSkipReason();
    const webkit: Figures = skip ? {} : await runInWebKit(`${url}#report`);
    const chromiumFigures = result.figures;
    const cell = (value: number | undefined) => (value === undefined ? '-' : value.toFixed(2)).padStart(11);
    console.log(`page repository bench (IndexedDB via Dexie)`.padEnd(68) + 'Chromium'.padStart(11) + 'WebKitGTK'.padStart(11));
    for (const [name, value] of Object.entries(chromiumFigures)) {
      console.log(`  ${name}`.padEnd(68) + cell(value) + cell(webkit[name]));
    }
    if (skip) console.log(`WebKitGTK not run: ${skip}`);
    else console.log(`Chromium ${version}; WebKitGTK of the desktop host`);
    for (const [engine, f] of [['Chromium', chromiumFigures], ['WebKitGTK', skip ? null : webkit]] as const) {
      if (!f) continue;
      const month = `read one month (${f['read one month (tasks returned)']} of 10,000 tasks), tasksByDateRange, median of 15, ${engine}`;
      const monthFloor = `floor ${f['  floor: the month read from the date index alone ms median'].toFixed(1)} ms reading the rows alone`;
      printAim({ label: month, value: f['read one month ms median'], aim: 20, unit: 'ms', note: monthFloor });
      const all = `read all tasks (${f['read all tasks (live tasks returned)']} live of 10,000), allTasks, median of 15, ${engine}`;
      const allFloor = `floor ${f['  floor: the table read alone ms median'].toFixed(0)} ms reading the rows alone`;
      printAim({ label: all, value: f['read all tasks ms median'], aim: 300, unit: 'ms', note: allFloor });
    }
  }
} finally {
  await context?.close();
  server.close();
  rmSync(profile, { recursive: true, force: true });
}
// Ends at once (the browsers may leave handles open), with the status a missed aim set (3).
process.exit(failed ? 1 : (process.exitCode ?? 0));
