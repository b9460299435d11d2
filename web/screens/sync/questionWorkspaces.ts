// The workspaces a sync question names its workspace values by. The list is fetched at login and
// whenever a pull says it changed; a question may still meet an id the list lacks (its pull not
// filed yet, or a server that names no stamps): the list is fetched again first, so a workspace
// made on another device is named, never called gone.
import { useEffect, useState } from 'react';
import type { WorkspaceRecord } from '../../core/db/types';
import { useWorkspaceStore } from '../../core/stores/workspaceStore';

export interface QuestionWorkspaces {
  workspaces: readonly WorkspaceRecord[];
  /** The list is being fetched for an id among `ids` it lacks. */
  fetchingWorkspaces: boolean;
}

/** The workspace list for a question whose workspace values are `ids` (null or '' for the main one). */
export function useQuestionWorkspaces(ids: readonly unknown[]): QuestionWorkspaces {
  const workspaces = useWorkspaceStore((s) => s.list);
  const unknown = ids.filter((id): id is string => typeof id === 'string' && id !== '' && !workspaces.some((w) => w.id === id));
  const lacking = unknown.length > 0;
  // Fetched once per question: what the list still lacks then is gone.
  const [fetched, setFetched] = useState(false);
  useEffect(() => {
    if (!lacking || fetched) return;
    let live = true;
    const done = () => {
      if (live) setFetched(true);
    };
    useWorkspaceStore.getState().refresh().then(done, done);
    return () => {
      live = false;
    };
  }, [lacking, fetched]);
  return { workspaces, fetchingWorkspaces: lacking && !fetched };
}
