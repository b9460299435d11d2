// The import run: the ticked rows of a preview written in order through the stores, so each
// lands in the local database, the outgoing queue and the open screens like any edit. Rows of
// one kind in a row (CSV tasks, backup records of one kind) go as one bulk action, a batch per
// transaction. A record row counts as imported once the server holds it too: the run hears what
// the server did with each of its records, and names every one it left out, and why.
import type { ClassConfigRecord, EntityKind } from '../../core/db/types';
import type { ImportItem } from '../../core/files';
import { useClassConfigStore } from '../../core/stores/classConfigStore';
import { useSyncStore, watchPushes, type PushWatch } from '../../core/stores/syncStore';
import { useTaskStore } from '../../core/stores/taskStore';
import type { MergeRecord } from '../../core/sync/merge';

export interface ImportOutcome {
  /** Rows written on this device and held by the server (the timetable configuration: saved). */
  ok: number;
  /** One line per row whose write failed or that the server does not hold, in the order tried.
   * Rows left unticked, or passed over, are no failures. */
  failed: string[];
}

/** Said of a record written here whose push has not reached the server (yet). */
export const NOT_SYNCED_YET = '已保存在本设备，尚未同步到云端，稍后自动重试';

/** "label（meta）：message", the line that names a row and what went wrong with it. */
export function rowLine(item: Pick<ImportItem, 'label' | 'meta'>, message: string): string {
  return `${item.label}（${item.meta}）：${message}`;
}

function failureText(failure: unknown): string {
  return failure instanceof Error ? failure.message : String(failure);
}

/** The record id of a backup row, when it has one. */
export function recordId(item: ImportItem): string | null {
  const id = (item.record as { id?: unknown } | null)?.id;
  return typeof id === 'string' && id !== '' ? id : null;
}

/** A row that would only rewrite what this device already holds (backup rows only). */
export function isPresent(item: ImportItem, presentIds: ReadonlySet<string>): boolean {
  // The present ids hold records only: configuration rows and CSV rows are never present.
  if (item.entity === 'class_config' || item.create) return false;
  const id = recordId(item);
  return id !== null && presentIds.has(id);
}

/** Rows per bulk action: one transaction each, and a step of the busy button's count. */
export const IMPORT_BATCH_ROWS = 100;

/** Rows that may go in one bulk action together: CSV tasks, or backup records of one kind. */
function sameBulk(a: ImportItem, b: ImportItem): boolean {
  return a.create ? !!b.create : !b.create && a.entity === b.entity;
}

/** One row alone: the timetable configuration, or a backup record of a batch that failed. */
async function writeRow(item: ImportItem): Promise<void> {
  if (item.entity === 'class_config') {
    // Counts once saved, also when the server answered with its own newer copy.
    await useClassConfigStore.getState().save(item.record as ClassConfigRecord);
  } else {
    // Without a base: a backup record arrives as a whole new version.
    await useSyncStore.getState().enqueueEntity(item.entity, item.record as unknown as MergeRecord);
  }
}

/** What became of one ticked row: imported, failed (why), or written and waiting on the push. */
type RowResult = { ok: true } | { failure: string } | { queued: { entity: EntityKind; id: string } };

/** A queued record's result once the closing push is over: what the server did with it. */
function settled(result: RowResult, watch: PushWatch): { ok: true } | { failure: string } {
  if (!('queued' in result)) return result;
  const outcome = watch.outcome(result.queued.entity, result.queued.id);
  if (!outcome) return { failure: NOT_SYNCED_YET };
  return outcome.held ? { ok: true } : { failure: outcome.reason };
}

/**
 * Writes the ticked rows in the preview's order, passing over present rows and rows without
 * data; `onProgress` hears after every ticked row, or after each batch of backup records.
 * Then pushes what was queued (after a sync under way) and syncs; a failure of either leaves
 * the rows queued for the engine's later attempts, and them out of the count.
 */
export async function runImport(
  items: readonly ImportItem[],
  ticked: ReadonlySet<string>,
  presentIds: ReadonlySet<string>,
  onProgress: (done: number, total: number) => void,
): Promise<ImportOutcome> {
  const chosen = items.filter((item) => ticked.has(item.key));
  // Opened before the first write: a sync a change timer starts meanwhile pushes rows too.
  const watch = watchPushes();
  const results = new Map<ImportItem, RowResult>();
  let done = 0;
  const queued = (item: ImportItem, id: string) => results.set(item, { queued: { entity: item.entity as EntityKind, id } });
  const failed = (item: ImportItem, failure: unknown) => results.set(item, { failure: failureText(failure) });
  // Rows of one bulk action, waiting to be written together.
  let run: ImportItem[] = [];
  const flush = async () => {
    if (run.length === 0) return;
    const rows = run;
    run = [];
    if (rows[0].create) {
      const outcomes = await useTaskStore.getState().createMany(
        rows.map(({ create }) => ({
          date: create!.date,
          content: create!.content,
          options: { time: create!.time, priority: create!.priority, recurrence: create!.recurrence },
        })),
      );
      outcomes.forEach((o, i) => ('error' in o ? failed(rows[i], o.error) : queued(rows[i], o.record.id)));
    } else {
      try {
        await useSyncStore.getState().enqueueMany(
          rows[0].entity as EntityKind,
          rows.map((item) => ({ record: item.record as unknown as MergeRecord })),
        );
        for (const item of rows) queued(item, recordId(item)!);
      } catch {
        // A failed batch wrote nothing: each row again alone, so the report names the bad ones.
        for (const item of rows) {
          try {
            await writeRow(item);
            queued(item, recordId(item)!);
          } catch (failure) {
            failed(item, failure);
          }
        }
      }
    }
    done += rows.length;
    onProgress(done, chosen.length);
  };
  try {
    for (const item of chosen) {
      if (isPresent(item, presentIds) || !(item.record || item.create)) {
        await flush();
        onProgress(++done, chosen.length);
        continue;
      }
      if (item.entity !== 'class_config') {
        if (run.length > 0 && (!sameBulk(run[0], item) || run.length >= IMPORT_BATCH_ROWS)) await flush();
        run.push(item);
        continue;
      }
      await flush();
      try {
        await writeRow(item);
        results.set(item, { ok: true });
      } catch (failure) {
        failed(item, failure);
      }
      onProgress(++done, chosen.length);
    }
    await flush();
    const sync = useSyncStore.getState();
    try {
      await sync.push();
      await sync.sync();
    } catch {
      // The queue keeps the rows; the engine retries on its own.
    }
  } finally {
    watch.close();
  }
  const outcome: ImportOutcome = { ok: 0, failed: [] };
  for (const item of chosen) {
    const result = results.get(item);
    if (!result) continue;
    const final = settled(result, watch);
    if ('ok' in final) outcome.ok += 1;
    else outcome.failed.push(rowLine(item, final.failure));
  }
  return outcome;
}
