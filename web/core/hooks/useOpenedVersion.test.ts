import { act, renderHook } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';
import type { NoteRecord } from '../db/types';
import { testNote } from '../testing/records';
import { useOpenedVersion } from './useOpenedVersion';

const fields = (note: NoteRecord) => ({ title: note.title, content: note.content });
const none = { title: '', content: '' };

/** An editor over `first`, with a store of one note that the test changes. */
function editorOver(first: NoteRecord) {
  let stored = first;
  const hook = renderHook(({ current }) => useOpenedVersion(current, () => stored, fields, none), {
    initialProps: { current: first },
  });
  const storeHolds = (note: NoteRecord) => {
    stored = note;
    hook.rerender({ current: note });
  };
  return { hook, storeHolds };
}

describe('useOpenedVersion', () => {
  const opened = testNote('n', { title: '购物', content: '牛奶', updated_at: 100 });

  it('follows the stored copy while untouched, and keeps what is typed once it is not', () => {
    const { hook, storeHolds } = editorOver(opened);
    storeHolds({ ...opened, content: '豆浆', updated_at: 200 });
    expect(hook.result.current.draft).toEqual({ title: '购物', content: '豆浆' });

    act(() => hook.result.current.setDraft((d) => ({ ...d, title: '早餐' })));
    storeHolds({ ...opened, content: '咖啡', updated_at: 300 });
    expect(hook.result.current.draft).toEqual({ title: '早餐', content: '豆浆' });
    expect(hook.result.current.opened()?.updated_at).toBe(200);
  });

  it('saves only the fields changed from the version opened, then shows what is stored unless typed on', async () => {
    const { hook, storeHolds } = editorOver(opened);
    act(() => hook.result.current.setDraft((d) => ({ ...d, content: '牛奶和面包' })));
    storeHolds({ ...opened, title: '购物清单', updated_at: 200 });
    const merged = { ...opened, title: '购物清单', content: '牛奶和面包', updated_at: 300 };
    const write = vi.fn(async () => storeHolds(merged));
    await act(() => hook.result.current.save(write));
    expect(write).toHaveBeenCalledWith(opened, { content: '牛奶和面包' });
    expect(hook.result.current.draft).toEqual({ title: '购物清单', content: '牛奶和面包' });
    expect(hook.result.current.opened()).toBe(merged);

    // A field asked about keeps the stored value: the editor shows it, and the next save is made from it.
    let written!: () => void;
    const asked = vi.fn(() => new Promise<void>((resolve) => (written = resolve)));
    act(() => hook.result.current.setDraft((d) => ({ ...d, content: '牛奶和鸡蛋' })));
    let saving!: Promise<void>;
    act(() => {
      saving = hook.result.current.save(asked);
    });
    // Typed on while the save is on its way: the typing stays.
    act(() => hook.result.current.setDraft((d) => ({ ...d, title: '早餐' })));
    await act(async () => {
      written();
      await saving;
    });
    expect(hook.result.current.draft).toEqual({ title: '早餐', content: '牛奶和鸡蛋' });
    expect(await act(() => hook.result.current.save(write).then(() => write.mock.calls.at(-1)))).toEqual([
      merged,
      { title: '早餐', content: '牛奶和鸡蛋' },
    ]);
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
