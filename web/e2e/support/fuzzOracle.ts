/**
 * The sync fuzz's oracle: a log of what each device's user decided, as the device showed it,
 * and the judgement, after the run, of which decisions are gone with nothing to explain it.
 * It never looks inside the engine; what it knows of the network is only when each device sent
 * a request (`sent`), which bounds what a device could have learnt of another's decisions.
 *
 *   const log = new EditLog();
 *   log.record('note', after, before, ['title'], step, device);  // an edit as the user saw it
 *   log.sent(device, step);                                      // a request left the device
 *   log.answered(id, 'title', value, device, step);              // what a "mine" left in a field
 *   const { lost, restated } = findLost(log, serverRecordsById, serverVersionsById);
 */
import { isDeepStrictEqual } from 'node:util';
import { isTombstone, type EntityKind } from '../../core/db/types';
import { DELETE_FIELD, type MergeRecord } from '../../core/sync/merge';

/** A conflict as a device lists it: which record, which fields, and both copies. */
export interface ShownConflict {
  id: string;
  recordId: string;
  fields: ReadonlyArray<{ field: string }>;
  theirs: unknown;
  ours?: unknown;
}

/**
 * One version of a record as the server stored it, oldest first: the record, the fields its
 * writer said it set (`deleted_at` for the record's life), and when the server stored it, on the
 * clock the log's decisions are timed by (-Infinity where its history no longer tells).
 */
export interface ServerVersion {
  record: MergeRecord;
  touched: readonly string[];
  at: number;
}

/** The wall clock the server stamps its history with (Date.now may be shifted per device). */
const wallClock = () => performance.timeOrigin + performance.now();

export interface LoggedEdit {
  step: number;
  device: number;
  value: unknown;
  /** What the device showed in the field before (undefined for a record it made). */
  was: unknown;
  /** When it was decided, on the clock of `ServerVersion.at`. */
  at: number;
}

/** What the users did, as they saw it. */
export class EditLog {
  /** Per record, per field ('deleted' for the record's life), every decision in the order of steps. */
  readonly fields = new Map<string, Map<string, LoggedEdit[]>>();
  readonly days: Array<{ id: string; day: string; step: number; device: number }> = [];
  /**
   * Check-ins a restore from the server's history took off: the old version it wrote lacks them
   * and the version it replaced held them. The user chose that version over the one stored, so
   * they are gone by a decision, not lost — only the check-ins made before that step.
   */
  readonly removedDays: Array<{ id: string; day: string; step: number }> = [];
  readonly rounds: Array<{ start: number; step: number; device: number }> = [];
  /** Per record, per field, the last step a conflict of it was shown. */
  readonly conflicted = new Map<string, Map<string, number>>();
  /** Per record, the deletion questions shown: when, and the two copies they showed. */
  readonly deletionsAsked = new Map<string, Array<{ step: number; copies: unknown[] }>>();
  readonly kinds = new Map<string, EntityKind>();
  readonly shownConflicts = new Set<string>();
  /** Answers that wrote back a value older than their device's own last decision of the field. */
  readonly writtenBack: string[] = [];
  /** Questions answered "theirs": the device's side each showed, which the user let go. */
  readonly declined: Array<{ id: string; device: number; step: number; ours: unknown }> = [];
  /** Per device, the steps at which it sent a request to the server (the only way news travels). */
  readonly requests = new Map<number, number[]>();
  edits = 0;
  /**
   * Whether the end of a share took the edit away: a member's edit of a task or countdown day
   * of the shared workspace, made in a share that ended since (or after it had ended, before the
   * device heard of it). None without shares.
   */
  tookAway: (id: string, edit: { step: number; device: number }) => boolean = () => false;

  /** `clock`: when a decision is made, on the clock the server's versions are timed by. */
  constructor(private readonly clock: () => number = wallClock) {}

  field(kind: EntityKind, id: string, field: string, value: unknown, was: unknown, step: number, device: number): void {
    this.kinds.set(id, kind);
    let fields = this.fields.get(id);
    if (!fields) this.fields.set(id, (fields = new Map()));
    const history = fields.get(field) ?? [];
    history.push({ step, device, value: structuredClone(value), was: structuredClone(was), at: this.clock() });
    fields.set(field, history);
  }

  /** `before`: the record as the device showed it before (none for one it made). */
  record(kind: EntityKind, record: MergeRecord, before: MergeRecord | undefined, fields: readonly string[], step: number, device: number): void {
    for (const field of fields) this.field(kind, record.id, field, record[field], before?.[field], step, device);
    this.edits += 1;
  }

  /**
   * A "mine" of `device` changed the field to `value`: never to one of the device's own earlier
   * decisions of it that a later one of its own replaced, unless the user let that later one go
   * ("theirs" to a question whose side of mine held it). Judged only for a value that names the
   * step it was made at (a text or a list holding "<step>-d<device>"), which no other decision
   * can hold by chance.
   */
  answered(id: string, field: string, value: unknown, device: number, step: number): void {
    if (!/\d+-d\d+/.test(JSON.stringify(value) ?? '')) return;
    const own = (this.fields.get(id)?.get(field) ?? []).filter((edit) => edit.device === device);
    const last = own.at(-1);
    const older = own.find((edit) => isDeepStrictEqual(edit.value, value));
    if (!last || !older || isDeepStrictEqual(last.value, value)) return;
    const letGo = this.declined.some(
      (d) => d.id === id && d.device === device && d.step >= last.step && isDeepStrictEqual((d.ours as Record<string, unknown>)?.[field], last.value),
    );
    if (letGo) return;
    this.writtenBack.push(
      `${this.kinds.get(id)} ${id} ${field}: device ${device}'s "mine" at step ${step} wrote back ${JSON.stringify(value)} ` +
        `(its own at step ${older.step}) over its later ${JSON.stringify(last.value)} (step ${last.step})`,
    );
  }

  deleted(kind: EntityKind, id: string, step: number, device: number): void {
    this.field(kind, id, 'deleted', true, false, step, device);
    this.edits += 1;
  }

  /** Reads the conflicts a device shows now. */
  seeConflicts(device: number, list: readonly ShownConflict[], step: number): void {
    for (const entry of list) {
      // A deletion question by both copies: a later save met by the same deletion asks again
      // with the same other copy and its own typing in ours, which only that question shows.
      const deletion = entry.fields.some((f) => f.field === DELETE_FIELD);
      const key = `${device}:${entry.id}:${JSON.stringify(entry.fields)}:${JSON.stringify(entry.theirs)}${deletion ? `:${JSON.stringify(entry.ours)}` : ''}`;
      if (this.shownConflicts.has(key)) continue;
      this.shownConflicts.add(key);
      let fields = this.conflicted.get(entry.recordId);
      if (!fields) this.conflicted.set(entry.recordId, (fields = new Map()));
      for (const f of entry.fields) {
        if (f.field !== DELETE_FIELD) fields.set(f.field, step);
        else {
          const asked = this.deletionsAsked.get(entry.recordId) ?? [];
          asked.push({ step, copies: [structuredClone(entry.ours), structuredClone(entry.theirs)] });
          this.deletionsAsked.set(entry.recordId, asked);
        }
      }
    }
  }

  /**
   * Whether a conflict shown since explains that `edit` of `field` ('*' for the record's life) is
   * not there: the user was told, and kept the other version or has not chosen yet. A conflict
   * shown before the edit explains nothing, nor does the one a "mine" settled. A deletion question
   * explains the life, and of the fields only an edit it showed: one of its two copies holds the
   * edit's value (it says nothing of an edit neither copy holds).
   */
  excused(id: string, field: string, edit: { step: number; device?: number; value?: unknown }): boolean {
    if (edit.device !== undefined && this.tookAway(id, { step: edit.step, device: edit.device })) return true;
    if ((this.conflicted.get(id)?.get(field) ?? -1) >= edit.step) return true;
    return (this.deletionsAsked.get(id) ?? []).some(
      (asked) => asked.step >= edit.step && (field === '*' || asked.copies.some((copy) => shows(copy, field, edit.value))),
    );
  }

  sent(device: number, step: number): void {
    const steps = this.requests.get(device) ?? [];
    if (steps.at(-1) !== step) steps.push(step);
    this.requests.set(device, steps);
  }

  /**
   * Whether device `seer` could know `decision` by step `until`: the deciding device sent a
   * request at or after the decision's step (the first that could carry it to the server), and
   * `seer` sent one after that (its reply, a pull's or a push's, the first that could bring it).
   * Requests whose replies were lost count too: the rule errs towards "could have seen".
   */
  couldHaveSeen(seer: number, decision: { step: number; device: number }, until: number): boolean {
    if (seer === decision.device) return true;
    const told = (this.requests.get(decision.device) ?? []).find((s) => s >= decision.step);
    return told !== undefined && (this.requests.get(seer) ?? []).some((s) => s >= told && s <= until);
  }

  /**
   * Whether the record was deleted after `edit` (by hand, or by a "mine" that kept a deletion)
   * by a device that could have seen the edit: then the deletion explains every earlier edit and
   * check-in of the record that a later restore of an older version does not bring back. A
   * deletion made unaware of the edit explains nothing: the merge must have shown the two as a
   * deletion conflict, which excuses the edit on its own.
   */
  deletedKnowing(id: string, edit: { step: number; device: number }): boolean {
    const life = this.fields.get(id)?.get('deleted') ?? [];
    return life.some((d) => d.value === true && d.step > edit.step && this.couldHaveSeen(d.device, edit, d.step));
  }

  /**
   * The decision that explains why a later `restatement` of a field is not there, if it is one:
   * an earlier decision of another device that set the value held now, made where that device
   * showed the very value the restatement sets, and that the restating device could not have
   * seen. Neither knew of the other, and the restatement only set again the value the other
   * device replaced: where it reached the server first, the server already held that value (or
   * got it from the replaced decision's device), so the merge finds no change of its own in it
   * and stores no version of it; the replacing decision, based on a version holding that value,
   * then legitimately replaces it. Ranked by the order the server learned them, the replacing
   * decision is the later one — ranked by steps, it looks lost. Both must be unaware of each
   * other: a restatement made knowing the replacement is a decision that must hold. Nor is it a
   * restatement where it sets back the device's own change of the field that it had not sent
   * yet (a deletion it takes back, say): the field then goes out touched but equal to the
   * device's base, which the server stores or meets as a conflict, never absorbs.
   */
  replacedUnseen(
    field: string,
    history: readonly LoggedEdit[],
    restatement: LoggedEdit,
    now: unknown,
    versions: readonly ServerVersion[],
  ): LoggedEdit | undefined {
    const lastSent = (this.requests.get(restatement.device) ?? []).filter((s) => s < restatement.step).at(-1) ?? -1;
    const firstUnsent = history.find((e) => e.device === restatement.device && e.step > lastSent && e.step < restatement.step);
    if (firstUnsent && isDeepStrictEqual(firstUnsent.was, restatement.value)) return undefined;
    return history.find(
      (earlier) =>
        earlier.step < restatement.step &&
        isDeepStrictEqual(earlier.value, now) &&
        isDeepStrictEqual(earlier.was, restatement.value) &&
        !this.couldHaveSeen(restatement.device, earlier, restatement.step) &&
        storedBefore(versions, field, restatement, earlier),
    );
  }
}

/** The pseudo-field of a habit's check-in: its value is the day. */
const CHECK_IN = 'check-in';

/** Whether `copy` (a record a question showed) holds `value` in `field` ('deleted': its life). */
function shows(copy: unknown, field: string, value: unknown): boolean {
  if (!copy || typeof copy !== 'object') return false;
  const record = copy as MergeRecord;
  if (field === 'deleted') return isTombstone(record) === value;
  if (field === CHECK_IN) return !!((record.records ?? {}) as Record<string, unknown>)[value as string];
  return isDeepStrictEqual(record[field], value);
}

/**
 * Whether the server's own order shows `restatement` stored before `replacing`: a version stored
 * after the restatement was made sets its value (changes the field to it, or names the field as
 * set), and a later one, stored after the replacing decision was made, sets the replacing value.
 * Only then did the replacement reach the server last; otherwise the restatement is a loss.
 */
function storedBefore(versions: readonly ServerVersion[], field: string, restatement: LoggedEdit, replacing: LoggedEdit): boolean {
  const name = field === 'deleted' ? 'deleted_at' : field;
  const sets = (i: number, edit: LoggedEdit) =>
    versions[i].at >= edit.at &&
    shows(versions[i].record, field, edit.value) &&
    (versions[i].touched.includes(name) || (i > 0 && !shows(versions[i - 1].record, field, edit.value)));
  const stored = versions.findIndex((_, i) => sets(i, restatement));
  return stored >= 0 && versions.some((_, j) => j > stored && sets(j, replacing));
}

/**
 * Edits that are gone with nothing to explain it (`lost`), and the restatements that the
 * server's order explains (`restated`, see `EditLog.replacedUnseen`).
 */
export function findLost(
  log: EditLog,
  final: Map<string, { kind: EntityKind; record: MergeRecord }>,
  order: ReadonlyMap<string, readonly ServerVersion[]> = new Map(),
): { lost: string[]; restated: string[] } {
  const lost: string[] = [];
  const restated: string[] = [];
  const said = (id: string, edit: LoggedEdit, what: string, now: unknown) =>
    lost.push(`${log.kinds.get(id)} ${id} ${what}: device ${edit.device} set ${JSON.stringify(edit.value)} at step ${edit.step}, now ${JSON.stringify(now)}`);
  /**
   * The field's last decision must hold unless something explains it. A restatement the other
   * device's unseen replacement explains hands the question to the decision before it, down to
   * the replacing one: whatever came between must hold or be explained on its own.
   */
  const unexplained = (id: string, what: string, history: readonly LoggedEdit[], now: unknown, explained: (edit: LoggedEdit) => boolean) => {
    for (let i = history.length - 1; i >= 0; i--) {
      const decision = history[i];
      if (isDeepStrictEqual(decision.value, now) || explained(decision)) return;
      const replacing = log.replacedUnseen(what, history, decision, now, order.get(id) ?? []);
      if (!replacing) return said(id, decision, what, now);
      restated.push(
        `${log.kinds.get(id)} ${id} ${what}: device ${decision.device} set ${JSON.stringify(decision.value)} at step ${decision.step}, ` +
          `which device ${replacing.device} had replaced by ${JSON.stringify(now)} at step ${replacing.step}, unseen`,
      );
    }
  };
  for (const [id, fields] of log.fields) {
    const record = final.get(id)?.record;
    if (!record) {
      for (const history of fields.values()) {
        const last = history.at(-1)!;
        if (!log.tookAway(id, last)) said(id, last, 'never reached the server', undefined);
      }
      continue;
    }
    const deleted = fields.get('deleted');
    if (deleted) unexplained(id, 'deleted', deleted, isTombstone(record), (edit) => log.excused(id, '*', edit));
    if (isTombstone(record)) continue;
    for (const [field, history] of fields) {
      if (field === 'deleted') continue;
      unexplained(id, field, history, record[field], (edit) => log.excused(id, field, edit) || log.deletedKnowing(id, edit));
    }
  }
  for (const checkIn of log.days) {
    const record = final.get(checkIn.id)?.record;
    if (!record || isTombstone(record) || log.excused(checkIn.id, CHECK_IN, { step: checkIn.step, value: checkIn.day })) continue;
    if (log.deletedKnowing(checkIn.id, checkIn)) continue;
    if (log.removedDays.some((r) => r.id === checkIn.id && r.day === checkIn.day && r.step > checkIn.step)) continue;
    const days = (record.records ?? {}) as Record<string, unknown>;
    if (!days[checkIn.day]) lost.push(`habit ${checkIn.id} check-in ${checkIn.day} by device ${checkIn.device} at step ${checkIn.step} is gone`);
  }
  const rounds = new Set<number>();
  for (const { kind, record } of final.values()) {
    if (kind !== 'focus') continue;
    for (const s of (record.sessions as Array<{ s: number }>) ?? []) rounds.add(s.s);
  }
  for (const round of log.rounds) {
    if (!rounds.has(round.start)) lost.push(`focus round ${round.start} by device ${round.device} at step ${round.step} is gone`);
  }
  lost.push(...log.writtenBack);
  return { lost, restated };
}
