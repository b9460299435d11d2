// Finished focus rounds, one record per user and day, filed by day.

import { create } from 'zustand';
import type { FocusRecord, FocusSession } from '../db/types';
import { newId } from '../platform/ids';
import {
  applyToByDate,
  enqueueRecord,
  idsOf,
  isTombstone,
  registerRecordStore,
  removeFromByDate,
  sessionUserId,
} from './recordFamily';

export type FocusByDate = Record<string, FocusRecord[]>;

export interface FocusStoreState {
  byDate: FocusByDate;
  loaded: boolean;
  /** Adds one finished round to the day's record of the current user. */
  appendSession: (date: string, session: FocusSession) => Promise<void>;
  applyRecords: (records: readonly FocusRecord[]) => void;
  /** Shows exactly these versions, also over held copies with later stamps (a conflict's kept server version). */
  replaceRecords: (records: readonly FocusRecord[]) => void;
  reset: () => void;
}

/** The number of rounds recorded on a day, over all its records. */
export function focusSessionCount(byDate: FocusByDate, date: string): number {
  let count = 0;
  for (const record of byDate[date] ?? []) count += record.sessions?.length ?? 0;
  return count;
}

/** The apply rule over `byDate`; returns the same object when nothing changed. */
export function applyFocusTo(byDate: FocusByDate, records: readonly FocusRecord[]): FocusByDate {
  return applyToByDate(byDate, records);
}

export const useFocusStore = create<FocusStoreState>()((set, get) => ({
  byDate: {},
  loaded: false,

  async appendSession(date, session) {
    const uid = sessionUserId();
    const dayList = get().byDate[date] ?? [];
    const held = dayList.find((r) => r.user_id === uid && !isTombstone(r));
    const now = Date.now();
    let next: FocusRecord;
    if (held) {
      next = { ...held, sessions: [...(held.sessions ?? []), session], updated_at: now };
      set((state) => ({
        byDate: {
          ...state.byDate,
          [date]: (state.byDate[date] ?? []).map((r) => (r === held ? next : r)),
        },
      }));
    } else {
      next = {
        id: newId(),
        user_id: uid,
        date,
        sessions: [session],
        created_at: now,
        updated_at: now,
        deleted_at: null,
        sub_account_id: null,
      };
      set((state) => ({ byDate: { ...state.byDate, [date]: [...(state.byDate[date] ?? []), next] } }));
    }
    await (held ? enqueueRecord('focus', next, held) : enqueueRecord('focus', next));
  },

  applyRecords(records) {
    const current = get().byDate;
    const next = applyFocusTo(current, records);
    if (next !== current) set({ byDate: next });
  },

  replaceRecords(records) {
    set({ byDate: applyFocusTo(removeFromByDate(get().byDate, idsOf(records)), records) });
  },

  reset() {
    set({ byDate: {}, loaded: false });
  },
}));

registerRecordStore('focus', useFocusStore);
