import { act, renderHook } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';
import type { NoteRecord } from '../db/types';
import { testNote } from '../testing/records';
import { useOpenedVersion } from './useOpenedVersion';

const fields = (note: NoteRecord) => ({ title: note.title, content: note.content });
const none = { title: '', content: '' };

/** An editor over `first`, with a store of one note that the test changes (undefined: deleted). */
function editorOver(first: NoteRecord) {
  let stored: NoteRecord | undefined = first;
  const hook = renderHook(({ current }) => useOpenedVersion(current, () => stored, fields, none), {
    initialProps: { current: first as NoteRecord | undefined },
  });
  const storeHolds = (note: NoteRecord | undefined) => {
    stored = note;
    hook.rerender({ current: note });
  };
  return { hook, storeHolds };
}

/** A write the test finishes: a slow database. */
function slowWrite() {
  let finish!: () => void;
  const write = vi.fn(() => new Promise<void>((resolve) => (finish = resolve)));
  return { write, finish: () => finish() };
}

describe('useOpenedVersion', () => {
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
    const { hook, storeHolds } = editorOver(opened);
    act(() => hook.result.current.setDraft((d) => ({ ...d, content: '牛奶和面包' })));
    const theirs = { ...opened, title: '购物清单', updated_at: 200 };
    storeHolds(theirs);
    act(() => hook.result.current.setDraft((d) => ({ ...d, title: '购物清单（周末）' })));
    const write = vi.fn(async () => undefined);
    await act(() => hook.result.current.save(write));
    expect(write).toHaveBeenCalledWith(theirs, { title: '购物清单（周末）', content: '牛奶和面包' });
  });

  it('saves only the fields changed from the version opened, then shows what is stored', async () => {
    const { hook, storeHolds } = editorOver(opened);
    act(() => hook.result.current.setDraft((d) => ({ ...d, content: '牛奶和面包' })));
    storeHolds({ ...opened, title: '购物清单', updated_at: 200 });
    const merged = { ...opened, title: '购物清单', content: '牛奶和面包', updated_at: 300 };
    const write = vi.fn(async () => storeHolds(merged));
    await act(() => hook.result.current.save(write));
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
      saving = hook.result.current.save(asked.write);
    });
    act(() => hook.result.current.setDraft((d) => ({ ...d, title: '早餐' })));
    await act(async () => {
      asked.finish();
      await saving;
    });
    expect(hook.result.current.draft).toEqual({ title: '早餐', content: '牛奶和面包' });
    await act(() => hook.result.current.save(write));
    expect(write).toHaveBeenLastCalledWith(merged, { title: '早餐' });
  });

  it('typing on during a slow save: the next save sends the typing alone, over the copy the first stored', async () => {
    const { hook, storeHolds } = editorOver(opened);
    const first = slowWrite();
    act(() => hook.result.current.setDraft((d) => ({ ...d, content: '牛奶和面包' })));
    let saving!: Promise<void>;
    act(() => {
      saving = hook.result.current.save(first.write);
    });
    act(() => hook.result.current.setDraft((d) => ({ ...d, content: '牛奶和面包和鸡蛋' })));
    const second = vi.fn(async (from: NoteRecord, changes: Partial<NoteRecord>) => storeHolds({ ...from, ...changes, updated_at: 400 }));
    let queued!: Promise<void>;
    act(() => {
      queued = hook.result.current.save(second);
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

  it('keeps the draft of a record gone from the store, and saves it as an edit from the version opened', async () => {
    const { hook, storeHolds } = editorOver(opened);
    act(() => hook.result.current.setDraft((d) => ({ ...d, content: '还没存' })));
    storeHolds(undefined);
    expect(hook.result.current.draft).toEqual({ title: '购物', content: '还没存' });
    expect(hook.result.current.record()).toBe(opened);
    const write = vi.fn(async () => undefined);
    await act(() => hook.result.current.save(write));
    expect(write).toHaveBeenCalledWith(opened, { content: '还没存' });
    // The deletion is asked, holding the text; what was typed stays, so that a later save's
    // question, which takes this one's place, holds all of it.
    expect(hook.result.current.deletionAsked()).toBe(true);
    act(() => hook.result.current.setDraft((d) => ({ ...d, title: '也改了' })));
    await act(() => hook.result.current.save(write));
    expect(write).toHaveBeenLastCalledWith(opened, { title: '也改了', content: '还没存' });
  });

  it('opens another record afresh, and the same one again after the editor was closed', () => {
    const { hook, storeHolds } = editorOver(opened);
    act(() => hook.result.current.setDraft((d) => ({ ...d, content: '没保存' })));
    storeHolds(testNote('m', { title: '日记', content: '晴', updated_at: 100 }));
    expect(hook.result.current.draft).toEqual({ title: '日记', content: '晴' });
    act(() => hook.result.current.setDraft((d) => ({ ...d, content: '取消了' })));
    act(() => hook.result.current.open(testNote('m', { title: '日记', content: '晴', updated_at: 100 })));
    expect(hook.result.current.draft).toEqual({ title: '日记', content: '晴' });
  });
});
