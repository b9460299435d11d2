import { act, renderHook } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import type { NoteRecord } from '../db/types';
import { clearConflicts, useConflictStore } from '../stores/conflictStore';
import { testNote } from '../testing/records';
import type { EditorEntrance } from './editorEntrance';
import { useOpenedVersion } from './useOpenedVersion';

const form = { draftOf: (note: NoteRecord) => ({ title: note.title, content: note.content }), empty: { title: '', content: '' } };
type Write = (opened: NoteRecord, changes: Partial<NoteRecord>) => Promise<void>;

/**
 * An editor over `first` (any other id: `open`), through an entrance over a store of notes that
 * the test changes (undefined: deleted); `save` saves through the write given, which the entrance
 * answers with the store's copy once it is written.
 */
function editorOver(first: NoteRecord) {
  const stored = new Map<string, NoteRecord>([[first.id, first]]);
  const listeners = new Set<() => void>();
  let write: Write = async () => undefined;
  const entrance: EditorEntrance<NoteRecord> = {
    kind: 'note',
    read: (id) => stored.get(id),
    subscribe: (listener) => {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
    // Answers with the copy its store holds once written, as a store's write does.
    editFrom: async (opened, changes) => {
      await write(opened, changes);
      return { stored: stored.get(opened.id), question: null };
    },
  };
  const hook = renderHook(({ id }) => useOpenedVersion(entrance, id, form), {
    initialProps: { id: first.id as string | null },
  });
  const storeHolds = (note: NoteRecord | undefined, id = first.id) => {
    if (note) stored.set(note.id, note);
    else stored.delete(id);
    act(() => listeners.forEach((listener) => listener()));
  };
  const save = (through: Write) => {
    write = through;
    return hook.result.current.save();
  };
  const saveToEnd = (through: Write) => {
    write = through;
    return hook.result.current.saveToEnd();
  };
  const open = (id: string | null) => hook.rerender({ id });
  return { hook, storeHolds, save, saveToEnd, open };
}

/** A write the test finishes: a slow database. */
function slowWrite() {
  let finish!: () => void;
  const write = vi.fn(() => new Promise<void>((resolve) => (finish = resolve)));
  return { write, finish: () => finish() };
}

describe('useOpenedVersion', () => {
  afterEach(() => clearConflicts());
  const opened = testNote('n', { title: '购物', content: '牛奶', updated_at: 100 });

  it('follows the stored copy in every field the user left alone, and keeps what is typed', () => {
    const { hook, storeHolds } = editorOver(opened);
    storeHolds({ ...opened, content: '豆浆', updated_at: 200 });
    expect(hook.result.current.draft).toEqual({ title: '购物', content: '豆浆' });

    act(() => hook.result.current.setDraft((d) => ({ ...d, title: '早餐' })));
    storeHolds({ ...opened, title: '午餐', content: '咖啡', updated_at: 300 });
    expect(hook.result.current.draft).toEqual({ title: '早餐', content: '咖啡' });
    // The typed title stays an edit from the version it was typed over: a change of it stored
    // since is asked when saved, not written over.
    expect(hook.result.current.opened()?.updated_at).toBe(200);
  });

  it('a field typed after the stored copy changed it is an edit from what was shown: nothing to ask', async () => {
    const { hook, storeHolds, save } = editorOver(opened);
    act(() => hook.result.current.setDraft((d) => ({ ...d, content: '牛奶和面包' })));
    const theirs = { ...opened, title: '购物清单', updated_at: 200 };
    storeHolds(theirs);
    act(() => hook.result.current.setDraft((d) => ({ ...d, title: '购物清单（周末）' })));
    const write = vi.fn(async () => undefined);
    await act(() => save(write));
    expect(write).toHaveBeenCalledWith(theirs, { title: '购物清单（周末）', content: '牛奶和面包' });
  });

  it('saves only the fields changed from the version opened, then shows what is stored', async () => {
    const { hook, storeHolds, save } = editorOver(opened);
    act(() => hook.result.current.setDraft((d) => ({ ...d, content: '牛奶和面包' })));
    storeHolds({ ...opened, title: '购物清单', updated_at: 200 });
    const merged = { ...opened, title: '购物清单', content: '牛奶和面包', updated_at: 300 };
    const write = vi.fn(async () => storeHolds(merged));
    await act(() => save(write));
    expect(write).toHaveBeenCalledWith(opened, { content: '牛奶和面包' });
    expect(hook.result.current.draft).toEqual({ title: '购物清单', content: '牛奶和面包' });
    expect(hook.result.current.opened()).toBe(merged);
    expect(hook.result.current.dirty()).toBe(false);

    // A field asked about keeps the stored value: once the save is written the editor shows it,
    // while what was typed meanwhile stays, and the next save hands on that alone.
    const asked = slowWrite();
    act(() => hook.result.current.setDraft((d) => ({ ...d, content: '牛奶和鸡蛋' })));
    let saving!: Promise<void>;
    act(() => {
      saving = save(asked.write);
    });
    act(() => hook.result.current.setDraft((d) => ({ ...d, title: '早餐' })));
    await act(async () => {
      asked.finish();
      await saving;
    });
    expect(hook.result.current.draft).toEqual({ title: '早餐', content: '牛奶和面包' });
    await act(() => save(write));
    expect(write).toHaveBeenLastCalledWith(merged, { title: '早餐' });
  });

  it('typing on during a slow save: the next save sends the typing alone, over the copy the first stored', async () => {
    const { hook, storeHolds, save } = editorOver(opened);
    const first = slowWrite();
    act(() => hook.result.current.setDraft((d) => ({ ...d, content: '牛奶和面包' })));
    let saving!: Promise<void>;
    act(() => {
      saving = save(first.write);
    });
    act(() => hook.result.current.setDraft((d) => ({ ...d, content: '牛奶和面包和鸡蛋' })));
    const second = vi.fn(async (from: NoteRecord, changes: Partial<NoteRecord>) => storeHolds({ ...from, ...changes, updated_at: 400 }));
    let queued!: Promise<void>;
    act(() => {
      queued = save(second);
    });
    // The first save merged another device's title into the copy it stored.
    const merged = { ...opened, title: '他的标题', content: '牛奶和面包', updated_at: 300 };
    await act(async () => {
      storeHolds(merged);
      first.finish();
      await Promise.all([saving, queued]);
    });
    expect(second).toHaveBeenCalledWith(merged, { content: '牛奶和面包和鸡蛋' });
    expect(hook.result.current.draft).toEqual({ title: '他的标题', content: '牛奶和面包和鸡蛋' });
  });

  it('keeps the draft of a record gone from the store until saved and the question answered, typing during the save included', async () => {
    const { hook, storeHolds, save } = editorOver(opened);
    act(() => hook.result.current.setDraft((d) => ({ ...d, content: '还没存' })));
    storeHolds(undefined);
    expect(hook.result.current.draft).toEqual({ title: '购物', content: '还没存' });
    expect(hook.result.current.held).toBe(opened);
    expect(hook.result.current.stored).toBe(false);

    // The write meets the deletion (a question holds what it sent) while the user types on.
    const asked = slowWrite();
    let saving!: Promise<void>;
    act(() => {
      saving = save(asked.write);
    });
    act(() => hook.result.current.setDraft((d) => ({ ...d, title: '也改了' })));
    await act(async () => {
      useConflictStore.setState({ list: [deletionAsked(opened)] });
      asked.finish();
      await saving;
    });
    expect(asked.write).toHaveBeenCalledWith(opened, { content: '还没存' });
    // What was typed during the write is no one's yet: the editor stays on the note.
    expect(hook.result.current.held).toBe(opened);
    const write = vi.fn(async () => undefined);
    await act(() => save(write));
    expect(write).toHaveBeenLastCalledWith(opened, { title: '也改了', content: '还没存' });
    // All of it is in the question now, which is still open: the editor stays until it is answered.
    expect(hook.result.current.held).toBe(opened);
    act(() => clearConflicts());
    expect(hook.result.current.held).toBeUndefined();
  });

  it('"mine" brings the record back with what was typed: nothing left to save', async () => {
    const { hook, storeHolds, save } = editorOver(opened);
    act(() => hook.result.current.setDraft((d) => ({ ...d, content: '还没存' })));
    storeHolds(undefined);
    act(() => useConflictStore.setState({ list: [deletionAsked(opened)] }));
    await act(() => save(async () => undefined));
    act(() => clearConflicts());
    storeHolds({ ...opened, content: '还没存', updated_at: 500 });
    expect(hook.result.current.dirty()).toBe(false);
    expect(hook.result.current.opened()?.updated_at).toBe(500);
    expect(hook.result.current.draft).toEqual({ title: '购物', content: '还没存' });
  });

  it.each([
    ['stored', true],
    ['deleted elsewhere: its question holds all of it', false],
  ])('the save an editor closes on ends only once the typing done during it is handed on too: %s', async (_case, kept) => {
    const { hook, storeHolds, saveToEnd } = editorOver(opened);
    act(() => hook.result.current.setDraft((d) => ({ ...d, content: '牛奶和面包' })));
    if (!kept) storeHolds(undefined);
    const writes: Array<Partial<NoteRecord>> = [];
    let finishFirst!: () => void;
    const write = vi.fn(async (from: NoteRecord, changes: Partial<NoteRecord>) => {
      writes.push(changes);
      if (writes.length === 1) await new Promise<void>((resolve) => (finishFirst = resolve));
      if (kept) storeHolds({ ...from, ...changes, updated_at: from.updated_at + 100 });
    });
    let ended = false;
    let closing!: Promise<void>;
    act(() => {
      closing = saveToEnd(write).then(() => void (ended = true));
    });
    act(() => hook.result.current.setDraft((d) => ({ ...d, title: '早餐' })));
    await act(async () => {
      finishFirst();
      await closing;
    });
    expect(ended).toBe(true);
    expect(writes).toEqual([{ content: '牛奶和面包' }, kept ? { title: '早餐' } : { title: '早餐', content: '牛奶和面包' }]);
    expect(hook.result.current.dirty()).toBe(!kept);
  });

  it('opens another record afresh, and the same one again after the editor was closed', () => {
    const { hook, storeHolds, open } = editorOver(opened);
    act(() => hook.result.current.setDraft((d) => ({ ...d, content: '没保存' })));
    storeHolds(testNote('m', { title: '日记', content: '晴', updated_at: 100 }));
    open('m');
    expect(hook.result.current.draft).toEqual({ title: '日记', content: '晴' });
    act(() => hook.result.current.setDraft((d) => ({ ...d, content: '取消了' })));
    open(null);
    open('m');
    expect(hook.result.current.draft).toEqual({ title: '日记', content: '晴' });
  });
});

/** The question of a save that met the record's deletion (what the sync store files then). */
function deletionAsked(note: NoteRecord) {
  return { id: `note:${note.id}`, entity: 'note' as const, recordId: note.id, summary: note.title, ours: note, theirs: note, merged: note, base: null, fields: [] };
}
