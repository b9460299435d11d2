// "/notes": every note of the user beside an editor of the selected one. Typing is saved
// 400 ms after the last key; pinning and moving to another workspace are saved at once,
// together with whatever was typed. The editor holds the version it opened: with nothing
// unsaved it shows the note as stored, and a save is an edit from that version (only what was
// changed in it). Phones show the list or the editor, never both.
import { memo, useEffect, useMemo, useRef, useState } from 'react';
import { Link } from 'react-router-dom';
import { errorMessage } from '../../core/api/errors';
import type { NoteRecord } from '../../core/db/types';
import { isCalendarTime } from '../../core/domain/calendarRange';
import { entrances } from '../../core/hooks/entrances';
import { useOpenedVersion, type EditorForm } from '../../core/hooks/useOpenedVersion';
import { useNoteStore, type NotePatch } from '../../core/stores/noteStore';
import { PageHeader } from '../../screens/ui/PageHeader';
import { WorkspaceSelect, workspaceIdOf } from '../../account/workspaces/WorkspaceSelect';
import { CardShadow, cardNoShadow } from '../../screens/ui/CardShadow';
import { LeftListNote } from '../../screens/editors/keptRow';
import { limitedField } from '../../screens/ui/lengthLimit';
import { ConfirmDialog } from '../../screens/ui/ConfirmDialog';
import { EmptyState } from '../../screens/ui/EmptyState';
import { Icon } from '../../screens/ui/Icon';
import { sortNotes } from './sortNotes';

export const titleLimit = 100;
export const contentLimit = 10_000;
export const autosaveDelay = 400;

const untitled = '未命名笔记';
const subtitle = '云端同步 · 离线可编辑。';

interface PendingSave {
  timer: ReturnType<typeof setTimeout>;
  noteId: string;
}

/** What the editor edits of a note. */
type NoteFields = Required<Pick<NotePatch, 'title' | 'content' | 'pinned' | 'sub_account_id'>>;

const noteFields = (note: NoteRecord): NoteFields => ({
  title: note.title,
  content: note.content,
  pinned: note.pinned,
  sub_account_id: note.sub_account_id ?? null,
});
const noteForm: EditorForm<NoteRecord, NoteFields> = {
  draftOf: noteFields,
  empty: { title: '', content: '', pinned: false, sub_account_id: null },
};

export function NotesPage() {
  const notes = useNoteStore((s) => s.notes);
  const loaded = useNoteStore((s) => s.loaded);
  const [selectedId, setSelectedId] = useState('');
  const [pane, setPane] = useState<'list' | 'edit'>('list');
  const [creating, setCreating] = useState(false);
  const [deleting, setDeleting] = useState(false);
  const [confirmingDelete, setConfirmingDelete] = useState(false);
  const [error, setError] = useState('');
  const pending = useRef<PendingSave | null>(null);

  const sorted = useMemo(() => sortNotes(notes), [notes]);
  const editor = useOpenedVersion(entrances.note, selectedId, noteForm);
  const { title, content, pinned, sub_account_id: workspace } = editor.draft;
  // A note deleted elsewhere while typed in stays open with what was typed until its draft ends:
  // the autosave meets the deletion as a question, which holds the text, and the selection moves
  // on once that question is answered (with "用我的" the note is back, and stays selected).
  const selected = (deleting && !editor.stored ? undefined : editor.held) ?? null;
  const deletedWhileTyped = !!selected && !editor.stored;

  useEffect(() => {
    useNoteStore.getState().fetchAll().catch(() => undefined);
  }, []);

  // The selection rule: nothing or a vanished note selected means the first of the list, once
  // nothing typed into the vanished one waits to be saved.
  const keepSelection = selectedId !== '' && !!selected;
  useEffect(() => {
    if (!loaded || keepSelection) return;
    const first = sorted[0]?.id ?? '';
    if (first !== selectedId) setSelectedId(first);
  }, [loaded, keepSelection, sorted, selectedId]);

  // Saves what the editor holds into the note it opened, whichever note is selected by the time
  // an earlier save is written.
  const save = () => {
    editor.save().catch(() => undefined);
  };

  const cancelPending = () => {
    if (pending.current) clearTimeout(pending.current.timer);
    pending.current = null;
  };

  /** Writes what was typed into the note it was typed in before the selection moves on. */
  const flushPending = () => {
    const held = pending.current;
    cancelPending();
    if (held) save();
  };

  const scheduleSave = () => {
    if (selectedId === '') return;
    cancelPending();
    const noteId = selectedId;
    const timer = setTimeout(() => {
      pending.current = null;
      save();
    }, autosaveDelay);
    pending.current = { timer, noteId };
  };

  // The fields' limits cut only what is typed, pasted or committed (see limitedField). An input
  // method's open composition holds the user's letters, not yet the text they choose: it is not
  // saved, and the save waits for its end.
  const change = (field: 'title' | 'content') => (text: string, _at: unknown, composing: boolean) => {
    editor.setDraft((draft) => ({ ...draft, [field]: text }));
    if (composing) cancelPending();
    else scheduleSave();
  };

  const saveAtOnce = (patch: Partial<NoteFields>) => {
    if (!selected) return;
    cancelPending();
    editor.setDraft((draft) => ({ ...draft, ...patch }));
    save();
  };

  const pick = (id: string) => {
    if (id !== selectedId) flushPending();
    setSelectedId(id);
    setPane('edit');
  };

  // One function for every entry across renders, so typing re-renders none of the entries.
  const pickLatest = useRef(pick);
  pickLatest.current = pick;
  const pickRef = useRef((id: string) => pickLatest.current(id));

  const createNote = async () => {
    if (creating) return;
    flushPending();
    setCreating(true);
    setError('');
    try {
      // Found by id rather than place: once synced, the store may hold it elsewhere.
      const before = new Set(useNoteStore.getState().notes.map((n) => n.id));
      await useNoteStore.getState().create({ title: untitled, content: '' });
      const created = useNoteStore.getState().notes.find((n) => !before.has(n.id));
      // What was typed into the open note while the new one was written is that note's: saved
      // into it before the selection moves on, which hands the editor to the new note.
      cancelPending();
      await editor.saveToEnd();
      if (created) setSelectedId(created.id);
      setPane('edit');
    } catch (e) {
      setError(errorMessage(e));
    } finally {
      setCreating(false);
    }
  };

  const confirmDelete = async () => {
    if (selectedId === '' || deleting) return;
    const target = selectedId;
    // The note is going away: whatever was typed into it goes with it.
    if (pending.current?.noteId === target) cancelPending();
    setDeleting(true);
    setError('');
    try {
      await useNoteStore.getState().remove(target);
      setConfirmingDelete(false);
      setSelectedId('');
      setPane('list');
    } catch (e) {
      setError(errorMessage(e));
    } finally {
      setDeleting(false);
    }
  };

  const newButton = (label: string, className: string) => (
    <button type="button" className={`btn btn-primary ${className}`} disabled={creating} onClick={() => void createNote()}>
      <Icon name="plus" size={16} /> {label}
    </button>
  );

  return (
    <div className="flex min-h-dvh flex-col bg-canvas" data-screen="notes">
      <PageHeader
        title={
          <>
            <Icon name="note" className="text-brand-600" />
            笔记
          </>
        }
        subtitle={subtitle}
        actions={newButton('新建', 'min-h-9 px-3')}
      />
      <div className="mx-auto flex w-full max-w-6xl flex-1 flex-col px-3 py-4 sm:px-4 lg:py-8">
        <div className="mb-6 hidden items-end justify-between gap-4 lg:flex">
          <div>
            <h1 className="flex items-center gap-2 text-xl font-semibold text-slate-800">
              <Icon name="note" className="text-brand-600" />
              笔记
            </h1>
            <p className="mt-1 text-sm text-slate-500">{subtitle}</p>
          </div>
          <div className="flex items-center gap-2">
            <Link to="/" className="btn btn-secondary min-h-9 px-3">
              <Icon name="arrowLeft" size={16} /> 返回日历
            </Link>
            {newButton('新建笔记', 'min-h-9 px-3')}
          </div>
        </div>

        {error !== '' ? (
          <div className="mb-3 rounded-xl border border-red-200 bg-red-50 px-3 py-2 text-sm text-red-600" role="alert">
            {error}
          </div>
        ) : null}

        {/* The card takes the rest of the window; a long list scrolls inside it. Side by side, the
            list rounds its own corners instead of the card clipping its two scrolling areas: a
            rounded clip over them makes every frame of this screen dear to composite where the
            engine composites in software (WebKitGTK without a GPU), typing included. Its shadow is
            drawn by an element of its own (CardShadow): as the card's own, WebKitGTK painted its
            blur again with every key typed into the note. */}
        <div className="relative flex flex-1 flex-col">
          <div
            className="card flex flex-1 flex-col overflow-hidden md:grid md:grid-cols-[17rem_minmax(0,1fr)] md:overflow-visible"
            style={cardNoShadow}
          >
            <div
              className={`${pane === 'list' ? 'block' : 'hidden'} md:block md:max-h-[calc(100dvh-10rem)] md:overflow-y-auto md:rounded-l-[15px]`}
              data-notes-list=""
            >
              {sorted.length > 0 ? (
                <ul className="divide-y divide-slate-100">
                  {sorted.map((note) => (
                    <NoteEntry key={note.id} note={note} active={note.id === selectedId} onPick={pickRef.current} />
                  ))}
                </ul>
              ) : loaded ? (
                <EmptyState
                  icon="note"
                  title="还没有笔记"
                  hint="记下想法、待办或灵感，多端自动同步。"
                  action={newButton('新建笔记', 'px-4 py-2')}
                />
              ) : (
                <p className="px-4 py-8 text-center text-sm text-slate-400">加载中…</p>
              )}
            </div>

            <div
              className={`${pane === 'edit' ? 'flex' : 'hidden'} min-h-[60dvh] min-w-0 flex-1 flex-col gap-3 border-slate-200/70 p-3 md:flex md:border-l md:min-h-[28rem] md:p-4`}
              data-note-editor=""
            >
              {selected ? (
                <>
                  <div className="flex items-center gap-2">
                    <button type="button" className="btn-icon shrink-0 md:hidden" aria-label="返回列表" onClick={() => setPane('list')}>
                      <Icon name="arrowLeft" />
                    </button>
                    <input
                      className="min-w-0 flex-1 border-0 bg-transparent text-lg font-semibold text-slate-800 outline-none placeholder:text-slate-400"
                      placeholder="笔记标题"
                      aria-label="笔记标题"
                      {...limitedField(title, titleLimit, change('title'), editor.began?.title)}
                    />
                    <button
                      type="button"
                      className={`btn shrink-0 px-2.5 py-1.5 text-sm ${pinned ? 'bg-amber-100 text-amber-700' : 'btn-secondary'}`}
                      title={pinned ? '取消置顶' : '置顶'}
                      onClick={() => saveAtOnce({ pinned: !pinned })}
                    >
                      <Icon name="pin" size={16} /> {pinned ? '已置顶' : '置顶'}
                    </button>
                    <button
                      type="button"
                      className="btn btn-secondary shrink-0 px-2.5 py-1.5 text-sm text-red-600"
                      title="删除笔记"
                      onClick={() => setConfirmingDelete(true)}
                    >
                      <Icon name="close" size={16} /> 删除
                    </button>
                  </div>
                  {deletedWhileTyped ? <LeftListNote left="deleted" /> : null}
                  <WorkspaceSelect
                    value={workspace ?? ''}
                    onChange={(value) => saveAtOnce({ sub_account_id: workspaceIdOf(value) })}
                  />
                  <textarea
                    className="input min-h-40 w-full flex-1 resize-none leading-6"
                    placeholder="开始记录…"
                    aria-label="笔记内容"
                    {...limitedField(content, contentLimit, change('content'), editor.began?.content)}
                  />
                  {/* A stamp beyond the calendar's years (another writer's) names no time worth showing. */}
                  {isCalendarTime(selected.updated_at) && selected.updated_at !== 0 ? (
                    <p className="text-right text-xs text-slate-400" data-note-updated="">
                      {new Date(selected.updated_at).toLocaleString('zh-CN')}
                    </p>
                  ) : null}
                </>
              ) : (
                <div className="hidden flex-1 flex-col items-center justify-center gap-3 text-slate-300 md:flex">
                  <Icon name="note" size={48} />
                  <p className="text-sm text-slate-400">新建一条笔记开始记录吧</p>
                </div>
              )}
            </div>
          </div>
          <CardShadow />
        </div>
      </div>

      <ConfirmDialog
        open={confirmingDelete}
        title="删除笔记"
        message={`确定删除「${selected?.title || untitled}」？`}
        confirmText="删除"
        danger
        onConfirm={() => void confirmDelete()}
        onCancel={() => setConfirmingDelete(false)}
      />
    </div>
  );
}

// A line of the list shows one line of the text: the rest of up to 10,000 characters would
// only be laid out to be cut off.
const previewLength = 200;

const NoteEntry = memo(function NoteEntry({ note, active, onPick }: { note: NoteRecord; active: boolean; onPick: (id: string) => void }) {
  return (
    // Entries out of sight are neither laid out nor painted, nor moved about by a re-sort's layout.
    <li className="[contain-intrinsic-size:auto_4rem] [content-visibility:auto]">
      <button
        type="button"
        className={`block w-full px-4 py-3 text-left ${active ? 'bg-brand-50' : 'hover:bg-slate-50'}`}
        aria-current={active ? 'true' : undefined}
        data-note-entry={note.id}
        onClick={() => onPick(note.id)}
      >
        <span className="flex min-w-0 items-center gap-1.5 text-sm font-medium text-slate-800">
          {note.pinned ? (
            <span className="shrink-0 text-amber-500" data-note-pinned="">
              <Icon name="pin" size={14} />
            </span>
          ) : null}
          <span className="truncate">{note.title || untitled}</span>
        </span>
        <span className="mt-0.5 block truncate text-xs text-slate-500">{note.content.slice(0, previewLength) || '暂无内容'}</span>
      </button>
    </li>
  );
});
