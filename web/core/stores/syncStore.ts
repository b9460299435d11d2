// The sync engine's store; the engine itself lives in ../sync/engine.ts.
export {
  useSyncStore,
  BULK_BATCH_SIZE,
  ensureSnapshotSubscription,
  markHydrated,
  scheduleSync,
  SYNC_FORBIDDEN_REASON,
  type SyncState,
} from '../sync/engine';
export { watchPushes, type PushOutcome, type PushWatch } from '../sync/pushWatch';
