// The import run: the ticked rows of a preview written in order through the stores, so each
// lands in the local database, the outgoing queue and the open screens like any edit. Rows of
// one kind in a row (CSV tasks, backup records of one kind) go as one bulk action, a batch per
// transaction. A record row counts as imported once the server holds it too: the run hears what
// the server did with each of its records, and names every one it left out, and why. A record
// whose file names no owner, left out because another account holds its id, is stored once more
// under the id derived from this account and pushed again. The timetable settings count once the
// server took the file's; where it kept its own newer ones, or no connection was to be had, the
// line says so; where the server's newer copy holds the file's very settings, they are present.
import { isAxiosError } from 'axios';
import { errorMessage } from '../../core/api/errors';
import type { ClassConfigRecord, EntityKind, TaskRecord } from '../../core/db/types';
import { sameSettings, type ImportItem, type ImportTaskDraft } from '../../core/files';
import { useClassConfigStore } from '../../core/stores/classConfigStore';
import { useSyncStore, watchPushes, type PushWatch } from '../../core/stores/syncStore';
import { newTaskRecord, useTaskStore, type TaskDraft } from '../../core/stores/taskStore';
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

/** Said of the timetable settings where the server kept its own, newer than the file's. */
export const CONFIG_KEPT = '云端已有更新的课表配置，已保留云端的设置，未导入';

/** Said of a row whose write failed on this device for a reason not written for the user. */
const NOT_WRITTEN = '未能保存到本设备，请重试';

/** Whether a text is one of this app's own, written for the user (they are Chinese). */
const FOR_THE_USER = /[\u3400-\u9fff]/;

/**
 * A failure as the user reads it: a request's reason as the server gave it (or the page's text
 * for a lost connection); the page's own message; never a library's English one.
 */
function failureText(failure: unknown): string {
  if (isAxiosError(failure)) return errorMessage(failure);
  const message = failure instanceof Error ? failure.message : typeof failure === 'string' ? failure : '';
  return FOR_THE_USER.test(message) ? message : NOT_WRITTEN;
}

/** The record id of a backup row, when it has one. */
export function recordId(item: ImportItem): string | null {
  const id = (item.record as { id?: unknown } | null)?.id;
  return typeof id === 'string' && id !== '' ? id : null;
}

/**
 * A row that would only rewrite what this device already holds (backup rows only): under the
 * id it is imported under, the id its file gives it, or the id it falls back on.
 */
export function isPresent(item: ImportItem, presentIds: ReadonlySet<string>): boolean {
  // Settings are present when the account holds them already; CSV rows never are.
  if (item.entity === 'class_config') return !!item.unchanged;
  if (item.create) return false;
  return [recordId(item), item.fileId, item.fallbackId].some((id) => !!id && presentIds.has(id));
}

/** Rows per bulk action: one transaction each, and a step of the busy button's count. */
export const IMPORT_BATCH_ROWS = 100;

/** Rows that may go in one bulk action together: CSV tasks, or backup records of one kind. */
function sameBulk(a: ImportItem, b: ImportItem): boolean {
  return a.create ? !!b.create : !b.create && a.entity === b.entity;
}

/** What became of one ticked row: imported, failed (why), or written and waiting on the push. */
type RowResult = { ok: true } | { failure: string } | { queued: { entity: EntityKind; id: string } };

/**
 * The timetable settings: taken by the server, kept there as newer, or kept here until online;
 * null where the server's newer copy holds these very settings (present, as a row already held).
 */
async function writeConfig(item: ImportItem): Promise<RowResult | null> {
  const file = item.record as ClassConfigRecord;
  const outcome = await useClassConfigStore.getState().saveOrKeep(file);
  if (outcome.conflict) {
    // The refusal brought the server's copy into the store.
    const theirs = useClassConfigStore.getState().config;
    return theirs && sameSettings(theirs, file) ? null : { failure: CONFIG_KEPT };
  }
  return outcome.kept ? { failure: NOT_SYNCED_YET } : { ok: true };
}

/** The new task a CSV row asks for, as the task store takes it. */
export function taskDraftOf(create: ImportTaskDraft): TaskDraft {
  return {
    date: create.date,
    content: create.content,
    options: { time: create.time, priority: create.priority, recurrence: create.recurrence },
  };
}

/** The task a CSV row becomes when imported now: what the preview judges it by. */
export function taskOfDraft(create: ImportTaskDraft): TaskRecord {
  const { date, content, options } = taskDraftOf(create);
  return newTaskRecord(date, content, options ?? {}, Date.now());
}

/** A backup record of a batch that failed, alone; without a base it arrives as a whole new version. */
async function writeRecord(item: ImportItem): Promise<void> {
  await useSyncStore.getState().enqueueEntity(item.entity as EntityKind, item.record as unknown as MergeRecord);
}

/** The push of what was queued, and a sync; a failure leaves the rows queued for the engine. */
async function pushAndSync(): Promise<void> {
  const sync = useSyncStore.getState();
  // A push refused in part has still pushed the rest; the sync's pull goes on regardless.
  await sync.push().catch(() => {});
  await sync.sync().catch(() => {});
}

/**
 * The records of no owner that the server left out because another account holds their ids:
 * stored once more under their fallback ids and pushed again. Their results then wait on that push.
 */
async function moveTakenIds(chosen: readonly ImportItem[], results: Map<ImportItem, RowResult>, watch: PushWatch): Promise<boolean> {
  const moved = chosen.filter((item) => {
    const result = results.get(item);
    if (!item.fallbackId || !result || !('queued' in result)) return false;
    const outcome = watch.outcome(result.queued.entity, result.queued.id);
    return outcome?.held === false && outcome.code === 'other_account';
  });
  for (const entity of new Set(moved.map((item) => item.entity as EntityKind))) {
    const ofKind = moved.filter((item) => item.entity === entity);
    try {
      await useSyncStore.getState().moveLeftOut(
        entity,
        ofKind.map((item) => ({ record: item.record as unknown as MergeRecord, id: item.fallbackId! })),
      );
      for (const item of ofKind) results.set(item, { queued: { entity, id: item.fallbackId! } });
    } catch (failure) {
      for (const item of ofKind) results.set(item, { failure: failureText(failure) });
    }
  }
  return moved.length > 0;
}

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
      const outcomes = await useTaskStore.getState().createMany(rows.map(({ create }) => taskDraftOf(create!)));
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
            await writeRecord(item);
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
        const result = await writeConfig(item);
        if (result) results.set(item, result);
      } catch (failure) {
        failed(item, failure);
      }
      onProgress(++done, chosen.length);
    }
    await flush();
    await pushAndSync();
    if (await moveTakenIds(chosen, results, watch)) await pushAndSync();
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
