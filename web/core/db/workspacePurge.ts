// The purge of shared workspaces whose share ended: everything the device holds of their records
// goes in one transaction, so no reader (the history dialog, a reload) ever sees a part of it,
// and no write can land between its steps.
import type { LocalDatabase } from './database';
import { PushMarks } from './pushMarks';

/** The kinds a shared workspace holds. */
const SHARED_KINDS = ['task', 'anniversary'];

/**
 * Deletes the tasks and countdown days of the workspaces (tombstones included), their countdown
 * photos, and every queue row and local-history snapshot of those records or holding a version in
 * one of the workspaces (a record moved out of one keeps no snapshot of its time there).
 */
export async function purgeWorkspaces(db: LocalDatabase, workspaceIds: readonly string[]): Promise<void> {
  const gone = new Set(workspaceIds);
  const inGone = (version: unknown) => {
    const workspace = (version as { sub_account_id?: unknown } | null | undefined)?.sub_account_id;
    return typeof workspace === 'string' && gone.has(workspace);
  };
  await db.transaction('rw', [db.tasks, db.anniversaries, db.annImages, db.snapshots, db.pending, db.meta], async () => {
    const [taskIds, dayIds, marks] = await Promise.all([
      db.tasks.where('sub_account_id').anyOf([...gone]).primaryKeys(),
      db.anniversaries.where('sub_account_id').anyOf([...gone]).primaryKeys(),
      PushMarks.read(db),
    ]);
    const purged = new Set([...taskIds.map((id) => `task:${id}`), ...dayIds.map((id) => `anniversary:${id}`)]);
    const [snapshotIds, rowKeys] = await Promise.all([
      db.snapshots
        .where('entity')
        .anyOf(SHARED_KINDS)
        .filter((row) => purged.has(`${row.entity}:${row.recordId}`) || inGone(row.snapshot))
        .primaryKeys(),
      db.pending.filter((row) => purged.has(row.key) || inGone(row.record)).primaryKeys(),
    ]);
    for (const key of rowKeys) marks.forget(key);
    await Promise.all([
      db.tasks.bulkDelete(taskIds),
      db.anniversaries.bulkDelete(dayIds),
      db.annImages.bulkDelete(dayIds),
      db.snapshots.bulkDelete(snapshotIds),
      db.pending.bulkDelete(rowKeys),
      marks.save(db),
    ]);
  });
}
