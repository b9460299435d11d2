// The import run: the ticked rows of a preview written in order through the stores, so each
// lands in the local database, the outgoing queue and the open screens like any edit. Rows of
// one kind in a row (CSV tasks, backup records of one kind) go as one bulk action, a batch per
// transaction.
import type { ClassConfigRecord, EntityKind } from '../../core/db/types';
import type { ImportItem } from '../../core/files';
import { useClassConfigStore } from '../../core/stores/classConfigStore';
import { useSyncStore } from '../../core/stores/syncStore';
import { useTaskStore } from '../../core/stores/taskStore';
import type { MergeRecord } from '../../core/sync/merge';

export interface ImportOutcome {
  /** Rows written. */
  ok: number;
  /** One line per row whose write failed, in the order tried. Rows left unticked, or passed
   * over, are no failures. */
  failed: string[];
}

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

/**
 * Writes the ticked rows in the preview's order, passing over present rows and rows without
 * data; `onProgress` hears after every ticked row, or after each batch of backup records.
 * Then one sync, whose failure leaves the rows queued for the engine's later attempts.
 */
export async function runImport(
  items: readonly ImportItem[],
  ticked: ReadonlySet<string>,
  presentIds: ReadonlySet<string>,
  onProgress: (done: number, total: number) => void,
): Promise<ImportOutcome> {
  const chosen = items.filter((item) => ticked.has(item.key));
  const outcome: ImportOutcome = { ok: 0, failed: [] };
  let done = 0;
  const written = () => {
    outcome.ok += 1;
  };
  const failed = (item: ImportItem, failure: unknown) => outcome.failed.push(rowLine(item, failureText(failure)));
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
      outcomes.forEach((o, i) => ('error' in o ? failed(rows[i], o.error) : written()));
    } else {
      try {
        await useSyncStore.getState().enqueueMany(
          rows[0].entity as EntityKind,
          rows.map((item) => ({ record: item.record as unknown as MergeRecord })),
        );
        rows.forEach(written);
      } catch {
        // A failed batch wrote nothing: each row again alone, so the report names the bad ones.
        for (const item of rows) {
          try {
            await writeRow(item);
            written();
          } catch (failure) {
            failed(item, failure);
          }
        }
      }
    }
    done += rows.length;
    onProgress(done, chosen.length);
  };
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
      written();
    } catch (failure) {
      failed(item, failure);
    }
    onProgress(++done, chosen.length);
  }
  await flush();
  try {
    await useSyncStore.getState().sync();
  } catch {
    // The queue keeps the rows; the engine retries on its own.
  }
  return outcome;
}
