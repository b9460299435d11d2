// The timetable configuration: one record per user, kept in its own local table and
// saved through its own endpoint with an optimistic version check (the base
// `updated_at` goes with the change; the server answers 409 with its newer copy). The local
// copy is only ever one the server stored: after each sync the page asks for a newer one, and
// a save merges what the user changed onto the newest it knows.
import { isAxiosError } from 'axios';
import { create } from 'zustand';
import { apiClient, errorStatus } from '../api/client';
import { normalizeClassConfig } from '../db/normalize';
import { getRepository } from '../db/repository';
import { CLASS_CONFIG_SETTINGS } from '../db/schema';
import type { ClassConfigRecord } from '../db/types';
import { threeWayMerge, type FieldConflict, type MergeResult } from '../sync/merge';

export type { ClassConfigRecord, PeriodTemplate } from '../db/types';

export const defaultTermWeeks = 16;

export function emptyClassConfig(userId = ''): ClassConfigRecord {
  return { id: '', user_id: userId, term_start: '', term_weeks: defaultTermWeeks, periods: [], updated_at: 0 };
}

type Envelope = { data?: { class_config?: unknown } | null };

/**
 * GET "/class-config": the server's copy; null when it has none, or when it still holds the one
 * stamped `known`.
 */
export async function fetchClassConfig(known?: number): Promise<ClassConfigRecord | null> {
  const reply = await apiClient.get<Envelope>('/class-config', known === undefined ? undefined : { params: { known } });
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

/** A setting changed on this device and, differently, on another since the version the edit opened. */
export type SettingClash = FieldConflict;

export type SaveOutcome =
  /** Stored; the store holds the server's copy. */
  | { conflict: false }
  /**
   * Not stored: the server holds a newer version (the store now shows it). `clashes` names the
   * settings both sides changed, each with both values; empty where no merge was asked for.
   */
  | { conflict: true; clashes: SettingClash[] };

/** How many newer versions a save merges onto before it gives up and says so. */
const MERGE_ROUNDS = 3;

/**
 * The edit put on `theirs`: the settings changed since `opened` (or `touched`) go where `theirs`
 * still holds the opened value; one `theirs` changed too, to another value, is a clash.
 */
function mergeSettings(
  opened: ClassConfigRecord,
  edited: ClassConfigRecord,
  theirs: ClassConfigRecord,
  touched?: ReadonlySet<string>,
): MergeResult<ClassConfigRecord> {
  return threeWayMerge(opened, edited, theirs, CLASS_CONFIG_SETTINGS, { ours: touched });
}

export interface ClassConfigState {
  /** null until hydrated. */
  config: ClassConfigRecord | null;
  /** Shows the stored copy (or the empty default); the server's comes with `refresh`. */
  hydrate: (userId: string) => Promise<void>;
  /**
   * Takes the server's copy when it holds another than the one last taken; true when the server
   * answered (false before hydration, which leaves nothing to compare with, and on a failure).
   */
  refresh: () => Promise<boolean>;
  /**
   * Stores `edited` on the server. With `opened` (the version the edit started from), the
   * settings changed since then are merged onto the newest copy known, and onto each newer one a
   * refusal brings; without it (an import), `edited.updated_at` is the base and a refusal ends it.
   * Nothing changes locally but by the server's copies: a save that fails leaves the copy the
   * server stored.
   */
  save: (edited: ClassConfigRecord, opened?: ClassConfigRecord, touched?: ReadonlySet<string>) => Promise<SaveOutcome>;
  reset: () => void;
}

// Bumped by reset: a request of the previous session must not fill the next user's copy.
let session = 0;
// The stamp of the newest server copy taken in this session (0 before one): the server stamps
// each version later than the one before, so a reply that carries an earlier one is out of date.
let takenStamp = 0;

export const useClassConfigStore = create<ClassConfigState>()((set, get) => {
  /** Shows a server copy and keeps it locally; the local write is only a cache of it. */
  async function adopt(record: ClassConfigRecord, started: number): Promise<void> {
    if (started !== session || record.updated_at < takenStamp) return;
    takenStamp = record.updated_at;
    set({ config: record });
    try {
      await getRepository().putClassConfig(record);
    } catch {
      // The next refresh stores it again.
    }
  }

  /** The server's copy in a refusal, or null when it carries none. */
  function copyInRefusal(error: unknown): ClassConfigRecord | null {
    if (errorStatus(error) !== 409 || !isAxiosError(error) || !error.response) return null;
    const body = error.response.data as Envelope | undefined;
    return normalizeClassConfig(body?.data?.class_config);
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
    },

    async refresh() {
      if (!get().config) return false;
      const started = session;
      try {
        const theirs = await fetchClassConfig(takenStamp || undefined);
        if (theirs) await adopt(theirs, started);
        return started === session;
      } catch {
        // Offline or refused: the local copy stays.
        return false;
      }
    },

    async save(edited, opened, touched) {
      const started = session;
      let theirs = opened ? (get().config ?? opened) : null;
      let base = edited.updated_at;
      for (let round = 0; ; round++) {
        let change = edited;
        if (opened && theirs) {
          const { merged, conflicts, changed } = mergeSettings(opened, edited, theirs, touched);
          if (conflicts.length > 0) return { conflict: true, clashes: conflicts };
          // Everything changed is as the other device set it: nothing to store.
          if (!changed && theirs.id) return { conflict: false };
          change = merged;
          base = theirs.updated_at;
        }
        let reply: ClassConfigRecord | null;
        try {
          reply = await saveClassConfigRemote({
            term_start: change.term_start,
            term_weeks: change.term_weeks,
            periods: [...change.periods],
            updated_at: base,
          });
        } catch (error) {
          if (errorStatus(error) !== 409) throw error;
          const newer = copyInRefusal(error);
          if (newer) await adopt(newer, started);
          if (!opened || !newer || round + 1 >= MERGE_ROUNDS) return { conflict: true, clashes: [] };
          theirs = newer;
          continue;
        }
        if (reply) await adopt(reply, started);
        return { conflict: false };
      }
    },

    reset() {
      session += 1;
      takenStamp = 0;
      set({ config: null });
    },
  };
});
