// The Node side of the input-to-paint benches: seeds one account through the real sync server
// on loopback, serves the real page build together with the bench's page harness (page.ts)
// from that server, and runs the same harness in headless Chromium and in WebKitGTK, the
// desktop host's engine. Prints each action's p50 and p95 per engine and one aim line per action
// and engine: "p95 input→paint, <action>, <engine>".
//
// In Chromium the harness's inputs are trusted events: the page asks through a binding and the
// driver sends them with the mouse or the keyboard. MERIVANE_BENCH_TRACE=<dir> also records a
// Chromium trace of the whole run (devtools.timeline and friends) into that folder, to be opened
// in the performance panel; MERIVANE_BENCH_TRACE_CATEGORIES=viz,cc adds trace categories (the
// compositor's own work, say). MERIVANE_BENCH_ENGINES=chromium (or webkit) runs one engine only,
// for profiling; `make bench` runs both. MERIVANE_BENCH_ONLY=<text> times only the actions whose
// label holds that text (and the floor).
import { cpSync, mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import type { CDPSession, Page } from 'playwright-core';
import { apiCall, createVerifiedAccount, storedSessionText, type TestAccount } from '../../../web/e2e/support/account';
import { launchBrowser } from '../../../web/e2e/support/browser';
import { startServer, type RunningServer } from '../../../web/e2e/support/server';
import { printAim } from '../aim';
import { runInWebKit, webkitSkipReason } from '../webkit.mjs';
import { fadesText, halfOpacityMs } from './fades';
import { CHANGE_FLOOR_LABEL, FLOOR_LABEL, FLOOR_TOLERANCE } from './floor';
import type { FramesParams, FramesReport } from './page';

const EMPTY_PUSH = { tasks: [], anniversaries: [], reminders: [], notes: [], class_schedules: [], habits: [], focus_sessions: [] };
const MARK = 'MERIVANE-BENCH ';

export interface FramesBench {
  /** What the seed holds, printed above the figures. */
  what: string;
  /** Push batches of records (by kind) for the account. */
  seed: (acct: TestAccount) => Iterable<Record<string, unknown[]>>;
  path: string;
  storage?: Record<string, string>;
  /** Rows the page's local database holds once the first sync is filed, by table. */
  stored: Record<string, number>;
  data?: Record<string, string | number>;
  /**
   * The aim of each action's p95, in ms, by the action's label. For an opening whose card fades
   * in, the aim of its first frame: the fade's own time to half opacity is added to it.
   */
  aims: Record<string, number>;
  /**
   * A floor of the bench's own printed beside an action's missed aim too, by the action's label:
   * the label of a floor action measured in the same run (a dialog's, say).
   */
  floors?: Record<string, string>;
}

const rounds = Number(process.env.MERIVANE_BENCH_ROUNDS || 40);
const engines = (process.env.MERIVANE_BENCH_ENGINES || 'chromium,webkit').toLowerCase();

function quantile(xs: number[], q: number): number {
  const s = [...xs].sort((a, b) => a - b);
  return s[Math.min(s.length - 1, Math.ceil(q * s.length) - 1)];
}

async function startTrace(page: Page): Promise<CDPSession> {
  const cdp = await page.context().newCDPSession(page);
  await cdp.send('Tracing.start', {
    transferMode: 'ReturnAsStream',
    traceConfig: {
      includedCategories: [
        'devtools.timeline',
        'disabled-by-default-devtools.timeline',
        'disabled-by-default-devtools.timeline.frame',
        'disabled-by-default-devtools.timeline.stack',
        'v8.execute',
        'disabled-by-default-v8.cpu_profiler',
        'blink.user_timing',
        'latencyInfo',
        ...(process.env.MERIVANE_BENCH_TRACE_CATEGORIES ?? '').split(',').filter(Boolean),
      ],
    },
  });
  return cdp;
}

async function endTrace(cdp: CDPSession, file: string): Promise<void> {
  const complete = new Promise<string>((resolve) => cdp.once('Tracing.tracingComplete', (e) => resolve(e.stream!)));
  await cdp.send('Tracing.end');
  const stream = await complete;
  const parts: string[] = [];
  for (;;) {
    const chunk = await cdp.send('IO.read', { handle: stream });
    parts.push(chunk.base64Encoded ? Buffer.from(chunk.data, 'base64').toString('utf8') : chunk.data);
    if (chunk.eof) break;
  }
  await cdp.send('IO.close', { handle: stream });
  writeFileSync(file, parts.join(''));
}

async function runInChromium(url: string, name: string): Promise<{ report: FramesReport; version: string }> {
  const browser = await launchBrowser({ viewport: { width: 1440, height: 900 } });
  try {
    const page = browser.page;
    page.on('pageerror', (e) => console.error('page error:', e.message));
    page.on('crash', () => console.error('the page crashed'));
    if (process.env.MERIVANE_BENCH_DEBUG) page.on('console', (m) => console.error('console:', m.text().slice(0, 300)));
    await page.exposeFunction('benchInput', async (cmd: { kind: string; x?: number; y?: number; key?: string; text?: string }) => {
      if (cmd.kind === 'click') await page.mouse.click(cmd.x!, cmd.y!);
      else if (cmd.kind === 'press') await page.keyboard.press(cmd.key!);
      else await page.keyboard.type(cmd.text!);
    });
    const traceDir = process.env.MERIVANE_BENCH_TRACE;
    const cdp = traceDir ? await startTrace(page) : null;
    const reported = page.waitForEvent('console', { predicate: (m) => m.text().startsWith(MARK), timeout: 900_000 });
    // Whatever fails first is the error to show, not the wait it cut short.
    reported.catch(() => undefined);
    // The harness page's load waits for the whole app in its frame; the report is what counts.
    await page.goto(url, { waitUntil: 'commit' });
    const report = JSON.parse((await reported).text().slice(MARK.length)) as FramesReport & { error?: string };
    if (report.error) throw new Error(`bench page in Chromium: ${report.error}`);
    if (cdp && traceDir) {
      mkdirSync(traceDir, { recursive: true });
      const file = path.join(traceDir, `${name}-chromium.json`);
      await endTrace(cdp, file);
      console.log(`trace: ${file}`);
    }
    return { report, version: browser.context.browser()?.version() ?? '' };
  } finally {
    await browser.close();
  }
}

/**
 * One push of seed records. The server may close a kept-alive connection just as the next push
 * goes out on it; a push is idempotent (same ids, same stamps), so it is sent again.
 */
async function seedPush(server: RunningServer, acct: TestAccount, batch: Record<string, unknown[]>): Promise<void> {
  for (let attempt = 1; ; attempt++) {
    try {
      const res = await apiCall(server, 'POST', '/sync/push', { ...EMPTY_PUSH, ...batch }, acct.accessToken);
      if (res.status !== 200) throw new Error(`seed push failed: ${res.status} ${JSON.stringify(res.body)}`);
      return;
    } catch (e) {
      if (attempt < 3 && e instanceof TypeError) continue;
      throw new Error(`${e instanceof Error ? e.message : e}\nserver: ${server.stderr().slice(-2000)}`);
    }
  }
}

/**
 * The floors of one engine's run that came out below the harness's own (FLOOR_LABEL) by more
 * than FLOOR_TOLERANCE at p50 or p95, with why: no action can be painted sooner than that floor, so
 * such a figure was not measured as it says.
 */
function judgeFloors(report: FramesReport): Map<string, string> {
  const own = report.actions.find((a) => a.label === FLOOR_LABEL);
  const bad = new Map<string, string>();
  if (!own) return bad;
  for (const a of report.actions) {
    if (!a.floor || a === own) continue;
    // Either figure printed (p50 beside the table, p95 beside the aims) must stand on the harness's.
    for (const [name, q] of [['p50', 0.5], ['p95', 0.95]] as const) {
      const mine = quantile(a.samples, q);
      const harness = quantile(own.samples, q);
      if (mine >= harness * (1 - FLOOR_TOLERANCE)) continue;
      bad.set(a.label, `${name} ${mine.toFixed(1)} ms, below the ${harness.toFixed(1)} ms of "${FLOOR_LABEL}"`);
      break;
    }
  }
  return bad;
}

/** Runs the bench: `harnessFile` is the bundled page harness, `pageBuild` the page's dist folder. */
export async function runFramesBench(name: string, harnessFile: string, pageBuild: string, bench: FramesBench): Promise<void> {
  // The page build plus the harness, served together so the harness shares the page's origin.
  const webRoot = mkdtempSync(path.join(tmpdir(), `merivane-${name}-`));
  cpSync(pageBuild, webRoot, { recursive: true });
  cpSync(harnessFile, path.join(webRoot, 'bench-frames.js'));
  writeFileSync(
    path.join(webRoot, 'bench-frames.html'),
    '<!doctype html><meta charset="utf-8"><title>bench</title><body><script type="module" src="/bench-frames.js"></script>',
  );
  const server = await startServer({ webRoot });
  try {
    const acct = await createVerifiedAccount(server);
    for (const batch of bench.seed(acct)) await seedPush(server, acct, batch);
    const params: FramesParams = {
      session: storedSessionText(acct),
      storage: bench.storage ?? {},
      path: bench.path,
      rounds,
      stored: bench.stored,
      data: bench.data ?? {},
      only: process.env.MERIVANE_BENCH_ONLY ?? '',
    };
    const url = `${server.origin}/bench-frames.html#${encodeURIComponent(JSON.stringify(params))}`;
    const chromium = engines.includes('chromium') ? await runInChromium(url, name) : null;
    const skip = engines.includes('webkit') ? webkitSkipReason() : 'not asked for';
    const webkit = skip ? null : ((await runInWebKit(url, { timeoutMs: 900_000 })) as FramesReport);
    const first = chromium?.report ?? webkit;
    if (!first) throw new Error(`no engine to run in MERIVANE_BENCH_ENGINES=${engines}`);

    const reports: Array<[string, FramesReport | null]> = [
      ['Chromium', chromium?.report ?? null],
      ['WebKitGTK', webkit],
    ];
    console.log(`${bench.what}; ${rounds} rounds per action; ${JSON.stringify(first.found)}`);
    console.log(`Chromium ${chromium?.version ?? 'not run'}; WebKitGTK: ${skip ? `not run (${skip})` : webkit!.agent}`);
    // Without a GPU the page draws its software look: nothing fades in, so an opening's card is
    // whole in its first frame and its aim keeps the fade's time as the look with a GPU needs it.
    const look = (r: FramesReport | null) => (!r ? 'not run' : r.softwareLook ? 'software (nothing fades in, no blur)' : 'GPU (fades and blur)');
    console.log(`the page's look: Chromium ${look(chromium?.report ?? null)}; WebKitGTK ${look(webkit)}`);
    console.log(`${'input→paint, ms'.padEnd(60)}${'Chromium p50 / p95'.padStart(22)}${'WebKitGTK p50 / p95'.padStart(22)}`);
    const judged = (r: FramesReport | null) => (r ? judgeFloors(r) : new Map<string, string>());
    const invalid = { Chromium: judged(chromium?.report ?? null), WebKitGTK: judged(webkit) };
    for (const { label, rows } of first.actions) {
      const presented = chromium?.report.actions.find((a) => a.label === label)?.presented ?? 0;
      /** An opening's samples, to its first frame holding the rows, or between that frame and the card half visible. */
      const cell = (r: FramesReport | null, engine: keyof typeof invalid, which: 'samples' | 'rows' | 'fade' = 'samples') => {
        const a = r?.actions.find((x) => x.label === label);
        const xs = which === 'samples' ? a?.samples : which === 'rows' ? a?.rows : a?.rows && a.samples.map((ms, i) => ms - a.rows![i]);
        const text =
          !xs ? '-' : which === 'samples' && invalid[engine].has(label) ? 'invalid' : `${quantile(xs, 0.5).toFixed(1)} / ${quantile(xs, 0.95).toFixed(1)}`;
        return text.padStart(22);
      };
      const name = rows ? `${label}, card half visible` : label;
      console.log(`${name.padEnd(60)}${cell(chromium?.report ?? null, 'Chromium')}${cell(webkit, 'WebKitGTK')}   (Chromium: ${presented} of ${rounds} to presentation)`);
      if (rows) console.log(`${'  earlier: its first frame holding the rows'.padEnd(60)}${cell(chromium?.report ?? null, 'Chromium', 'rows')}${cell(webkit, 'WebKitGTK', 'rows')}`);
      // What the fade took beyond that frame, sample by sample: its floor is the fade's time to half
      // opacity rounded up to whole frames (33.3 ms for 31.5 at 60 frames a second).
      if (rows) console.log(`${'  between the two'.padEnd(60)}${cell(chromium?.report ?? null, 'Chromium', 'fade')}${cell(webkit, 'WebKitGTK', 'fade')}`);
    }
    for (const { label, fades } of first.actions) {
      if (fades?.length) console.log(`fade floor, ${label}: ${fadesText(fades)}, half opacity ${halfOpacityMs(fades).toFixed(1)} ms after the card's first frame`);
    }
    for (const [engine, report] of reports) {
      if (!report) continue;
      const bad = invalid[engine as keyof typeof invalid];
      for (const [label, why] of bad) console.log(`${engine}: the floor "${label}" is invalid: ${why}`);
      const floorP95 = (label: string) =>
        bad.has(label) ? 'invalid' : `${quantile(report.actions.find((a) => a.label === label)!.samples, 0.95).toFixed(1)} ms`;
      const floors = `floor p95 here: ${floorP95(FLOOR_LABEL)} for a key that changes one pixel, ${floorP95(CHANGE_FLOOR_LABEL)} for one that recolours a dot`;
      for (const a of report.actions) {
        const firstFrameAim = bench.aims[a.label];
        if (firstFrameAim === undefined) continue;
        const fade = a.fades?.length ? halfOpacityMs(a.fades) : 0;
        const aim = firstFrameAim + fade;
        const value = quantile(a.samples, 0.95);
        const own = bench.floors?.[a.label];
        const unfaded = report.softwareLook ? ', the card not fading in this look' : '';
        const atFade = fade ? `, ${firstFrameAim} ms to its first frame + ${fade.toFixed(1)} ms of its fade to half opacity${unfaded}` : '';
        printAim({
          label: `p95 input→paint, ${a.label}${a.rows ? ', card half visible' : ''}, ${engine}${atFade}`,
          value,
          aim,
          unit: 'ms',
          // Beside a miss, the floors the machine and engine set on this screen this run (floor.ts).
          note: value < aim ? undefined : own ? `${floors}, ${floorP95(own)} for ${own}` : floors,
        });
      }
    }
  } finally {
    await server.stop();
    rmSync(webRoot, { recursive: true, force: true });
  }
}
