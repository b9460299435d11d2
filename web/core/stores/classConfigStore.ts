// The timetable configuration: one record per user, kept in its own local table and
// saved through its own endpoint with an optimistic version check (the base
// `updated_at` goes with the change; the server answers 409 with its newer copy).
import { isAxiosError } from 'axios';
import { create } from 'zustand';
import { apiClient, errorStatus } from '../api/client';
import { normalizeClassConfig } from '../db/normalize';
import { getRepository } from '../db/repository';
import type { ClassConfigRecord } from '../db/types';

export type { ClassConfigRecord, PeriodTemplate } from '../db/types';

export const defaultTermWeeks = 16;

export function emptyClassConfig(userId = ''): ClassConfigRecord {
  return { id: '', user_id: userId, term_start: '', term_weeks: defaultTermWeeks, periods: [], updated_at: 0 };
}

type Envelope = { data?: { class_config?: unknown } | null };

/** GET "/class-config": the server's copy, or null when it has none. */
export async function fetchClassConfig(): Promise<ClassConfigRecord | null> {
  const reply = await apiClient.get<Envelope>('/class-config');
  return normalizeClassConfig(reply.data?.data?.class_config);
}

export interface ClassConfigChange {
  term_start: string;
  term_weeks: number;
  periods: ClassConfigRecord['periods'];
  /** The version the edit started from. */
  updated_at: number;
}

/** PUT "/class-config"; a stale base rejects with status 409 and the server's copy in the reply. */
export async function saveClassConfigRemote(change: ClassConfigChange): Promise<ClassConfigRecord | null> {
  const reply = await apiClient.put<Envelope>('/class-config', change);
  return normalizeClassConfig(reply.data?.data?.class_config);
}

export interface ClassConfigState {
  /** null until hydrated. */
  config: ClassConfigRecord | null;
  hydrate: (userId: string) => Promise<void>;
  refresh: () => Promise<void>;
  save: (edited: ClassConfigRecord) => Promise<{ conflict: boolean }>;
  reset: () => void;
}

// Bumped by reset: a request of the previous session must not fill the next user's copy.
let session = 0;

export const useClassConfigStore = create<ClassConfigState>()((set, get) => {
  /** Shows a server copy and keeps it locally; the local write is only a cache of it. */
  async function adopt(record: ClassConfigRecord, started: number): Promise<void> {
    if (started !== session) return;
    set({ config: record });
    try {
      await getRepository().putClassConfig(record);
    } catch {
      // The next refresh stores it again.
    }
  }

  return {
    config: null,

    async hydrate(userId) {
      const started = session;
      let stored: ClassConfigRecord | null = null;
      try {
        stored = normalizeClassConfig(await getRepository().getClassConfig());
      } catch {
        // Unreadable table: start from the empty default and let the server fill it.
      }
      if (started !== session) return;
      set({ config: stored ?? emptyClassConfig(userId) });
      await get().refresh();
    },

    async refresh() {
      const started = session;
      try {
        const theirs = await fetchClassConfig();
        if (theirs) await adopt(theirs, started);
      } catch {
        // Offline or refused: the local copy stays.
      }
    },

    async save(edited) {
      const started = session;
      const local = normalizeClassConfig({ ...edited, updated_at: Date.now() }) as ClassConfigRecord;
      await getRepository().putClassConfig(local);
      if (started === session) set({ config: local });

      let reply: ClassConfigRecord | null;
      try {
        reply = await saveClassConfigRemote({
          term_start: local.term_start,
          term_weeks: local.term_weeks,
          periods: local.periods,
          updated_at: edited.updated_at,
        });
      } catch (error) {
        if (errorStatus(error) === 409 && isAxiosError(error) && error.response) {
          const body = error.response.data as Envelope | undefined;
          const theirs = normalizeClassConfig(body?.data?.class_config);
          if (theirs) await adopt(theirs, started);
          return { conflict: true };
        }
        throw error;
      }
      if (reply) await adopt(reply, started);
      return { conflict: false };
    },

    reset() {
      session += 1;
      set({ config: null });
    },
  };
});
