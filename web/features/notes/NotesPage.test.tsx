import { act, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { MemoryRouter } from 'react-router-dom';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { resetLocalDatabase } from '../../core/db/testing';
import { getRepository } from '../../core/db/repository';
import type { NoteRecord } from '../../core/db/types';
import { clearConflicts, useConflictStore } from '../../core/stores/conflictStore';
import { useNoteStore } from '../../core/stores/noteStore';
import { useWorkspaceStore } from '../../core/stores/workspaceStore';
import { testNote } from '../../core/testing/records';
import { NotesPage } from './NotesPage';
import { sortNotes } from './sortNotes';

beforeEach(async () => {
  await resetLocalDatabase();
  useNoteStore.getState().reset();
  clearConflicts();
  useWorkspaceStore.setState({ list: [], currentId: 'all' });
});

// The local database runs in memory but is slow on a busy machine; these waits watch a state.
const slowDb = { timeout: 10_000 };

/** A stand-in write of an edit that stores it as sent and asks nothing. */
const storedAsSent = async (opened: NoteRecord, patch: object) => ({ stored: { ...opened, ...patch } as NoteRecord, question: null });

afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe('sortNotes', () => {
  it('puts pinned notes first, then the newest, keeping the store order on ties', () => {
    const list = [
      testNote('old', { updated_at: 100 }),
      testNote('pinnedOld', { pinned: true, updated_at: 50 }),
      testNote('tieA', { updated_at: 300 }),
      testNote('new', { updated_at: 500 }),
      testNote('tieB', { updated_at: 300 }),
      testNote('pinnedNew', { pinned: true, updated_at: 400 }),
    ];
    expect(sortNotes(list).map((n) => n.id)).toEqual(['pinnedNew', 'pinnedOld', 'new', 'tieA', 'tieB', 'old']);
    expect(list[0].id).toBe('old');
  });
});

function renderPage() {
  return render(
    <MemoryRouter>
      <NotesPage />
    </MemoryRouter>,
  );
}

function loadNotes(...notes: ReturnType<typeof testNote>[]) {
  useNoteStore.setState({ notes, loaded: true });
}

const titleField = () => screen.getByLabelText('笔记标题') as HTMLInputElement;
const contentField = () => screen.getByLabelText('笔记内容') as HTMLTextAreaElement;

describe('NotesPage selection and list', () => {
  it('opens on the pinned note and lists untitled and empty notes by their stand-in texts', () => {
    loadNotes(testNote('a', { updated_at: 900 }), testNote('p', { title: '置顶的', pinned: true }), testNote('e', { title: '', content: '', updated_at: 100 }));
    renderPage();
    expect(titleField().value).toBe('置顶的');
    const entries = [...document.querySelectorAll('[data-note-entry]')].map((e) => e.getAttribute('data-note-entry'));
    expect(entries).toEqual(['p', 'a', 'e']);
    const empty = document.querySelector('[data-note-entry="e"]') as HTMLElement;
    expect(empty).toHaveTextContent('未命名笔记');
    expect(empty).toHaveTextContent('暂无内容');
    expect(document.querySelector('[data-note-entry="p"] [data-note-pinned]')).not.toBeNull();
  });

  it.each([
    ['a time in the calendar\'s years', 1_741_597_200_000, true],
    ['the server\'s highest stamp', 2 ** 53 - 1, false],
    ['the latest time a Date holds', 8.64e15, false],
  ])('under the open note shows its change time for %s only', (_case, updatedAt, shown) => {
    loadNotes(testNote('a', { updated_at: updatedAt }));
    renderPage();
    const line = document.querySelector('[data-note-updated]');
    expect(line !== null).toBe(shown);
    if (line) expect(line.textContent).toBe(new Date(updatedAt).toLocaleString('zh-CN'));
  });

  it('selects the first note again when the open one disappears through a pull', () => {
    loadNotes(testNote('a', { title: '甲', updated_at: 900 }), testNote('b', { title: '乙', updated_at: 800 }));
    renderPage();
    expect(titleField().value).toBe('甲');
    act(() => useNoteStore.getState().applyRecords([testNote('a', { updated_at: 2000, deleted_at: 2000 } as never)]));
    expect(titleField().value).toBe('乙');
  });

  it('keeps a note deleted elsewhere open with what was typed until its autosave\'s question is answered, then the first note opens', async () => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
    const note = testNote('a', { title: '甲', content: '旧', updated_at: 900 });
    const tombstone = { ...note, updated_at: 2000, deleted_at: 2000 };
    loadNotes(note, testNote('b', { title: '乙', updated_at: 800 }));
    renderPage();
    fireEvent.change(contentField(), { target: { value: '刚写的' } });
    // A pull files the deletion, then tells the store.
    await act(() => getRepository().putRecords('note', [tombstone]));
    act(() => useNoteStore.getState().applyRecords([tombstone]));
    expect([titleField().value, contentField().value]).toEqual(['甲', '刚写的']);
    expect(screen.getByRole('status')).toHaveTextContent('另一设备已删除此项');
    act(() => vi.advanceTimersByTime(400));
    // The local database's writes run on setImmediate, which stays real.
    await act(async () => {
      for (let i = 0; i < 200; i++) await new Promise((r) => setImmediate(r));
    });
    const [asked] = useConflictStore.getState().list;
    expect(asked).toMatchObject({ recordId: 'a', ours: { content: '刚写的' } });
    expect([titleField().value, contentField().value]).toEqual(['甲', '刚写的']);
    await act(() => useConflictStore.getState().resolve(asked.id, 'theirs'));
    expect(titleField().value).toBe('乙');
  });

  it('keeps the typed buffers when a newer copy of the open note arrives', () => {
    // The typing starts an autosave that outlives the page; on the real clock it would write
    // into whichever note "a" a later case holds.
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
    loadNotes(testNote('a', { title: '甲' }));
    renderPage();
    fireEvent.change(titleField(), { target: { value: '正在输入' } });
    act(() => useNoteStore.getState().applyRecords([testNote('a', { title: '别处改的', updated_at: 5000 })]));
    expect(titleField().value).toBe('正在输入');
  });

  it('does not change the list when the current workspace changes', () => {
    loadNotes(testNote('a'), testNote('w', { sub_account_id: 'w1' }));
    renderPage();
    act(() => useWorkspaceStore.setState({ currentId: 'w1' }));
    expect(document.querySelectorAll('[data-note-entry]')).toHaveLength(2);
  });

  it('shows the loading text before the store is loaded and the empty state after', async () => {
    vi.spyOn(useNoteStore.getState(), 'fetchAll').mockResolvedValue();
    renderPage();
    expect(screen.getByText('加载中…')).toBeInTheDocument();
    act(() => useNoteStore.setState({ loaded: true }));
    expect(screen.getByText('还没有笔记')).toBeInTheDocument();
    expect(screen.getByText('记下想法、待办或灵感，多端自动同步。')).toBeInTheDocument();
  });
});

describe('NotesPage autosave', () => {
  function typingSetup(...notes: ReturnType<typeof testNote>[]) {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
    loadNotes(...notes);
    const update = vi.spyOn(useNoteStore.getState(), 'editFrom').mockImplementation(storedAsSent);
    renderPage();
    return update;
  }

  it('writes a second of typing once, 400 ms after the last key', () => {
    const update = typingSetup(testNote('a', { title: '' }));
    let text = '';
    for (let i = 0; i < 5; i++) {
      text += '字';
      fireEvent.change(contentField(), { target: { value: text } });
      act(() => vi.advanceTimersByTime(250));
    }
    expect(update).not.toHaveBeenCalled();
    act(() => vi.advanceTimersByTime(149));
    expect(update).not.toHaveBeenCalled();
    act(() => vi.advanceTimersByTime(1));
    expect(update).toHaveBeenCalledTimes(1);
    expect(update).toHaveBeenCalledWith(expect.objectContaining({ id: 'a' }), { content: '字字字字字' });
  });

  it('writes the typed text and the new pin state in one edit when pinning 100 ms after typing', () => {
    const update = typingSetup(testNote('a', { title: '购物' }));
    fireEvent.change(titleField(), { target: { value: '购物清单' } });
    act(() => vi.advanceTimersByTime(100));
    fireEvent.click(screen.getByRole('button', { name: /置顶/ }));
    act(() => vi.advanceTimersByTime(1000));
    expect(update).toHaveBeenCalledTimes(1);
    expect(update).toHaveBeenCalledWith(expect.objectContaining({ id: 'a' }), { title: '购物清单', pinned: true });
  });

  it('writes pending typing into its own note when another note is picked, nothing into the new one', () => {
    const update = typingSetup(testNote('a', { title: '甲', updated_at: 900 }), testNote('b', { title: '乙', updated_at: 800 }));
    fireEvent.change(contentField(), { target: { value: '新的内容' } });
    act(() => vi.advanceTimersByTime(200));
    fireEvent.click(document.querySelector('[data-note-entry="b"]') as HTMLElement);
    expect(titleField().value).toBe('乙');
    act(() => vi.advanceTimersByTime(1000));
    expect(update).toHaveBeenCalledTimes(1);
    expect(update).toHaveBeenCalledWith(expect.objectContaining({ id: 'a' }), { content: '新的内容' });
  });

  it('keeps saving after the page is left', () => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
    loadNotes(testNote('a'));
    const update = vi.spyOn(useNoteStore.getState(), 'editFrom').mockImplementation(storedAsSent);
    const { unmount } = renderPage();
    fireEvent.change(contentField(), { target: { value: '离开前' } });
    unmount();
    act(() => vi.advanceTimersByTime(400));
    expect(update).toHaveBeenCalledWith(expect.objectContaining({ id: 'a' }), { content: '离开前' });
  });

  it('saves nothing of an open input-method composition; its end saves the characters chosen that fit', () => {
    const update = typingSetup(testNote('a', { title: 'x'.repeat(99) }));
    const title = titleField();
    fireEvent.compositionStart(title);
    fireEvent.change(title, { target: { value: `${'x'.repeat(99)}zhong` } });
    act(() => vi.advanceTimersByTime(1000));
    fireEvent.change(title, { target: { value: `${'x'.repeat(99)}中国` } });
    fireEvent.compositionEnd(title, { data: '中国' });
    act(() => vi.advanceTimersByTime(1000));
    expect(title.value).toBe(`${'x'.repeat(99)}中`);
    expect(update).toHaveBeenCalledTimes(1);
    expect(update).toHaveBeenCalledWith(expect.objectContaining({ id: 'a' }), { title: `${'x'.repeat(99)}中` });
  });

  it.each([
    ['title', titleField, 150, 100],
    ['content', contentField, 12_000, 10_000],
  ])('cuts the %s to its limit instead of refusing it', (_field, field, typed, kept) => {
    const update = typingSetup(testNote('a'));
    fireEvent.change(field(), { target: { value: 'x'.repeat(typed) } });
    expect(field().value).toHaveLength(kept);
    act(() => vi.advanceTimersByTime(400));
    const saved = update.mock.calls[0][1] as { title: string; content: string };
    expect(saved[_field as 'title' | 'content']).toHaveLength(kept);
  });

  it.each([
    ['title', titleField, 150],
    ['content', contentField, 20_000],
  ])('keeps a %s longer than its limit (written elsewhere) whole: a key past it is refused, one over a character is saved', (name, field, length) => {
    const stored = '记'.repeat(length);
    const update = typingSetup(testNote('a', { [name]: stored }));
    fireEvent.change(field(), { target: { value: `ab${stored}` } });
    expect(field().value).toBe(stored);
    fireEvent.change(field(), { target: { value: `改${stored.slice(1)}` } });
    act(() => vi.advanceTimersByTime(400));
    expect(update).toHaveBeenCalledTimes(1);
    expect(update).toHaveBeenCalledWith(expect.objectContaining({ id: 'a' }), { [name]: `改${stored.slice(1)}` });
  });
});

describe('NotesPage create and delete', () => {
  it('creates "未命名笔记" in the main workspace and selects it, first among the unpinned', async () => {
    loadNotes(testNote('p', { pinned: true, updated_at: 10 }), testNote('a', { updated_at: 900 }));
    renderPage();
    fireEvent.click(screen.getByRole('button', { name: '新建笔记' }));
    await waitFor(() => expect(titleField().value).toBe('未命名笔记'), slowDb);
    const created = useNoteStore.getState().notes.find((n) => n.id !== 'p' && n.id !== 'a');
    expect(created).toMatchObject({ title: '未命名笔记', content: '', sub_account_id: null });
    const entries = [...document.querySelectorAll('[data-note-entry]')].map((e) => e.getAttribute('data-note-entry'));
    expect(entries).toEqual(['p', created?.id, 'a']);
  });

  it('saves what was typed into the open note while the new one was written into it, then selects the new one', async () => {
    loadNotes(testNote('a', { title: '周会', content: '议程：' }));
    // The new note's write waits until the test lets it end. The store's state is replaced as the
    // note goes in, so the stand-in is taken out of the state by hand, not by restoring the spy.
    const { create } = useNoteStore.getState();
    let written!: () => void;
    vi.spyOn(useNoteStore.getState(), 'create').mockImplementation(async (draft) => {
      await new Promise<void>((resolve) => (written = resolve));
      await create(draft);
    });
    try {
      renderPage();
      fireEvent.click(screen.getByRole('button', { name: '新建笔记' }));
      fireEvent.change(contentField(), { target: { value: '议程：预算与排期' } });
      await act(async () => written());
      await waitFor(() => expect(titleField().value).toBe('未命名笔记'), slowDb);
      expect(contentField().value).toBe('');
      expect(useNoteStore.getState().notes.find((n) => n.id === 'a')?.content).toBe('议程：预算与排期');
      expect((await getRepository().allNotes()).find((n) => n.id === 'a')?.content).toBe('议程：预算与排期');
    } finally {
      useNoteStore.setState({ create });
    }
  });

  it('confirms deletion by the stand-in title and then shows the empty state', async () => {
    loadNotes(testNote('a', { title: '' }));
    renderPage();
    fireEvent.click(screen.getByTitle('删除笔记'));
    expect(screen.getByText('确定删除「未命名笔记」？')).toBeInTheDocument();
    fireEvent.click(within(screen.getByRole('alertdialog')).getByRole('button', { name: '删除' }));
    await waitFor(() => expect(screen.getByText('还没有笔记')).toBeInTheDocument(), slowDb);
    const empty = document.querySelector('[data-empty-state]') as HTMLElement;
    expect(within(empty).getByRole('button', { name: '新建笔记' })).toBeInTheDocument();
  });

  it('drops the pending save of a deleted note and keeps the dialog open with the failure text', async () => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
    loadNotes(testNote('a'));
    const update = vi.spyOn(useNoteStore.getState(), 'editFrom').mockImplementation(storedAsSent);
    const remove = vi.spyOn(useNoteStore.getState(), 'remove').mockRejectedValueOnce(new Error('disk'));
    renderPage();
    fireEvent.change(contentField(), { target: { value: '要丢掉的' } });
    fireEvent.click(screen.getByTitle('删除笔记'));
    await act(async () => {
      fireEvent.click(within(screen.getByRole('alertdialog')).getByRole('button', { name: '删除' }));
    });
    expect(screen.getByRole('alert')).toHaveTextContent('请求失败，请重试');
    expect(screen.getByRole('alertdialog')).toBeInTheDocument();
    expect(remove).toHaveBeenCalledWith('a');
    act(() => vi.advanceTimersByTime(1000));
    expect(update).not.toHaveBeenCalled();
  });
});
