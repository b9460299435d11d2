/**
 * The versions the sync server stored of each record, in its own order, read from its SQLite file
 * (the history it keeps, newest 50 per record, then the version stored now): what the fuzz's
 * oracle ranks decisions by when their steps disagree with the order the server learnt them.
 *
 *   const order = serverVersions(server.dbPath);   // record id -> versions, oldest first
 */
import { execFileSync } from 'node:child_process';
import type { MergeRecord } from '../../core/sync/merge';
import type { ServerVersion } from './fuzzOracle';

interface Row {
  id: string;
  json: string;
  touched: string | null;
  /** For a history row: when the version after it was stored. */
  replaced_at: number | null;
}

function rows(dbPath: string, query: string): Row[] {
  const out = execFileSync('sqlite3', ['-json', dbPath, query], { encoding: 'utf8', maxBuffer: 256 * 1024 * 1024 }).trim();
  return out ? (JSON.parse(out) as Row[]) : [];
}

export function serverVersions(dbPath: string): Map<string, ServerVersion[]> {
  const history = rows(dbPath, 'SELECT record_id AS id, json, touched, created_at AS replaced_at FROM history ORDER BY id');
  const current = rows(dbPath, 'SELECT id, json, touched, NULL AS replaced_at FROM records');
  const byRecord = new Map<string, Row[]>();
  for (const row of [...history, ...current]) {
    const list = byRecord.get(row.id) ?? [];
    list.push(row);
    byRecord.set(row.id, list);
  }
  const order = new Map<string, ServerVersion[]>();
  for (const [id, list] of byRecord) {
    // A version was stored when the one before it went into history; the oldest one kept, unknown.
    order.set(
      id,
      list.map((row, i) => ({
        record: JSON.parse(row.json) as MergeRecord,
        touched: row.touched ? (JSON.parse(row.touched) as string[]) : [],
        at: i > 0 ? (list[i - 1].replaced_at ?? -Infinity) : -Infinity,
      })),
    );
  }
  return order;
}
