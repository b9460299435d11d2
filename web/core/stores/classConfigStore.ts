// The timetable configuration: one record per user, kept in its own local table and
// saved through its own endpoint with an optimistic version check (the base
// `updated_at` goes with the change; the server answers 409 with its newer copy). The local
// table only ever holds a copy the server stored: after each sync the page asks for a newer one, and
// a save merges what the user changed onto the newest it knows. An imported backup's settings,
// saved without a connection, are kept on this device (shown, and stored in a meta row) and sent
// once a sync reaches the server again, like any imported record: a later pull would otherwise put
// the server's copy over them, and they would be lost. (The settings dialog stays open instead,
// for another try.)
import { isAxiosError } from 'axios';
import { create } from 'zustand';
import { apiClient, errorStatus, isNetworkError } from '../api/client';
import { errorMessage } from '../api/errors';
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
  /**
   * Stored; the store holds the server's copy. `kept` (`saveOrKeep` only): not stored yet, for
   * want of a connection; shown and kept on this device, and sent once the connection is back.
   */
  | { conflict: false; kept?: true }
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

/** Settings saved without a connection, as they will be sent once it is back, and whose. */
interface KeptSave {
  user: string;
  edited: ClassConfigRecord;
}

const KEPT_META = 'classConfigKept';

/** Why a kept save was refused where the server holds settings saved after it. */
const KEPT_OLDER = '云端已有更新的课表配置';

/** The line that names a kept save the server refused (by its term start), why, and what is shown instead. */
export function keptRefusedLine(edited: ClassConfigRecord, reason: string): string {
  const term = edited.term_start ? `（学期起始 ${edited.term_start}）` : '';
  return `离线保存的课表配置${term}未被云端接受：${reason}。未保存，已显示云端的设置`;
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
  /**
   * `save(edited)` of settings from elsewhere (an imported backup's), on their own base; without
   * a connection they are kept, shown, and sent by `sendKept` once it is back.
   */
  saveOrKeep: (edited: ClassConfigRecord) => Promise<SaveOutcome>;
  /**
   * Sends the save kept for want of a connection, if there is one; it stays kept (and shown)
   * while offline. The page calls it whenever a sync has reached the server. One the server
   * refuses is dropped, the server's copy shown, and `keptRefused` says so. Settings kept again
   * while it is sent stay kept and shown, whatever the server answers it.
   */
  sendKept: () => Promise<void>;
  /** What a kept save the server refused was, and why: shown until the user dismisses it. */
  keptRefused: string | null;
  dismissKeptRefused: () => void;
  reset: () => void;
}

// Bumped by reset: a request of the previous session must not fill the next user's copy.
let session = 0;
// The stamp of the newest server copy taken in this session (0 before one): the server stamps
// each version later than the one before, so a reply that carries an earlier one is out of date.
let takenStamp = 0;
// Whose configuration the store holds (set by hydration): a kept save goes for that user only.
let owner = '';
// The sending of the kept save under way: one at a time.
let sendingKept: Promise<void> | null = null;
// Counts the server copies taken and the saves kept: a kept save's sending compares them with
// what they were when it began, so that what it ends with never goes over a copy or a save that
// came while it was sent.
let takes = 0;
let keeps = 0;
// The save kept last in this run, shown over whatever the sending of an earlier one took.
let keptLast: KeptSave | null = null;

export const useClassConfigStore = create<ClassConfigState>()((set, get) => {
  /** Shows a server copy and keeps it locally; the local write is only a cache of it. */
  async function adopt(record: ClassConfigRecord, started: number): Promise<void> {
    if (started !== session || record.updated_at < takenStamp) return;
    takenStamp = record.updated_at;
    takes += 1;
    set({ config: record });
    try {
      await getRepository().putClassConfig(record);
    } catch {
      // The next refresh stores it again.
    }
  }

  /** A kept save shown as saved, on top of the copy the server stored. */
  function show({ edited }: KeptSave): void {
    const shown = get().config ?? edited;
    set({ config: { ...shown, term_start: edited.term_start, term_weeks: edited.term_weeks, periods: [...edited.periods] } });
  }

  /** The server's copy in a refusal, or null when it carries none. */
  function copyInRefusal(error: unknown): ClassConfigRecord | null {
    if (errorStatus(error) !== 409 || !isAxiosError(error) || !error.response) return null;
    const body = error.response.data as Envelope | undefined;
    return normalizeClassConfig(body?.data?.class_config);
  }

  /** The save itself: `edited` merged onto `theirs` (with `opened`), or sent on its own base. */
  async function saveFrom(
    edited: ClassConfigRecord,
    opened: ClassConfigRecord | undefined,
    touched: ReadonlySet<string> | undefined,
    theirs: ClassConfigRecord | null,
  ): Promise<SaveOutcome> {
    const started = session;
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
      owner = userId;
      // A save that ended while the table was read took the server's newer copy: that one stays.
      if (!get().config) set({ config: stored ?? emptyClassConfig(userId) });
      await get().sendKept();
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

    save(edited, opened, touched) {
      return saveFrom(edited, opened, touched, opened ? (get().config ?? opened) : null);
    },

    async saveOrKeep(edited) {
      try {
        return await saveFrom(edited, undefined, undefined, null);
      } catch (error) {
        if (!isNetworkError(error) || !owner) throw error;
        const kept: KeptSave = { user: owner, edited };
        await getRepository().setMeta(KEPT_META, kept);
        keeps += 1;
        keptLast = kept;
        show(kept);
        return { conflict: false, kept: true };
      }
    },

    sendKept() {
      sendingKept ??= (async () => {
        try {
          const started = session;
          const [tookBefore, keptBefore] = [takes, keeps];
          const kept = await getRepository().getMeta<KeptSave>(KEPT_META);
          if (!kept || kept.user !== owner) return;
          // A save kept while this one is sent takes its place: that one stays kept and shown, and
          // is sent in its turn; how this one ends no longer concerns the user.
          const overtaken = () => keeps !== keptBefore;
          let refusal: string | null = null;
          try {
            const outcome = await saveFrom(kept.edited, undefined, undefined, null);
            if (outcome.conflict) refusal = KEPT_OLDER;
          } catch (error) {
            // Still offline: it stays kept, and shown. Any other refusal ends it, as it ends a
            // save, and the user hears what was not kept.
            if (isNetworkError(error)) {
              if (started === session) show(overtaken() ? keptLast! : kept);
              return;
            }
            refusal = errorMessage(error);
          }
          if (overtaken()) {
            // Shown over whatever this send took, as it was shown over the copy before.
            if (started === session) show(keptLast!);
            return;
          }
          await getRepository().setMeta(KEPT_META, null);
          if (refusal === null) return;
          const stored = normalizeClassConfig(await getRepository().getClassConfig());
          if (started !== session || overtaken()) return;
          // The kept settings were shown over the server's copy: the stored copy (the server's
          // newest taken) is what holds now. A copy taken while this one was sent (the one its
          // refusal carried, say) is as new as the stored copy or newer, and shown already.
          const keptRefused = keptRefusedLine(kept.edited, refusal);
          set(takes === tookBefore ? { config: stored ?? emptyClassConfig(owner), keptRefused } : { keptRefused });
        } catch {
          // An unreadable meta row: nothing kept to send.
        } finally {
          sendingKept = null;
        }
      })();
      return sendingKept;
    },

    keptRefused: null,

    dismissKeptRefused() {
      set({ keptRefused: null });
    },

    reset() {
      session += 1;
      takenStamp = 0;
      owner = '';
      set({ config: null, keptRefused: null });
    },
  };
});

