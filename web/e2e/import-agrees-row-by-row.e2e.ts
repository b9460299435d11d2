// A seeded backup and a seeded 滴答清单 CSV, a few hundred rows covering every rule the server or
// the page refuses a row by (ids, stamps, nesting, values, size, repeated ids, deletions, days),
// imported in Chromium against the real sync server; then, row by row, four views of each row are
// compared with the verdict the row was made for: the preview's (ticked, or flagged with the
// reason), the result's (counted, or named as failed), the server's (the record stored under the
// id the row takes, with the row's own stamps) and a second device's (the record it shows after a
// sync). A ticked row is counted, stored and shown; a flagged one is none of them; no row is
// counted twice. A row of one of the server's bounds on a record (values, nesting, size, numbers)
// is also pushed straight to the server as the page pushes it, alone and among 1.2 MB of other
// records: the server stores it either way exactly when the preview ticks it.
import type { Locator, Page } from 'playwright-core';
import { describe, expect, it } from 'vitest';
import type { EntityKind } from '../core/db/types';
import { normalizeKind } from '../core/db/normalize';
import { derivedId } from '../core/platform/ids';
import { testNote } from '../core/testing/records';
import { apiCall, createVerifiedAccount, type TestAccount } from './support/account';
import { openDevice } from './support/devices';
import { generatedBackup, generatedCsv, type GeneratedRow } from './support/generatedImport';
import { chooseImportFile, closeImport, importTicked, previewRows, type PreviewRow } from './support/importDialog';
import { desktopSize } from './support/screenshots';
import { serverForFile } from './support/serverForFile';
import { closeAll, openSignedIn } from './support/signedIn';

const server = serverForFile({ beforeStop: closeAll });

const WIRE: Partial<Record<EntityKind, string>> = { task: 'tasks', anniversary: 'anniversaries', reminder: 'reminders', note: 'notes', class: 'class_schedules' };
/** The field the preview shows a record by. */
const LABEL: Partial<Record<EntityKind, string>> = { task: 'content', anniversary: 'title', reminder: 'content', note: 'title', class: 'name' };

type Held = Record<string, unknown>;

/** What one view says of a row: held (ticked, counted, stored, shown) or not, and why not. */
interface Views {
  preview: string | null;
  counted: boolean;
  onServer: boolean;
  onDevice: boolean;
  /** For a row of a bound that travels: whether the server stores it pushed alone, and among other records. */
  alone?: boolean;
  among?: boolean;
}

/** The file imported as the user does it: every ticked row; the preview's rows, and the result. */
async function imported(page: Page, name: string, text: string): Promise<{ preview: PreviewRow[]; heading: string; lines: string[] }> {
  const dialog: Locator = await chooseImportFile(page, name, text);
  await dialog.getByText(/^共 \d+ 条/).waitFor();
  const preview = await previewRows(dialog);
  // The count the button names: each ticked row, once the preview is read.
  const button = dialog.getByRole('button', { name: /^导入 \d+ 条$/ });
  await expect.poll(() => button.isEnabled()).toBe(true);
  const { heading, lines } = await importTicked(page, dialog, Number(/\d+/.exec((await button.textContent()) ?? '')![0]));
  await closeImport(page, dialog);
  return { preview, heading, lines };
}

/** Every record of the account on the server, deleted ones too, by kind. */
async function serverRecords(acct: TestAccount): Promise<Map<EntityKind, Held[]>> {
  const res = await apiCall(server, 'POST', '/sync/pull', { since: 0 }, acct.accessToken);
  expect(res.status).toBe(200);
  return new Map(Object.entries(WIRE).map(([kind, wire]) => [kind as EntityKind, (res.body.data[wire!] ?? []) as Held[]]));
}

/** Every live record a second device of the account shows after a sync, by kind. */
async function secondDevice(acct: TestAccount): Promise<Map<EntityKind, Held[]>> {
  const device = await openDevice(() => server, acct);
  try {
    await device.sync();
    const repo = device.m.repository.getRepository();
    const lists = await Promise.all([repo.allTasks(), repo.allAnniversaries(), repo.allReminders(), repo.allNotes(), repo.allClasses()]);
    const kinds: EntityKind[] = ['task', 'anniversary', 'reminder', 'note', 'class'];
    return new Map(kinds.map((kind, i) => [kind, lists[i] as unknown as Held[]]));
  } finally {
    device.close();
  }
}

/** Notes of 1.2 MB in all, new each time: a body the server's parse takes some 75,000 values of. */
function neighbours(): Held[] {
  return Array.from({ length: 6 }, () => testNote(crypto.randomUUID(), { content: 'x'.repeat(200 * 1024) }) as unknown as Held);
}

/**
 * Whether the server stores each of `records` (of `rows`' kinds) pushed as the page pushes it:
 * alone, and among 1.2 MB of other records, each into an account of its own and under an id of
 * its own of the same length (the import's account holds the record's own).
 */
async function pushedStraight(rows: readonly GeneratedRow[], records: readonly Held[]): Promise<Array<{ alone: boolean; among: boolean }>> {
  const accounts = { alone: await createVerifiedAccount(server), among: await createVerifiedAccount(server) };
  const held = async (acct: TestAccount, row: GeneratedRow, imported: Held, others: Held[]) => {
    const wire = WIRE[row.entity]!;
    const id = String(imported.id);
    const record = { ...imported, id: `${acct === accounts.alone ? 'a' : 'b'}${id.slice(1)}` };
    const body: Record<string, unknown> = Object.fromEntries(Object.values(WIRE).concat('habits', 'focus_sessions').map((list) => [list, []]));
    body.notes = others;
    body[wire] = [...(body[wire] as Held[]), record];
    body.bases = { [wire]: { [String(record.id)]: 0 } };
    const res = await apiCall(server, 'POST', '/sync/push', body, acct.accessToken);
    if (res.status === 400) return false;
    expect(res.status).toBe(200);
    return (res.body.data[wire] as Held[]).some((stored) => stored.id === record.id);
  };
  const out: Array<{ alone: boolean; among: boolean }> = [];
  for (const [i, row] of rows.entries()) {
    out.push({ alone: await held(accounts.alone, row, records[i], []), among: await held(accounts.among, row, records[i], neighbours()) });
  }
  return out;
}

/** The backup's records in the preview's order, each as the page pushes it (its workspace cleared, read as its kind's schema reads it). */
function pushedRecords(text: string, rows: readonly GeneratedRow[]): Held[] {
  const lists = JSON.parse(text) as Record<string, Held[]>;
  const records = Object.values(WIRE).flatMap((wire) => lists[wire!] ?? []);
  return records.map((record, i) => normalizeKind(rows[i].entity, { ...record, sub_account_id: null }) as unknown as Held);
}

/**
 * The rows on which the views disagree with the verdict the row was made for (and so with each
 * other): each as its rule and what every view said.
 */
function disagreements(rows: readonly GeneratedRow[], views: readonly Views[]): string[] {
  return rows.flatMap((row, i) => {
    const v = views[i];
    const held = row.verdict === null;
    const straight = (pushed: boolean | undefined) => pushed === undefined || pushed === held;
    const agree = v.preview === row.verdict && v.counted === held && v.onServer === held && v.onDevice === held && straight(v.alone) && straight(v.among);
    return agree ? [] : [`${row.label} (${row.rule}, ${row.owner}): made ${row.verdict ?? 'ticked'}; ${JSON.stringify(v)}`];
  });
}

/** Whether a failure line names the row (`label（meta）：…`). */
const failedLine = (lines: readonly string[], row: GeneratedRow) => lines.some((line) => line.startsWith(`${row.label}（`));

const SEEDS = [20261218, 7];

describe('an import, row by row', () => {
  it.each(SEEDS)('seed %i: the preview, the result, the server and a second device agree on every row', async (seed) => {
    const acct = await createVerifiedAccount(server);
    const page = await openSignedIn(server, acct, desktopSize);
    // A busy machine serves the first bundle slowly; waits are for states, never for time.
    page.setDefaultTimeout(120_000);
    const backup = generatedBackup(seed, acct.userId, 300);
    const csv = generatedCsv(seed, 100);
    const fromBackup = await imported(page, `generated-${seed}.json`, backup.text);
    const fromCsv = await imported(page, `generated-${seed}.csv`, csv.text);
    const stored = await serverRecords(acct);
    const shown = await secondDevice(acct);
    const travelling = backup.rows.flatMap((row, i) => (row.travels && row.fileId ? [i] : []));
    const records = pushedRecords(backup.text, backup.rows);
    const straight = await pushedStraight(
      travelling.map((i) => backup.rows[i]),
      travelling.map((i) => records[i]),
    );
    const straightOf = new Map(travelling.map((i, n) => [i, straight[n]]));

    const labelOf = (entity: EntityKind, record: Held) => String(record[LABEL[entity]!]);
    // A backup row is held under the id it takes: its own, or for another account's, one derived from it.
    const backupViews = await Promise.all(
      backup.rows.map(async (row, i): Promise<Views> => {
        const id = row.fileId && (row.owner === 'foreign' ? await derivedId('import', acct.userId, row.entity, row.fileId) : row.fileId);
        // Held with the row's own stamps: nothing stamps an imported record anew.
        const holds = (records: readonly Held[] | undefined) =>
          !!id &&
          !!records?.some(
            (record) =>
              record.id === id &&
              !record.deleted_at &&
              labelOf(row.entity, record) === row.label &&
              record.created_at === row.stamps.created_at &&
              record.updated_at === row.stamps.updated_at,
          );
        const ticked = fromBackup.preview[i].ticked;
        return {
          preview: ticked ? null : fromBackup.preview[i].reason,
          counted: ticked && !failedLine(fromBackup.lines, row),
          onServer: holds(stored.get(row.entity)),
          onDevice: holds(shown.get(row.entity)),
          ...straightOf.get(i),
        };
      }),
    );
    // A CSV row is a new task: found by its title.
    const csvViews = csv.rows.map((row, i): Views => {
      const holds = (records: readonly Held[] | undefined) =>
        (records ?? []).filter((record) => !record.deleted_at && String(record.content).startsWith(row.label)).length === 1;
      const ticked = fromCsv.preview[i].ticked;
      return {
        preview: ticked ? null : fromCsv.preview[i].reason,
        counted: ticked && !failedLine(fromCsv.lines, row),
        onServer: holds(stored.get('task')),
        onDevice: holds(shown.get('task')),
      };
    });

    expect(fromBackup.preview).toHaveLength(backup.rows.length);
    expect(fromCsv.preview).toHaveLength(csv.rows.length);
    expect([...disagreements(backup.rows, backupViews), ...disagreements(csv.rows, csvViews)]).toEqual([]);
    // The result counts each row once: as many as the rows it holds, and nothing failed.
    const heldRows = (rows: readonly GeneratedRow[]) => rows.filter((row) => row.verdict === null).length;
    expect([fromBackup.heading, fromCsv.heading]).toEqual([`导入完成：成功 ${heldRows(backup.rows)} 条`, `导入完成：成功 ${heldRows(csv.rows)} 条`]);
    // Nothing of a flagged row reached the server, not even as a deletion.
    const flaggedLabels = new Set(backup.rows.filter((row) => row.verdict !== null).map((row) => row.label));
    const strays = [...stored].flatMap(([entity, records]) => records.filter((record) => flaggedLabels.has(labelOf(entity, record))));
    expect(strays.map((record) => record.id)).toEqual([]);
    // Every rule was met, and each bound that travels was pushed straight to the server.
    expect(new Set(backup.rows.map((row) => row.rule)).size).toBeGreaterThanOrEqual(23);
    expect(new Set(travelling.map((i) => backup.rows[i].rule)).size).toBe(10);
  }, 900_000);
});
