// What a look at the share lists changes on this device: the workspaces whose share ended are
// purged, and the share state records it, in one transaction, so no reader (the history dialog, a
// reload, another tab) ever sees a part of it, and no write can land between its steps.
import type { LocalDatabase } from './database';
import { PushMarks } from './pushMarks';
import { readShareState, WORKSPACE_KINDS, writeShareState, type ShareState } from './shareState';

/** A look at the share lists: the workspaces shared with the user now, and where it stands. */
export interface ShareLook {
  /** The workspaces shared with the user and active, as the server listed them. */
  active: readonly string[];
  /** Shared workspaces the page showed before the look (another tab may have forgotten them first). */
  listed?: readonly string[];
  /**
   * The workspace stamp of the pull the look was made for. Absent (a look after the user answered
   * an invitation, say): the state stands at no stamp, and the next pull looks again. A stamp is
   * a digest of the lists, which comes back to an earlier value (a share given and ended again):
   * kept over a look made for none, it could pass for one the state stands at when it does not.
   */
  stamp?: string;
}

/** The workspaces a look ends: held as shared (or shown) and no longer active. */
export function endedBy(state: ShareState, look: ShareLook): string[] {
  const active = new Set(look.active);
  return [...new Set([...state.shared, ...(look.listed ?? [])])].filter((id) => !active.has(id));
}

/** The share state after the look. */
export function stateAfter(state: ShareState, look: ShareLook): ShareState {
  const active = new Set(look.active);
  return {
    shared: [...active],
    ended: [...new Set([...state.ended, ...endedBy(state, look)])].filter((id) => !active.has(id)),
    stamp: look.stamp ?? null,
  };
}

/**
 * Files a look at the share lists for `userId`: deletes the tasks and countdown days of the
 * workspaces it ends (tombstones included), their countdown photos, and every queue row and
 * local-history snapshot of those records or holding a version of those kinds in one of the
 * workspaces (a record moved out of one keeps no snapshot of its time there), and writes the
 * share state after it. The records of the other kinds stay, with their queue rows: they are
 * their owner's under any workspace. Resolves with the state written.
 */
export async function fileShareLook(db: LocalDatabase, userId: string, look: ShareLook): Promise<ShareState> {
  return db.transaction('rw', [db.tasks, db.anniversaries, db.annImages, db.snapshots, db.pending, db.meta], async () => {
    const state = await readShareState(db, userId);
    const next = stateAfter(state, look);
    const gone = new Set(endedBy(state, look));
    if (gone.size > 0) await purge(db, gone);
    await writeShareState(db, userId, next);
    return next;
  });
}

async function purge(db: LocalDatabase, gone: ReadonlySet<string>): Promise<void> {
  const governed = new Set<string>(WORKSPACE_KINDS);
  const inGone = (version: unknown) => {
    const workspace = (version as { sub_account_id?: unknown } | null | undefined)?.sub_account_id;
    return typeof workspace === 'string' && gone.has(workspace);
  };
  const [taskIds, dayIds, marks] = await Promise.all([
    db.tasks.where('sub_account_id').anyOf([...gone]).primaryKeys(),
    db.anniversaries.where('sub_account_id').anyOf([...gone]).primaryKeys(),
    PushMarks.read(db),
  ]);
  const purged = new Set([...taskIds.map((id) => `task:${id}`), ...dayIds.map((id) => `anniversary:${id}`)]);
  const [snapshotIds, rowKeys] = await Promise.all([
    db.snapshots
      .where('entity')
      .anyOf([...governed])
      .filter((row) => purged.has(`${row.entity}:${row.recordId}`) || inGone(row.snapshot))
      .primaryKeys(),
    db.pending.filter((row) => purged.has(row.key) || (governed.has(row.entity) && inGone(row.record))).primaryKeys(),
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
}
