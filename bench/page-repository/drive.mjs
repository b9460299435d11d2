// Serves the built bench page on 127.0.0.1 and runs it in Debian's Chromium.
import { createReadStream, existsSync, mkdtempSync, rmSync, statSync } from 'node:fs';
import { createServer } from 'node:http';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import { extname, join, normalize, resolve } from 'node:path';
import { runInWebKit, webkitSkipReason } from '../support/webkit.mjs';

const [distArg] = process.argv.slice(2);
const dist = resolve(distArg);
const webRoot = resolve(new URL('../../web', import.meta.url).pathname);
const { chromium } = createRequire(join(webRoot, 'package.json'))('playwright-core');

const TYPES = { '.html': 'text/html; charset=utf-8', '.js': 'text/javascript', '.css': 'text/css' };

const server = createServer((req, res) => {
  const path = normalize(decodeURIComponent(new URL(req.url, 'http://x').pathname)).replace(/^\/+/, '');
  const file = join(dist, path === '' ? 'index.html' : path);
  if (!file.startsWith(dist) || !existsSync(file) || !statSync(file).isFile()) {
    res.writeHead(404).end();
    return;
  }
  res.writeHead(200, { 'content-type': TYPES[extname(file)] ?? 'application/octet-stream' });
  createReadStream(file).pipe(res);
});
await new Promise((ok) => server.listen(0, '127.0.0.1', ok));
const url = `http://127.0.0.1:${server.address().port}/`;

const profile = mkdtempSync(join(tmpdir(), 'bench-repo-profile-'));
let context;
let failed = false;
try {
  context = await chromium.launchPersistentContext(profile, {
    executablePath: process.env.CHROMIUM ?? '/usr/bin/chromium',
    headless: true,
    args: [
      '--headless',
      '--no-sandbox',
      '--disable-gpu',
      '--no-first-run',
      '--disable-background-networking',
      '--disable-component-update',
      '--disable-sync',
      '--disable-quic',
    ],
  });
  const page = context.pages()[0] ?? (await context.newPage());
  page.on('pageerror', (e) => console.error('page error:', e.message));
  await page.goto(url);
  await page.waitForFunction(() => window.__bench !== undefined, null, { timeout: 300_000, polling: 200 });
  const result = await page.evaluate(() => window.__bench);
  if (!result.ok) {
    console.error(`bench failed: ${result.error}`);
    failed = true;
  } else {
    const version = context.browser()?.version() ?? '';
    await context.close();
    context = undefined;
    // The desktop host's engine, on the same page.
    const skip = webkitSkipReason();
    const webkit = skip ? {} : await runInWebKit(`${url}#report`);
    const cell = (value) => (value === undefined ? '-' : typeof value === 'number' ? value.toFixed(2) : String(value)).padStart(11);
    console.log(`page repository bench (IndexedDB via Dexie)`.padEnd(68) + 'Chromium'.padStart(11) + 'WebKitGTK'.padStart(11));
    for (const [name, value] of Object.entries(result.figures)) {
      console.log(`  ${name}`.padEnd(68) + cell(value) + cell(webkit[name]));
    }
    if (skip) console.log(`WebKitGTK not run: ${skip}`);
    else console.log(`Chromium ${version}; WebKitGTK of the desktop host`);
  }
} finally {
  await context?.close();
  server.close();
  rmSync(profile, { recursive: true, force: true });
}
process.exit(failed ? 1 : 0);
