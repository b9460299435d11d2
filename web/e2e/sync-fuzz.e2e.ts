// Devices of one account edit, sync, settle conflicts and fail in seeded ways against the real
// server; nothing any of them did (nor any "mine" chosen) may vanish unexplained, and in the end
// all hold what the server holds. The family "a share ends and comes back while every device
// edits" plays the same with two accounts: a workspace's owner and a member with two devices; the
// family "a proxy in front refuses pushes now and then" plays it behind a proxy that answers pushes
// itself for a moment or a while (404 and 403 pages, 413, 429, 503); the family "drags and swipes
// from the shown copy while a reply is filed" plays the first with a task dragged or swiped from
// the copy on screen while a push's reply is filed, the server's version of it in the table but
// not yet on screen.
// SYNC_FUZZ_LONG=1 runs the long version (bench/sync-fuzz): seeds 1–40 at 250 and at 400 steps and
// seeds 1–20 at 2,000 steps, 5 devices each, and the other families' seeds 1–10 at 2,000 steps
// (SYNC_FUZZ_LONG_STEPS="250,400" keeps some of them), every seed reported, and a line of totals
// per run that the bench turns into its verdicts.
import { createHash } from 'node:crypto';
import { writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { describe, expect, it } from 'vitest';
import { runSyncFuzz, type FuzzResult } from './support/syncFuzz';

const env = process.env;
const long = env.SYNC_FUZZ_LONG === '1';
const firstSeeds = (n: number) => Array.from({ length: n }, (_, i) => 1 + i);

interface Run {
  seeds: number[];
  steps: number;
  devices: number;
  /** The family "a share ends and comes back while every device edits". */
  shares: boolean;
  /** The family "a proxy in front refuses pushes now and then". */
  proxy: boolean;
  /** The family "drags and swipes from the shown copy while a reply is filed". */
  shownCopyEdits: boolean;
}

const SHARES = ', a share ending and coming back';
const PROXY = ', a proxy in front refusing pushes now and then';
const SHOWN_COPY_EDITS = ', drags and swipes from the shown copy while a reply is filed';
const family = (run: Run) => (run.shares ? SHARES : '') + (run.proxy ? PROXY : '') + (run.shownCopyEdits ? SHOWN_COPY_EDITS : '');

const plain = { shares: false, proxy: false, shownCopyEdits: false };
const LONG_RUNS: Run[] = [
  { seeds: firstSeeds(40), steps: 250, devices: 5, ...plain },
  { seeds: firstSeeds(40), steps: 400, devices: 5, ...plain },
  { seeds: firstSeeds(20), steps: 2000, devices: 5, ...plain },
  { seeds: firstSeeds(10), steps: 2000, devices: 5, ...plain, shares: true },
  { seeds: firstSeeds(10), steps: 2000, devices: 5, ...plain, proxy: true },
  { seeds: firstSeeds(10), steps: 2000, devices: 5, ...plain, shownCopyEdits: true },
];

// SYNC_FUZZ_SEEDS="12", SYNC_FUZZ_STEPS, SYNC_FUZZ_DEVICES, SYNC_FUZZ_SHARES=1, SYNC_FUZZ_PROXY=1 and
// SYNC_FUZZ_SHOWN_COPY_EDITS=1 replay one run of the long version: a seed plays the same steps every
// time (the digest its line prints says so) and meets the same verdict.
function runs(): Run[] {
  if (env.SYNC_FUZZ_SEEDS || env.SYNC_FUZZ_STEPS || env.SYNC_FUZZ_DEVICES || env.SYNC_FUZZ_SHARES || env.SYNC_FUZZ_PROXY || env.SYNC_FUZZ_SHOWN_COPY_EDITS) {
    return [
      {
        seeds: env.SYNC_FUZZ_SEEDS ? env.SYNC_FUZZ_SEEDS.split(',').map(Number) : long ? firstSeeds(40) : [1, 4, 11],
        steps: Number(env.SYNC_FUZZ_STEPS) || 400,
        devices: Number(env.SYNC_FUZZ_DEVICES) || (long ? 5 : 4),
        shares: env.SYNC_FUZZ_SHARES === '1',
        proxy: env.SYNC_FUZZ_PROXY === '1',
        shownCopyEdits: env.SYNC_FUZZ_SHOWN_COPY_EDITS === '1',
      },
    ];
  }
  if (!long) {
    return [
      { seeds: [1, 4, 11], steps: 400, devices: 4, ...plain },
      { seeds: [2, 3, 5], steps: 300, devices: 4, ...plain, shares: true },
      { seeds: [5, 8], steps: 300, devices: 4, ...plain, proxy: true },
      { seeds: [3, 6, 7], steps: 300, devices: 4, ...plain, shownCopyEdits: true },
    ];
  }
  const kept = env.SYNC_FUZZ_LONG_STEPS?.split(',').map(Number);
  return LONG_RUNS.filter((run) => !kept || kept.includes(run.steps));
}

/**
 * A short digest of the steps played: two runs of a seed that print the same one played the same
 * steps. The stamp of the version an editor was opened at is left out: a version the server
 * stamped itself (a restore from its history) carries the server's clock, not the seed's; so are
 * the ids the server made (the shared workspace's), which differ from run to run.
 */
const digest = (result: Pick<FuzzResult, 'steps' | 'serverMade'>) =>
  createHash('sha256')
    .update(
      result.steps
        .map((step) => result.serverMade.reduce((text, id) => text.replaceAll(id, '<server id>'), step.replace(/ opened at \d+/, '')))
        .join('\n'),
    )
    .digest('hex')
    .slice(0, 12);

/** Every step (syncs and their faults too) kept beside the run, to read the whole of it; the file's path. */
function keepSteps(seed: number, steps: readonly string[]): string {
  const file = join(tmpdir(), `sync-fuzz-seed-${seed}-${Date.now()}.txt`);
  writeFileSync(file, steps.join('\n') + '\n');
  return file;
}

function report(result: FuzzResult, steps: number, run: Run): string {
  return `seed ${result.seed} (${steps} steps${family(run)}, played ${digest(result)}): ${result.edits} edits made, ${result.conflicts} conflicts shown, ${result.lost.length} edits lost, ${result.restated.length} restatements replaced unseen, ${result.mismatch.length} records unlike the server, ${result.ms} ms (${playedText(result.played)})`;
}

function playedText(played: FuzzResult['played']): string {
  return Object.entries(played).map(([what, n]) => `${n} ${what}`).join(', ');
}

for (const run of runs()) describe(`sync fuzz: ${run.seeds.length} seeds × ${run.steps} steps × ${run.devices} devices${family(run)}`, () => {
  const { seeds, steps, devices, shares, proxy, shownCopyEdits } = run;
  const results: FuzzResult[] = [];
  const stopped: string[] = [];

  it.each(seeds)('seed %i loses no edit and ends with every device equal to the server', async (seed) => {
    let result: FuzzResult;
    try {
      result = await runSyncFuzz({ seed, steps, devices, shares, proxy, shownCopyEdits });
    } catch (error) {
      // The long run reports a seed that stopped and goes on with the next.
      if (!long) throw error;
      stopped.push(`seed ${seed} stopped: ${String(error).split('\n')[0]}`);
      console.log(stopped.at(-1));
      const played = (error as { steps?: string[] }).steps;
      if (played) console.log(`seed ${seed} steps in ${keepSteps(seed, played)}`);
      return;
    }
    results.push(result);
    console.log(report(result, steps, run));
    // Not losses, but the oracle's own excuse: printed so a run shows each one it made.
    for (const line of result.restated) console.log(`seed ${seed} restated ${line}`);
    if (result.lost.length > 0 || result.mismatch.length > 0) {
      if (!long) console.log(`seed ${seed} failed; its steps:\n${result.steps.join('\n')}`);
      else {
        console.log(`seed ${seed} steps in ${keepSteps(seed, result.steps)}`);
      }
      for (const line of [...result.lost, ...result.mismatch]) {
        console.log(`seed ${seed} ${line}`);
        // The long run prints only the steps that name the record, to trace it without a replay.
        const id = line.split(' ').find((word) => /^[0-9a-f]{8}-/.test(word))?.slice(0, 8);
        if (long && id) for (const s of result.steps.filter((s) => s.includes(id))) console.log(`seed ${seed}   ${s}`);
      }
    }
    if (long) return;
    expect(result.lost).toEqual([]);
    expect(result.mismatch).toEqual([]);
  }, long ? 1_800_000 : 300_000);

  it.runIf(long)('prints the totals', () => {
    const sum = (f: (r: FuzzResult) => number) => results.reduce((n, r) => n + f(r), 0);
    console.log(
      `sync fuzz ${seeds.length} seeds × ${steps} steps × ${devices} devices${family(run)}: ` +
        `${sum((r) => r.edits)} edits made, ${sum((r) => r.conflicts)} conflicts shown, ` +
        `${sum((r) => r.lost.length)} edits lost, ${sum((r) => r.restated.length)} restatements replaced unseen, ` +
        `${sum((r) => r.mismatch.length)} records unlike the server, ` +
        `${stopped.length} seeds stopped, ${(sum((r) => r.ms) / 1000).toFixed(1)} s ` +
        `(${playedText(Object.fromEntries(Object.keys(results[0]?.played ?? {}).map((k) => [k, sum((r) => r.played[k as keyof FuzzResult['played']])])) as FuzzResult['played'])})`,
    );
  });
});
