// The lists kept outside the sync (the workspace and share lists, the timetable configuration)
// follow the other devices at the pace of the sync without a request of their own at every
// pull: each pull names their stamps, and the page asks for a list only when its stamp changed.
import type { ListStamps } from './protocol';

export interface ListsToAsk {
  workspaces: boolean;
  classConfig: boolean;
}

/**
 * Which lists to ask for after a pull that named `now`, the pull before having named `before`
 * (null for the session's first, which asks for both). A server that names no stamp of the
 * configuration has it asked for at every pull, as before such stamps were named; one that names
 * none of the workspace lists leaves them as loaded.
 */
export function listsToAsk(now: ListStamps, before: ListStamps | null): ListsToAsk {
  return {
    workspaces: now.workspaces !== null && now.workspaces !== before?.workspaces,
    classConfig: now.class_config === null || now.class_config !== before?.class_config,
  };
}
