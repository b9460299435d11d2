// The record stores hand the sync engine their apply functions here, so the engine
// reaches every store without importing them (the stores import the engine).
import type { EntityKind } from '../db/types';

export type StoreApplier = (records: unknown[]) => void;

const appliers = new Map<EntityKind, StoreApplier>();

/**
 * Registers how a store takes records handed to it (after a local write, a push
 * result, a pull or a server restore): a held copy with a greater `updated_at`
 * stays, an equal or older one is replaced, a tombstone only removes.
 */
export function registerStoreApplier(kind: EntityKind, apply: StoreApplier): void {
  appliers.set(kind, apply);
}

/** Hands records of one kind to its store; nothing when no store is registered. */
export function applyToStore(kind: EntityKind, records: unknown[]): void {
  if (records.length === 0) return;
  appliers.get(kind)?.(records);
}

/**
 * Makes a store show exactly these versions, even where it holds a copy with a later
 * `updated_at` (the server's version kept after a conflict can carry an older stamp than
 * the edit it won over). The held copy is first removed through the store's own rule.
 */
export function replaceInStore(kind: EntityKind, records: Array<{ id: string } & Record<string, unknown>>): void {
  if (records.length === 0) return;
  const apply = appliers.get(kind);
  if (!apply) return;
  apply(records.map((r) => ({ ...r, deleted_at: Number.MAX_SAFE_INTEGER, updated_at: Number.MAX_SAFE_INTEGER })));
  apply(records);
}
