// What a look at the share lists changes on this device: the workspaces whose share ended, and
// those the account may not read at all, are purged, and the share state records it, in one
// transaction, so no reader (the history dialog, a reload, another tab) ever sees a part of it,
// and no write can land between its steps.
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
   * The workspaces the user may read, as the server named them beside the lists, where both
   * lists came from the server: every other workspace this device holds tasks or countdown days
   * of (or that a pull waiting for this look carries) ends with the look, whether or not the
   * device ever listed it. Absent: the look ends only the shares it saw end.
   */
  readable?: readonly string[];
  /** The workspaces of the tasks and countdown days a pull waiting for this look carries. */
  carried?: readonly string[];
  /**
   * The workspace stamp the lists were read at. Absent (the two lists named none or two, a look
   * after the user answered an invitation, say): the state stands at no stamp, and the next pull
   * looks again. A stamp is a digest of the lists, which comes back to an earlier value (a share
   * given and ended again): kept over a look that did not read it, it could pass for one the
   * state stands at when it does not.
   */
  stamp?: string;
  /**
   * How many looks had been filed on this device when this one began (`ShareState.looks`):
   * where another was filed since, this one is not. Absent: filed whatever was filed meanwhile.
   */
  since?: number;
}

/** The workspaces a look ends as shares: held as shared (or shown) and no longer active. */
export function endedBy(state: Pick<ShareState, 'shared'>, look: ShareLook): string[] {
  const active = new Set(look.active);
  return [...new Set([...state.shared, ...(look.listed ?? [])])].filter((id) => !active.has(id));
}

/**
 * Files a look at the share lists for `userId`: deletes the tasks and countdown days of the
 * workspaces it ends (tombstones included), their countdown photos, and every queue row and
 * local-history snapshot of those records or holding a version of those kinds in one of the
 * workspaces (a record moved out of one keeps no snapshot of its time there), and writes the
 * share state after it. The records of the other kinds stay, with their queue rows: they are
 * their owner's under any workspace. Resolves with the state written, or null where another look
 * was filed since this one began (nothing is filed then).
 */
export async function fileShareLook(db: LocalDatabase, userId: string, look: ShareLook): Promise<ShareState | null> {
  return db.transaction('rw', [db.tasks, db.anniversaries, db.annImages, db.snapshots, db.pending, db.meta], async () => {
    const state = await readShareState(db, userId);
    if (look.since !== undefined && state.looks !== look.since) return null;
    const active = new Set(look.active);
    const gone = new Set([...endedBy(state, look), ...(look.readable ? await unreadable(db, state, look, look.readable) : [])]);
    const next: ShareState = {
      shared: [...active],
      ended: [...new Set([...state.ended, ...gone])].filter((id) => !active.has(id)),
      stamp: look.stamp ?? null,
      looks: state.looks + 1,
      made: [],
    };
    if (gone.size > 0) await purge(db, gone);
    await writeShareState(db, userId, next);
    return next;
  });
}

/**
 * The workspaces held here, or carried by the pull the look is made for, that the user may not
 * read. Spared: those created or accepted here since the last look (`made`), and those holding a
 * record made here and not yet sent (a workspace deleted on another device keeps it as a label
 * once the push stores it; one the user may not use refuses it, and the next look ends it).
 */
async function unreadable(db: LocalDatabase, state: ShareState, look: ShareLook, readable: readonly string[]): Promise<string[]> {
  const [taskSpaces, daySpaces, newHere] = await Promise.all([
    db.tasks.orderBy('sub_account_id').uniqueKeys(),
    db.anniversaries.orderBy('sub_account_id').uniqueKeys(),
    db.pending.filter((row) => WORKSPACE_KINDS.includes(row.entity) && !row.base).toArray(),
  ]);
  const spared = new Set([...readable, ...state.made, ...newHere.map((row) => workspaceOf(row.record)).filter((id) => id !== null)]);
  const held = [...taskSpaces, ...daySpaces].filter((id): id is string => typeof id === 'string' && id !== '');
  return [...new Set([...held, ...(look.carried ?? [])])].filter((id) => !spared.has(id));
}

async function purge(db: LocalDatabase, gone: ReadonlySet<string>): Promise<void> {
  const governed = new Set<string>(WORKSPACE_KINDS);
  const inGone = (version: unknown) => {
    const workspace = workspaceOf(version);
    return workspace !== null && gone.has(workspace);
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

/** The workspace a version is filed under; null for none. */
function workspaceOf(version: unknown): string | null {
  const workspace = (version as { sub_account_id?: unknown } | null | undefined)?.sub_account_id;
  return typeof workspace === 'string' && workspace !== '' ? workspace : null;
}
