// The page's background sync: loads the user's data once per login, then keeps it in step
// with the server on a timer. The workspace and share lists and the timetable configuration
// travel outside the sync: the stored copies show at once, and the server's are fetched as the
// pulls name their stamps, the first pull's at load, each list once: the workspace lists by the
// pull itself, before it is filed (its records follow which workspaces are shared; the workspace
// store follows every pull from its load on), the timetable configuration after it (see
// listStamps), also after a pull filed in part. Renders nothing; every failure here is dropped,
// because what the user sees of a failed sync is the engine's own state, and a list whose fetch
// failed is fetched again at the next pull.
import { useEffect, useState } from 'react';
import {
  DEFAULT_SYNC_INTERVAL_SECONDS,
  fetchPublicSettings,
  syncIntervalSeconds,
} from '../core/settings/publicSettings';
import { hydrate } from '../core/hydrate/hydrate';
import { useAuthStore } from '../core/stores/authStore';
import { autoPostpone } from '../core/stores/autoPostpone';
import { useClassConfigStore } from '../core/stores/classConfigStore';
import { followLists } from '../core/sync/listStamps';
import { ensureSnapshotSubscription, useSyncStore, type SyncState } from '../core/stores/syncStore';
import { useWorkspaceStore } from '../core/stores/workspaceStore';

/** Runs `work`, its failure dropped, whether it throws before it returns a promise or rejects. */
async function attempt(work: () => Promise<unknown> | unknown): Promise<void> {
  try {
    await work();
  } catch {
    // Dropped: see above.
  }
}

/**
 * Whether a pull reached the server since `previous`: each one names its list stamps anew,
 * whether it was filed whole or in part (its cursor held for a share state left behind).
 */
function reachedServer(state: SyncState, previous: SyncState): boolean {
  return state.listStamps !== null && state.listStamps !== previous.listStamps;
}

export function SyncLoop(): null {
  const userId = useAuthStore((s) => s.userId);
  const [intervalSeconds, setIntervalSeconds] = useState(DEFAULT_SYNC_INTERVAL_SECONDS);

  useEffect(() => {
    let live = true;
    let known = false;
    let asking = false;
    const ask = async () => {
      asking = true;
      await attempt(async () => {
        const settings = await fetchPublicSettings();
        known = true;
        if (live) setIntervalSeconds((current) => syncIntervalSeconds(settings, current));
      });
      asking = false;
    };
    void ask();
    // Unreachable at load: asked again after each pull that reached the server, until one answer comes.
    const stop = useSyncStore.subscribe((state, previous) => {
      if (!known && !asking && reachedServer(state, previous)) void ask();
    });
    return () => {
      live = false;
      stop();
    };
  }, []);

  useEffect(() => {
    ensureSnapshotSubscription();
    if (!userId) return;
    let live = true;
    let stopFollowing = () => {};
    const startAfterHydrate = () => {
      // A log out or another login meanwhile: that session's own run takes over.
      if (!live) return;
      const restored = Promise.all([
        attempt(() => useWorkspaceStore.getState().hydrate()),
        attempt(() => useClassConfigStore.getState().hydrate(userId)),
      ]);
      const lists = followLists({
        classConfig: () => restored.then(() => useClassConfigStore.getState().refresh()),
      });
      stopFollowing = useSyncStore.subscribe((state, previous) => {
        if (reachedServer(state, previous)) lists.pulled(state.listStamps!);
      });
      void attempt(() => useSyncStore.getState().sync());
      void attempt(() => autoPostpone(new Date()));
    };
    let hydrating: Promise<void>;
    try {
      hydrating = hydrate(userId);
    } catch (error) {
      hydrating = Promise.reject(error);
    }
    hydrating.then(startAfterHydrate, startAfterHydrate);
    return () => {
      live = false;
      stopFollowing();
    };
  }, [userId]);

  useEffect(() => {
    if (!userId) return;
    // Imported timetable settings kept for want of a connection go once a sync reaches the server.
    return useSyncStore.subscribe((state, previous) => {
      if (reachedServer(state, previous)) void attempt(() => useClassConfigStore.getState().sendKept());
    });
  }, [userId]);

  useEffect(() => {
    if (!userId) return;
    const timer = setInterval(() => {
      void attempt(() => useSyncStore.getState().sync());
    }, intervalSeconds * 1000);
    return () => clearInterval(timer);
  }, [userId, intervalSeconds]);

  return null;
}
