// The workspaces a sync question names its workspace values by. The list is fetched at login and
// whenever a pull says it changed; a question may still meet an id the list lacks (its pull not
// filed yet, or a server that names no stamps): the list is fetched again first, so a workspace
// made on another device is named, never called gone. Only a list the server gave can say an id
// is gone: a fetch that failed is tried again after the next pull, and the value waits meanwhile.
import { useEffect, useRef, useState } from 'react';
import type { WorkspaceRecord } from '../../core/db/types';
import { useSyncStore } from '../../core/stores/syncStore';
import { useWorkspaceStore } from '../../core/stores/workspaceStore';

export interface QuestionWorkspaces {
  workspaces: readonly WorkspaceRecord[];
  /** The list is being fetched for an id among `ids` it lacks. */
  fetchingWorkspaces: boolean;
}

/** The workspace list for a question whose workspace values are `ids` (null or '' for the main one). */
export function useQuestionWorkspaces(ids: readonly unknown[]): QuestionWorkspaces {
  const workspaces = useWorkspaceStore((s) => s.list);
  const lastSyncAt = useSyncStore((s) => s.lastSyncAt);
  // The ids a list the server gave still lacked once fetched for them: those are gone. A value
  // the question meets later (it follows a newer copy) is fetched for again, as a new question's.
  const [gone, setGone] = useState<ReadonlySet<string>>(() => new Set());
  const lacking = [...new Set(ids)]
    .filter((id): id is string => typeof id === 'string' && id !== '' && !gone.has(id) && !workspaces.some((w) => w.id === id))
    .sort();
  const asking = lacking.join('\n');
  // The ids a fetch last failed for and the pull after which it did: tried again after a later pull.
  const [failed, setFailed] = useState<{ asking: string; after: number } | null>(null);
  const running = useRef(false);
  const mounted = useRef(true);
  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
    };
  }, []);
  useEffect(() => {
    if (asking === '' || running.current || (failed?.asking === asking && failed.after === lastSyncAt)) return;
    running.current = true;
    const askedFor = asking.split('\n');
    const done = (worked: boolean) => {
      running.current = false;
      if (!mounted.current) return;
      if (worked) setGone((known) => new Set([...known, ...askedFor]));
      else setFailed({ asking, after: lastSyncAt });
    };
    useWorkspaceStore.getState().refresh().then(done, () => done(false));
  }, [asking, failed, lastSyncAt, gone]);
  return { workspaces, fetchingWorkspaces: asking !== '' };
}
