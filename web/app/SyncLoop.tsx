// The page's background sync: loads the user's data once per login, then keeps it in step
// with the server on a timer. The workspace and share lists and the timetable configuration
// travel outside the sync: a pull names their stamps, and the page asks for one only when its
// stamp changed (the configuration with the stamp it holds, so the reply carries none back
// while that one is stored). Renders nothing; every failure here is dropped, because what the
// user sees of a failed sync is the engine's own state.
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
import { listsToAsk } from '../core/sync/listStamps';
import { ensureSnapshotSubscription, useSyncStore } from '../core/stores/syncStore';
import { useWorkspaceStore } from '../core/stores/workspaceStore';

function quietly(work: () => Promise<unknown> | unknown): void {
  try {
    Promise.resolve(work()).catch(() => undefined);
  } catch {
    // A step that throws before it returns a promise is dropped like one that rejects.
  }
}

export function SyncLoop(): null {
  const userId = useAuthStore((s) => s.userId);
  const [intervalSeconds, setIntervalSeconds] = useState(DEFAULT_SYNC_INTERVAL_SECONDS);

  useEffect(() => {
    let live = true;
    quietly(async () => {
      const settings = await fetchPublicSettings();
      if (live) setIntervalSeconds((current) => syncIntervalSeconds(settings, current));
    });
    return () => {
      live = false;
    };
  }, []);

  useEffect(() => {
    ensureSnapshotSubscription();
    if (!userId) return;
    let live = true;
    const startAfterHydrate = () => {
      // A log out or another login meanwhile: that session's own run takes over.
      if (!live) return;
      quietly(() => useSyncStore.getState().sync());
      quietly(() => autoPostpone(new Date()));
      quietly(() => useWorkspaceStore.getState().hydrate());
      quietly(() => useClassConfigStore.getState().hydrate(userId));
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
    };
  }, [userId]);

  useEffect(() => {
    if (!userId) return;
    return useSyncStore.subscribe((state, previous) => {
      if (state.lastSyncAt === previous.lastSyncAt || !state.listStamps) return;
      const ask = listsToAsk(state.listStamps, previous.listStamps);
      if (ask.classConfig) quietly(() => useClassConfigStore.getState().refresh());
      if (ask.workspaces) quietly(() => useWorkspaceStore.getState().refresh());
    });
  }, [userId]);

  useEffect(() => {
    if (!userId) return;
    // Imported timetable settings kept for want of a connection go once a sync reaches the server.
    return useSyncStore.subscribe((state, previous) => {
      if (state.lastSyncAt !== previous.lastSyncAt) quietly(() => useClassConfigStore.getState().sendKept());
    });
  }, [userId]);

  useEffect(() => {
    if (!userId) return;
    const timer = setInterval(() => {
      quietly(() => useSyncStore.getState().sync());
    }, intervalSeconds * 1000);
    return () => clearInterval(timer);
  }, [userId, intervalSeconds]);

  return null;
}
