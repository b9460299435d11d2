// The lists kept outside the sync (the workspace and share lists, the timetable configuration)
// follow the other devices at the pace of the sync without a request of their own at every
// pull: each pull names their stamps, and the page asks for a list only when its stamp is one
// it has not fetched yet. A stamp counts as seen only once a fetch of its list, started after
// the pull that named it, worked: a failed fetch leaves it unseen, so the next pull asks again.
import type { ListStamps } from './protocol';

export type ListName = 'workspaces' | 'classConfig';

/** Fetches one list; true when it came from the server, false (or a rejection) when it did not. */
export type ListFetch = () => Promise<boolean>;

export interface ListFollower {
  /** A pull named `stamps`: each list whose stamp is not seen yet is fetched (one fetch at a time per list). */
  pulled(stamps: ListStamps): void;
}

/** No stamp fetched well yet in this session. */
const NEVER = Symbol('never');
type Seen = string | number | null | typeof NEVER;

/**
 * Whether a list whose last good fetch covered `seen` is to be fetched for `stamp`. A server that
 * names no stamp of the configuration has it asked for at every pull, as before such stamps were
 * named; one that names none of the workspace lists has them fetched until one fetch works.
 */
function unseen(list: ListName, stamp: string | number | null, seen: Seen): boolean {
  if (stamp === null) return list === 'classConfig' || seen === NEVER;
  return stamp !== seen;
}

const stampOf = (list: ListName, stamps: ListStamps) => (list === 'workspaces' ? stamps.workspaces : stamps.class_config);

/** Fetches the lists the pulls name, each until one fetch of its newest stamp worked. */
export function followLists(fetches: Partial<Record<ListName, ListFetch>>): ListFollower {
  const lists = (Object.keys(fetches) as ListName[]).map((name) => ({
    name,
    seen: NEVER as Seen,
    /** The newest stamp named since the running fetch started; undefined when none waits. */
    waiting: undefined as string | number | null | undefined,
    fetching: false,
  }));

  async function fetchWaiting(list: (typeof lists)[number]): Promise<void> {
    while (!list.fetching && list.waiting !== undefined) {
      const stamp = list.waiting;
      list.waiting = undefined;
      list.fetching = true;
      const worked = await fetches[list.name]!().catch(() => false);
      list.fetching = false;
      if (worked) list.seen = stamp;
      // A pull filed during the fetch waits only if its stamp is still not seen.
      if (list.waiting !== undefined && !unseen(list.name, list.waiting, list.seen)) list.waiting = undefined;
    }
  }

  return {
    pulled(stamps) {
      for (const list of lists) {
        const stamp = stampOf(list.name, stamps);
        if (!unseen(list.name, stamp, list.seen)) continue;
        list.waiting = stamp;
        void fetchWaiting(list);
      }
    },
  };
}
