// One rule for every editor drawn inside a list row (a day's task, a reminder's text, a habit's
// name): the row being edited stays drawn after its record leaves the list, so what was typed
// stays on screen until it is saved or the editor is closed. Another device may have moved the
// record to another day or list, changed it so the list filters it out, or deleted it. A save
// then goes to the record where it is now (the edit lands on the moved record), or meets the
// deletion as a question. A record of a shared workspace whose share ended was taken off the
// device: the row says so, and its save stores nothing. The draft itself is held by the list's
// screen (useOpenedVersion), not by the row.
import { useMemo } from 'react';
import { useWorkspaceStore } from '../../core/stores/workspaceStore';

/**
 * Why the record being edited is not in the list: still stored elsewhere, deleted, or gone with
 * a shared workspace no longer shared with the user.
 */
export type LeftList = 'elsewhere' | 'deleted' | 'unshared';

/**
 * The rows to draw: `list`, and at its end the record being edited as last seen (`edited`)
 * where it left the list; `stored` says whether the store still holds it. `left` is null while
 * the record is in the list (or nothing is edited).
 */
export function useRowsKeepingEdited<T extends { id: string; sub_account_id?: string | null }>(
  list: readonly T[],
  edited: T | undefined,
  stored: boolean,
): { rows: readonly T[]; left: LeftList | null } {
  const inList = !edited || list.some((item) => item.id === edited.id);
  const unshared = useWorkspaceStore((s) => !!edited?.sub_account_id && s.endedShares.includes(edited.sub_account_id));
  return useMemo(() => {
    if (inList || !edited) return { rows: list, left: null };
    const left: LeftList = stored ? 'elsewhere' : unshared ? 'unshared' : 'deleted';
    return { rows: [...list, edited], left };
  }, [list, edited, inList, stored, unshared]);
}

const defaultText: Record<LeftList, string> = {
  elsewhere: '已被另一设备移出此列表，保存后仍存入原记录',
  deleted: '另一设备已删除此项，保存时会问你是否留下它',
  unshared: '此项所在的工作空间已不再共享给你，已从本设备移除，这里的修改不会保存',
};

/** The line an editor row shows once its record left the list; `elsewhere` can name where it went. */
export function LeftListNote({ left, elsewhere }: { left: LeftList; elsewhere?: string }) {
  return (
    <p className="flex items-center gap-1.5 rounded-md bg-amber-50 px-2 py-1 text-xs text-amber-700 dark:text-amber-300" role="status" data-left-list={left}>
      {left === 'elsewhere' && elsewhere ? elsewhere : defaultText[left]}
    </p>
  );
}
