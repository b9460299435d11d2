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
  const unknown = ids.filter((id): id is string => typeof id === 'string' && id !== '' && !workspaces.some((w) => w.id === id));
  const lacking = unknown.length > 0;
  // Fetched well once per question: what the list still lacks then is gone.
  const [fetched, setFetched] = useState(false);
  // The pull after which a fetch last failed: the next one is tried after a later pull.
  const [failedAfter, setFailedAfter] = useState<number | null>(null);
  const running = useRef(false);
  const mounted = useRef(true);
  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
    };
  }, []);
  useEffect(() => {
    if (!lacking || fetched || running.current || failedAfter === lastSyncAt) return;
    running.current = true;
    const done = (worked: boolean) => {
      running.current = false;
      if (!mounted.current) return;
      if (worked) setFetched(true);
      else setFailedAfter(lastSyncAt);
    };
    useWorkspaceStore.getState().refresh().then(done, () => done(false));
  }, [lacking, fetched, failedAfter, lastSyncAt]);
  return { workspaces, fetchingWorkspaces: lacking && !fetched };
}
