/**
 * The sync fuzz's editors left open, driven as the screens drive them: each is an `OpenedDraft`
 * (the code under every screen's `useOpenedVersion`) over every synced field of its record,
 * through the kind's editor entrance over the device's own store. The fuzz hands it the store's
 * copy before each use, as a screen's render does, types into it, and saves it through the
 * entrance. Now and then the save is typed on while its write is
 * on its way (a pull running beside it, a second save queued behind the first), or another device
 * moves, changes or deletes the record under the open editor first.
 *
 *   const editors = fuzzEditors(rig);
 *   await editors.step(player);   // opens an editor, or types into one and saves it
 */
import { isDeepStrictEqual } from 'node:util';
import type { EditorEntrance } from '../../core/hooks/editorEntrance';
import { OpenedDraft } from '../../core/hooks/openedDraft';
import { ENTITY_KINDS, type EntityKind } from '../../core/db/types';
import { SYNC_FIELDS, type MergeRecord } from '../../core/sync/merge';

export type EditedKind = Exclude<EntityKind, 'focus'>;
type Fields = Record<string, unknown>;

export interface OpenEditor {
  kind: EditedKind;
  draft: OpenedDraft<MergeRecord, Fields>;
  /** What the user typed and no save has handed on yet: the oracle's record of the user's decisions. */
  typed: Fields;
}

/** What the fuzz lends its editors: its seeded choices, its devices' stores, its log and its syncs. */
export interface EditorRig<P extends { index: number; offline: boolean; editors: OpenEditor[] }> {
  pick<T>(list: readonly T[]): T;
  chance(p: number): boolean;
  tag(p: P): string;
  note(text: string): void;
  players(): readonly P[];
  shownList(p: P, kind: EditedKind): MergeRecord[];
  shown(p: P, kind: EditedKind, id: string): MergeRecord | undefined;
  patchFor(kind: EditedKind, tag: string): Fields;
  /** The device's entrance of the kind: how its screens read and save the records. */
  entrance(p: P, kind: EditedKind): EditorEntrance<MergeRecord>;
  /** Logs the user's decision of `fields` in `record`, made over `before`, for the oracle. */
  record(p: P, kind: EditedKind, record: MergeRecord, before: MergeRecord, fields: string[]): void;
  /** Counts a schedule played. */
  played(what: 'editors saved from an older version' | 'saves typed on while written' | 'records changed under an open editor'): void;
  /** Another device's edit of the record (a move, for a task, now and then), or its deletion. */
  changeElsewhere(q: P, kind: EditedKind, held: MergeRecord): Promise<void>;
  /** A sync that goes through. */
  sync(p: P): Promise<void>;
}

/** The editor's fields of a version: every field the kind syncs. */
const fieldsOf = (kind: EditedKind) => (record: MergeRecord): Fields =>
  Object.fromEntries(SYNC_FIELDS[kind].map((field) => [field, record[field]]));

export function fuzzEditors<P extends { index: number; offline: boolean; editors: OpenEditor[] }>(rig: EditorRig<P>) {
  const kinds = ENTITY_KINDS.filter((k): k is EditedKind => k !== 'focus');

  function open(p: P): void {
    const kind = rig.pick(kinds);
    const live = rig.shownList(p, kind);
    if (live.length === 0) return;
    const record = rig.pick(live);
    p.editors.push({ kind, draft: new OpenedDraft(record, fieldsOf(kind)), typed: {} });
    rig.note(`d${p.index} opens an editor on ${kind} ${record.id}`);
  }

  /** Types a patch into the editor, as shown now. */
  function type(p: P, editor: OpenEditor): void {
    editor.draft.see(rig.entrance(p, editor.kind).read(editor.draft.id));
    const patch = rig.patchFor(editor.kind, rig.tag(p));
    editor.draft.type((fields) => ({ ...fields, ...patch }));
    Object.assign(editor.typed, patch);
  }

  /**
   * Saves the editor as its screen does. Each write logs the fields the user typed as their
   * decisions; a field the editor sends that the user never typed is logged as nobody's, so the
   * oracle finds the change it writes over lost.
   */
  function save(p: P, editor: OpenEditor): Promise<void> {
    const { kind, draft, typed } = editor;
    return draft.save(async (from, changes) => {
      const fields = Object.keys(changes).filter(
        (f) => f in typed && isDeepStrictEqual(changes[f], typed[f]) && !isDeepStrictEqual(changes[f], from[f]),
      );
      if (rig.shown(p, kind, from.id)?.updated_at !== from.updated_at) rig.played('editors saved from an older version');
      rig.note(`d${p.index} saves an editor on ${kind} ${from.id} opened at ${String(from.updated_at)}: ${JSON.stringify(changes)}`);
      const written = await rig.entrance(p, kind).editFrom(from, changes);
      // A field typed over while this save was written is no decision of it: the next save hands
      // on the value typed over it (nothing, where that is the version opened's again).
      const decided = fields.filter((f) => isDeepStrictEqual(typed[f], changes[f]));
      if (decided.length > 0) rig.record(p, kind, { ...from, ...changes }, from, decided);
      // Met by a deletion, the typing stays in the editor and goes with its next save.
      if (written.stored) for (const f of Object.keys(changes)) if (isDeepStrictEqual(typed[f], changes[f])) delete typed[f];
      return written;
    });
  }

  /** Opens an editor (left open for a later step, now and then), or types into one and saves it. */
  async function step(p: P): Promise<void> {
    if (p.editors.length === 0 || rig.chance(0.25)) {
      open(p);
      if (p.editors.length === 0 || rig.chance(0.7)) return;
    }
    const index = rig.pick(p.editors.map((_, i) => i));
    const editor = p.editors[index];
    const { kind, draft } = editor;
    type(p, editor);
    let changedUnder = false;
    if (rig.chance(0.4)) {
      // Another device moves, changes or deletes the record while this editor holds typing.
      const q = rig.players().find((other) => other !== p && !other.offline && rig.shown(other, kind, draft.id));
      const held = q && rig.shown(q, kind, draft.id);
      if (q && held && !p.offline) {
        rig.note(`d${q.index} changes ${kind} ${draft.id} under d${p.index}'s open editor`);
        rig.played('records changed under an open editor');
        await rig.changeElsewhere(q, kind, held);
        await rig.sync(q);
        await rig.sync(p);
        changedUnder = true;
      }
    }
    // Above all after another device's change: the save's merge brings it into the copy stored.
    if (rig.chance(changedUnder ? 0.7 : 0.3)) {
      // Typed on while the save is written (a pull filed beside it); the next save queues behind it.
      rig.note(`d${p.index} types on during a save of ${kind} ${draft.id}`);
      rig.played('saves typed on while written');
      const first = save(p, editor);
      const pulled = p.offline ? Promise.resolve() : rig.sync(p);
      type(p, editor);
      const second = save(p, editor);
      await Promise.all([first, pulled, second]);
    } else await save(p, editor);
    // The editor goes on from what is stored now, or closes.
    if (!rig.shown(p, kind, draft.id) || rig.chance(0.5)) p.editors.splice(index, 1);
  }

  return { step };
}
