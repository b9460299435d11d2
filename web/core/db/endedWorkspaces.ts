// The shared workspaces whose share ended while the page ran: their records were purged from this
// device, and every write the repository makes (an edit, a bulk action, a restore from the local
// history, a version filed from the server) refuses a record of one of them. Kept in memory, as
// the purge runs again at each start for a share that ended while the page was closed; marked
// before the purge's first await, so no write can slip in between the purge and the mark.
import type { EntityKind } from './types';

const ended = new Set<string>();

export const ENDED_WORKSPACE_MESSAGE = '所在的工作空间已不再共享给你，已从本设备移除，修改未保存';

/** A write refused because its records belong to a workspace whose share ended. */
export class EndedWorkspaceError extends Error {
  constructor(
    readonly entity: EntityKind,
    /** The versions refused (not stored, not queued). */
    readonly refused: readonly unknown[],
    /** The versions of the same call that were stored. */
    readonly stored: readonly unknown[] = [],
  ) {
    super(ENDED_WORKSPACE_MESSAGE);
    this.name = 'EndedWorkspaceError';
  }
}

export function markWorkspacesEnded(ids: readonly string[]): void {
  for (const id of ids) ended.add(id);
}

/** Shared again (a new invitation accepted): its records are written as any others. */
export function markWorkspacesShared(ids: Iterable<string>): void {
  for (const id of ids) ended.delete(id);
}

/** Whether any of the versions (a record, the copy it replaces, ...) belongs to a workspace whose share ended. */
export function ofEndedWorkspace(...versions: ReadonlyArray<unknown>): boolean {
  if (ended.size === 0) return false;
  return versions.some((version) => {
    const workspace = (version as { sub_account_id?: unknown } | null | undefined)?.sub_account_id;
    return typeof workspace === 'string' && ended.has(workspace);
  });
}

/** Forgets every mark: the local data is gone, and the next user's shares are their own. */
export function forgetEndedWorkspaces(): void {
  ended.clear();
}
