import type { NoteRecord } from '../../core/db/types';

/** Pinned notes first, then the most recently saved; ties keep the store's order. */
export function sortNotes(notes: readonly NoteRecord[]): NoteRecord[] {
  // Array.prototype.sort is stable, so equal notes stay in the store's order.
  return [...notes].sort((a, b) => {
    const pinned = Number(!!b.pinned) - Number(!!a.pinned);
    if (pinned !== 0) return pinned;
    return (b.updated_at ?? 0) - (a.updated_at ?? 0);
  });
}
