// What an editor holds of one record while it is open, apart from any screen: the version it
// opened, the copy stored now, and the fields the user touched. The editor shows the stored copy
// with the touched fields over it, so a field the user left alone follows every change stored
// (a pull, a merge, an answer). A save hands on only the touched fields changed from the version
// opened, as an edit from that version (the stores' `editFrom`), which the sync engine merges onto
// the copy stored by then: a field both sides changed is asked, and nothing else of the user's
// goes over another device's change. Saves run one at a time; each write answers with the copy it
// stored (none: the record is deleted and the deletion asked), the draft is rebased on that copy,
// and only what was typed meanwhile stays touched.
//
// The draft, not its editor, says when it ends: once what was typed is saved, or handed to the
// question of a deletion and that question answered. Typing done while a save was written stays
// until a later save hands it on, whatever the first one met. An editor closes on `saveToEnd`,
// which saves that typing too before it lets the editor go.
//
// React screens hold one through `useOpenedVersion`, over an editor entrance (editorEntrance.ts);
// the sync fuzz drives it as they do.
import type { EditOutcome } from '../db/repository';
import { changedSince, plainValuesEqual } from '../sync/merge';

type Stamped = { id: string; updated_at?: unknown };

/** A save's write (a store's `editFrom`): the changes from the version opened, answered by the outcome. */
export type DraftWrite<T, D> = (opened: T, changes: Partial<D>) => Promise<EditOutcome<T>>;

/** The fields of `draft` that differ from `opened`'s, with their values in `draft`. */
export function changedFrom<D extends object>(opened: D, draft: Partial<D>): Partial<D> {
  const fields = changedSince(opened, draft, Object.keys(draft)) as Array<keyof D>;
  return Object.fromEntries(fields.map((field) => [field, draft[field]])) as Partial<D>;
}

export class OpenedDraft<T extends Stamped, D extends object> {
  /** The record as it stood when the editor opened it: the same for as long as the editor stays. */
  private readonly beganVersion: T;
  private openedVersion: T;
  /** The copy last seen stored; kept as it was once the record is gone from the store. */
  private storedCopy: T;
  /** The values the user gave the fields they touched. */
  private touched: Partial<D> = {};
  private saving: Promise<unknown> | null = null;
  private gone = false;
  /** What the last save handed to the deletion's question, while the record is gone. */
  private asked: Partial<D> | null = null;
  private shown: { over: T; touched: Partial<D>; draft: D } | null = null;
  private readonly listeners = new Set<() => void>();
  /** Counts the changes listeners were told of: a screen draws again when it moves. */
  revision = 0;

  /** `record` is the version opened; `draftOf` gives the editor's fields of a version. */
  constructor(
    record: T,
    private readonly draftOf: (record: T) => D,
  ) {
    this.beganVersion = record;
    this.openedVersion = record;
    this.storedCopy = record;
  }

  get id(): string {
    return this.openedVersion.id;
  }

  /**
   * The record as it stood when the editor opened it, whatever was saved since: a field's room
   * is measured on it, so a save between deleting and typing back takes none of it away.
   */
  began(): T {
    return this.beganVersion;
  }

  /** The version the touched fields are an edit from. */
  opened(): T {
    return this.openedVersion;
  }

  /** The record as last seen stored (the version opened, or a later copy). */
  record(): T {
    return this.storedCopy;
  }

  /** The fields as the editor shows them: the stored copy with the touched fields over it. */
  get draft(): D {
    const at = this.shown;
    if (at && at.over === this.storedCopy && at.touched === this.touched) return at.draft;
    const draft = { ...this.draftOf(this.storedCopy), ...this.touched };
    this.shown = { over: this.storedCopy, touched: this.touched, draft };
    return draft;
  }

  /**
   * Takes the store's copy now (undefined: gone from the store, the draft stays as it is). With
   * nothing touched and no save under way, the editor opens that copy; else its untouched fields
   * follow it while the touched ones stay an edit from the version opened. Tells no listener:
   * the one who hands the copy over reads the draft after (a screen, in the render that has it).
   */
  see(current: T | undefined): void {
    if (!current || current === this.storedCopy || current.id !== this.id) return;
    this.storedCopy = current;
    // Back after its deletion was asked ("mine", or another device's restore): what the copy now
    // holds of the typing is handed on, and the rest is an edit of that copy.
    if (this.gone && !this.saving) this.rebase(current);
    this.gone = false;
    this.asked = null;
    if (!this.saving && Object.keys(this.touched).length === 0) this.openedVersion = current;
  }

  /**
   * The user's change of the fields: each field given a value other than the one shown is touched.
   * The edit is from the copy shown where that asks nothing the version opened would not: where
   * the fields touched before hold the same values in both.
   */
  type(next: D | ((draft: D) => D)): void {
    const shown = this.draft;
    const fields = typeof next === 'function' ? next(shown) : next;
    const touched = { ...this.touched };
    let any = false;
    for (const key of Object.keys(fields) as Array<keyof D>) {
      if (plainValuesEqual(fields[key], shown[key])) continue;
      touched[key] = fields[key];
      any = true;
    }
    if (!any) return;
    if (!this.saving && this.openedVersion !== this.storedCopy) {
      const opened = this.draftOf(this.openedVersion);
      const stored = this.draftOf(this.storedCopy);
      const before = Object.keys(this.touched) as Array<keyof D>;
      if (before.every((key) => plainValuesEqual(opened[key], stored[key]))) this.openedVersion = this.storedCopy;
    }
    this.touched = touched;
    this.changed();
  }

  /** The touched fields whose values differ from the version opened: what a save hands on. */
  changes(): Partial<D> {
    return changedFrom(this.draftOf(this.openedVersion), this.touched);
  }

  /** Whether the draft holds changes not saved yet. */
  dirty(): boolean {
    return Object.keys(this.changes()).length > 0;
  }

  /**
   * Saves the changes through `write` (a store's `editFrom`), after any save under way; nothing
   * when there are none. Rejects with the write's error: the draft stays as typed.
   */
  async save(write: DraftWrite<T, D>): Promise<void> {
    while (this.saving) await this.saving.catch(() => undefined);
    const sent = this.changes();
    if (Object.keys(sent).length === 0) return;
    const run = write(this.openedVersion, sent);
    this.saving = run;
    let stored: T | undefined;
    try {
      ({ stored } = await run);
    } finally {
      this.saving = null;
    }
    this.gone = !stored;
    this.asked = stored ? null : sent;
    // Handed on: merged, or asked about (the question holds the value then). What was typed
    // over it meanwhile stays touched. Else the deletion was asked: everything typed stays, so a
    // later save's question (which takes the place of this one) holds all of it.
    if (stored) this.rebase(stored, sent);
    this.changed();
  }

  /**
   * Saves, and saves again what was typed during that save, until all that was typed is handed
   * on: saved, or held by the question of the record's deletion (whose answer then ends the
   * draft, see `ended`). Resolves then: the editor may close. Rejects with a write's error: the
   * editor stays, with the draft as typed.
   */
  async saveToEnd(write: DraftWrite<T, D>): Promise<void> {
    do await this.save(write);
    while (!this.ended(false) && this.dirty());
  }

  /**
   * Whether the draft is over: all that was typed is saved, or handed to the deletion's question
   * and that question answered (`asking`: a question about the record is still open). Until then
   * the editor stays on the record, also once it is gone from the store.
   */
  ended(asking: boolean): boolean {
    if (this.saving) return false;
    if (!this.gone) return !this.dirty();
    return !asking && this.asked !== null && plainValuesEqual(this.changes(), this.asked);
  }

  /** Takes `stored` as the version opened; a field touched to what it holds (or to what `sent` handed on) is no longer touched. */
  private rebase(stored: T, sent?: Partial<D>): void {
    const holds = this.draftOf(stored);
    const touched = { ...this.touched };
    for (const key of Object.keys(touched) as Array<keyof D>) {
      const handedOn = sent ? key in sent && plainValuesEqual(touched[key], sent[key]) : plainValuesEqual(touched[key], holds[key]);
      if (handedOn) delete touched[key];
    }
    this.touched = touched;
    this.storedCopy = stored;
    this.openedVersion = stored;
  }

  /**
   * The user's answer to a question the editor asked itself about `fields`, changed both here and
   * in the stored copy since the version opened: mine keeps the typed values as an edit of the
   * stored copy's, theirs lets the fields show the stored copy again.
   */
  answer(fields: ReadonlyArray<keyof D & keyof T>, keepMine: boolean): void {
    if (keepMine) {
      const opened = { ...this.openedVersion };
      for (const key of fields) opened[key] = this.storedCopy[key];
      this.openedVersion = opened;
    } else {
      const touched = { ...this.touched };
      for (const key of fields) delete touched[key];
      this.touched = touched;
    }
    this.changed();
  }

  /** Calls `listener` after every change of what the editor shows; returns the unsubscribe. */
  subscribe(listener: () => void): () => void {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  }

  private changed(): void {
    this.revision += 1;
    for (const listener of this.listeners) listener();
  }
}
