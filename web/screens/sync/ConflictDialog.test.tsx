import { act, cleanup, fireEvent, render, screen, within } from '@testing-library/react';
import { AxiosError, AxiosHeaders } from 'axios';
import { useState } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { getRepository } from '../../core/db/repository';
import { resetLocalDatabase } from '../../core/db/testing';
import type { EntityKind, TaskRecord } from '../../core/db/types';
import { useConflictStore, type ConflictEntry } from '../../core/stores/conflictStore';
import { useSyncStore } from '../../core/stores/syncStore';
import type { FieldConflict, MergeRecord } from '../../core/sync/merge';
import { testTask, testWorkspace } from '../../core/testing/records';
import { useWorkspaceStore } from '../../core/stores/workspaceStore';
import { DialogFrame } from '../ui/DialogFrame';
import { LAYER_ORDER } from '../ui/OverlayLayer';
import { ConflictEntryCard, SyncConflictDialog } from './ConflictDialog';

/** A task as the conflict store holds it: a plain record of merge values. */
const asMerge = (task: TaskRecord) => task as unknown as MergeRecord;

function entry(
  fields: FieldConflict[],
  opts: { entity?: EntityKind; id?: string; summary?: string; ours?: MergeRecord; theirs?: MergeRecord } = {},
): ConflictEntry {
  const entity = opts.entity ?? 'task';
  const recordId = opts.id ?? 't1';
  // Each side holds its own value of every field in conflict.
  const side = (which: 'ours' | 'theirs') =>
    asMerge(testTask(recordId, { content: '买菜', ...Object.fromEntries(fields.map((f) => [f.field, f[which]])) }));
  const theirs = opts.theirs ?? side('theirs');
  return {
    id: `${entity}:${recordId}`,
    entity,
    recordId,
    summary: opts.summary ?? '买菜',
    ours: opts.ours ?? side('ours'),
    theirs,
    merged: theirs,
    base: null,
    fields,
  };
}

function serverRefusal(message: string): AxiosError {
  const response = {
    data: { message },
    status: 409,
    statusText: '409',
    headers: new AxiosHeaders(),
    config: { headers: new AxiosHeaders() },
  };
  return new AxiosError('refused', undefined, undefined, null, response as never);
}

const initialSync = useSyncStore.getState();
const initialWorkspaces = useWorkspaceStore.getState();

beforeEach(async () => {
  await resetLocalDatabase();
  useConflictStore.setState({ list: [] });
});

afterEach(() => {
  cleanup();
  useSyncStore.setState(initialSync, true);
  useWorkspaceStore.setState(initialWorkspaces, true);
});

describe('SyncConflictDialog', () => {
  it('draws nothing at all while the list is empty', () => {
    const { container } = render(<SyncConflictDialog />);
    expect(container).toBeEmptyDOMElement();
  });

  it('opens with the titles, counts the entries and closes with the last one', () => {
    render(<SyncConflictDialog />);
    act(() => {
      for (const id of ['a', 'b', 'c']) {
        useConflictStore.getState().push(entry([{ field: 'content', ours: '我', theirs: '他' }], { id }));
      }
    });
    const dialog = screen.getByRole('dialog', { name: '同步冲突（3）' });
    expect(dialog).toHaveTextContent('以下条目在另一设备上也被修改。默认已保留服务器版本，你可以选择用自己的版本覆盖。');
    expect(dialog).toHaveTextContent('「用我的」会把你的版本重新同步到服务器并覆盖；「保留」则采用服务器版本。');
    expect(within(dialog).getAllByRole('listitem')).toHaveLength(3);

    // The overlay has no click action: the dialog cannot be dismissed.
    fireEvent.click(document.querySelector('[data-conflict-overlay]')!);
    expect(screen.getByRole('dialog')).toBeInTheDocument();

    for (let left = 2; left >= 0; left--) {
      fireEvent.click(screen.getAllByRole('button', { name: '保留（服务器版本）' })[0]);
      if (left > 0) expect(screen.getByRole('heading')).toHaveTextContent(`同步冲突（${left}）`);
    }
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(document.querySelector('[data-conflict-overlay]')).toBeNull();
  });

  it('labels entity and fields, shows both values in words, and names an unknown field as one', async () => {
    // The list fetched again for the workspace it lacks still lacks it: that one is gone.
    useWorkspaceStore.setState({ list: [], refresh: async () => true });
    render(<SyncConflictDialog />);
    act(() =>
      useConflictStore.getState().push(
        entry(
          [
            { field: 'tags', ours: ['工作', '紧急'], theirs: ['家'] },
            { field: 'completed', ours: true, theirs: false },
            { field: 'sub_account_id', ours: 'ws-1', theirs: null },
            { field: 'recurrence', ours: 'daily', theirs: '' },
            { field: 'mood', ours: { level: 3 }, theirs: null },
          ],
          { summary: '' },
        ),
      ),
    );
    const card = screen.getByRole('listitem');
    expect(within(card).getByText('任务')).toBeInTheDocument();
    expect(within(card).getByText('(无标题)')).toBeInTheDocument();

    const block = (field: string) => {
      const el = card.querySelector(`[data-conflict-field="${field}"]`) as HTMLElement;
      return {
        label: el.firstElementChild!.textContent,
        captions: within(el).getAllByText(/^(我的|服务器)$/).map((c) => c.textContent),
        mine: el.querySelector('[data-conflict-side="mine"]')!.textContent,
        theirs: el.querySelector('[data-conflict-side="theirs"]')!.textContent,
      };
    };
    expect(block('tags')).toEqual({ label: '标签', captions: ['我的', '服务器'], mine: '工作, 紧急', theirs: '家' });
    expect(block('completed')).toEqual({ label: '完成', captions: ['我的', '服务器'], mine: '是', theirs: '否' });
    await vi.waitFor(() => expect(block('sub_account_id')).toMatchObject({ label: '子工作空间', mine: '已不在列表中的工作空间', theirs: '—' }));
    expect(block('recurrence')).toMatchObject({ label: '重复', mine: '每天', theirs: '不重复' });
    expect(block('mood')).toMatchObject({ label: '其他字段（mood）', mine: '3', theirs: '—' });
  });

  it('a workspace the list lacks is fetched before it is named: one made on another device is named, never called gone', async () => {
    let fetched = 0;
    const refresh = async () => {
      fetched += 1;
      useWorkspaceStore.setState({ list: [testWorkspace('ws-new', { name: '旅游' })] });
      return true;
    };
    useWorkspaceStore.setState({ list: [], refresh });
    render(<SyncConflictDialog />);
    act(() => useConflictStore.getState().push(entry([{ field: 'sub_account_id', ours: null, theirs: 'ws-new' }])));
    const theirs = () => document.querySelector('[data-conflict-field="sub_account_id"] [data-conflict-side="theirs"]')!.textContent;
    expect(theirs()).not.toBe('已不在列表中的工作空间');
    await vi.waitFor(() => expect(theirs()).toBe('旅游'));
    expect(fetched).toBe(1);
  });

  // A failed fetch used to count as the list's answer: the workspace was called gone, and stayed
  // so after the network came back.
  it.each([
    ['says it did not fetch', async () => false],
    ['rejects', async () => Promise.reject(new Error('offline'))],
  ])('a fetch that %s calls nothing gone, and is tried again after the next pull', async (_case, failing) => {
    let fails = true;
    let fetched = 0;
    const refresh = async () => {
      fetched += 1;
      if (fails) return failing();
      useWorkspaceStore.setState({ list: [testWorkspace('ws-new', { name: '旅游' })] });
      return true;
    };
    useWorkspaceStore.setState({ list: [], refresh });
    render(<SyncConflictDialog />);
    act(() => useConflictStore.getState().push(entry([{ field: 'sub_account_id', ours: null, theirs: 'ws-new' }])));
    const theirs = () => document.querySelector('[data-conflict-field="sub_account_id"] [data-conflict-side="theirs"]')!.textContent;
    await vi.waitFor(() => expect(fetched).toBe(1));
    await act(async () => {});
    expect(theirs()).toBe('正在获取工作空间…');
    fails = false;
    act(() => useSyncStore.setState({ lastSyncAt: 7000 }));
    await vi.waitFor(() => expect(theirs()).toBe('旅游'));
    expect(fetched).toBe(2);
  });

  it.each([
    ['我已删除', '另一设备修改了内容'],
    ['我修改了内容', '另一设备已删除'],
  ])('a deletion conflict shows one block "删除": %s against %s', (mine, theirs) => {
    render(<SyncConflictDialog />);
    act(() =>
      useConflictStore.getState().push(
        entry([{ field: '(删除)', ours: mine, theirs }], { entity: 'anniversary', summary: '结婚纪念日' }),
      ),
    );
    const card = screen.getByRole('listitem');
    expect(within(card).getByText('纪念日')).toBeInTheDocument();
    expect(within(card).getByText('结婚纪念日')).toBeInTheDocument();
    const blocks = card.querySelectorAll('[data-conflict-field]');
    expect(blocks).toHaveLength(1);
    expect(blocks[0].firstElementChild).toHaveTextContent(/^删除$/);
    expect(blocks[0].querySelector('[data-conflict-side="mine"]')).toHaveTextContent(mine);
    expect(blocks[0].querySelector('[data-conflict-side="theirs"]')).toHaveTextContent(theirs);
  });

  it('"用我的" queues my version with a new stamp and the entry leaves the list', async () => {
    const ours = asMerge(testTask('t1', { content: '买菜和水果', updated_at: 200 }));
    const theirs = asMerge(testTask('t1', { content: '买肉', updated_at: 300 }));
    render(<SyncConflictDialog />);
    act(() =>
      useConflictStore
        .getState()
        .push(entry([{ field: 'content', ours: ours.content, theirs: theirs.content }], { ours, theirs })),
    );
    fireEvent.click(screen.getByRole('button', { name: '用我的' }));
    expect(screen.queryByRole('dialog')).toBeNull();
    await vi.waitFor(async () => expect(await getRepository().pendingRows()).toHaveLength(1));
    const [row] = await getRepository().pendingRows();
    expect(row.record).toMatchObject({ id: 't1', content: '买菜和水果' });
    expect(Number((row.record as unknown as MergeRecord).updated_at)).toBeGreaterThan(300);
  });

  it.each([
    ['the server refuses it', serverRefusal('记录已被删除'), '应用失败：记录已被删除'],
    ['the local write fails', new Error('QuotaExceededError'), '应用失败：请求失败，请重试'],
  ])('when "用我的" fails because %s, the entry comes back with the reason', async (_label, failure, shown) => {
    useSyncStore.setState({ enqueueOnStored: vi.fn().mockRejectedValue(failure) });
    render(<SyncConflictDialog />);
    act(() => {
      useConflictStore.getState().push(entry([{ field: 'content', ours: 'a', theirs: 'b' }], { id: 'first' }));
      useConflictStore.getState().push(entry([{ field: 'content', ours: 'c', theirs: 'd' }], { id: 'second' }));
    });
    const second = screen.getAllByRole('listitem')[1];
    fireEvent.click(within(second).getByRole('button', { name: '用我的' }));
    await screen.findByText(shown);
    // Put back at the top, with both buttons usable again.
    const [top] = screen.getAllByRole('listitem');
    expect(top).toHaveAttribute('data-conflict-id', 'task:second');
    expect(within(top).getByText(shown)).toHaveClass('text-rose-600');
    expect(within(top).getByRole('button', { name: '用我的' })).toBeEnabled();

    // The next press clears the old reason.
    fireEvent.click(within(top).getByRole('button', { name: '保留（服务器版本）' }));
    expect(screen.queryByText(shown)).toBeNull();
    expect(screen.getAllByRole('listitem')).toHaveLength(1);
  });
});

describe('SyncConflictDialog while the record goes on changing', () => {
  it('shows the server\'s value stored now, and closes when the copy stored holds my value', async () => {
    render(<SyncConflictDialog />);
    act(() => useConflictStore.getState().push(entry([{ field: 'content', ours: '我的内容', theirs: '服务器内容' }])));
    const theirs = () => screen.getByText((_, el) => el?.getAttribute('data-conflict-side') === 'theirs');
    expect(theirs()).toHaveTextContent('服务器内容');

    const restore = (content: string, updated_at: number) =>
      act(() => useSyncStore.getState().applyRestoredFromServer('task', asMerge(testTask('t1', { content, updated_at }))));
    await restore('更新的服务器内容', 5);
    expect(theirs()).toHaveTextContent('更新的服务器内容');
    await restore('我的内容', 6);
    expect(screen.queryByRole('dialog')).toBeNull();
  });
});

describe('ConflictEntryCard', () => {
  it('is busy while resolving, ignores a second press, and shows a failure in place', async () => {
    let fail!: (error: unknown) => void;
    const onResolve = vi.fn(() => new Promise<void>((_, reject) => (fail = reject)));
    render(
      <ul>
        <ConflictEntryCard entry={entry([{ field: 'date', ours: '2026-03-01', theirs: '2026-03-02' }])} onResolve={onResolve} />
      </ul>,
    );
    fireEvent.click(screen.getByRole('button', { name: '用我的' }));
    expect(onResolve).toHaveBeenCalledWith('task:t1', 'mine');
    const busyButton = screen.getByRole('button', { name: '处理中…' });
    expect(busyButton).toBeDisabled();
    expect(screen.getByRole('button', { name: '保留（服务器版本）' })).toBeDisabled();
    fireEvent.click(screen.getByRole('button', { name: '保留（服务器版本）' }));
    expect(onResolve).toHaveBeenCalledTimes(1);

    await act(async () => fail(serverRefusal('版本冲突')));
    expect(screen.getByText('应用失败：版本冲突')).toBeInTheDocument();
    expect(screen.getByRole('button', { name: '用我的' })).toBeEnabled();
  });
});

/** A dialog beneath the question, with a field whose text is its state, closed by Escape. */
function OpenDialog({ onClose }: { onClose: () => void }) {
  const [text, setText] = useState('');
  return (
    <DialogFrame title="闹铃提醒" widthClass="max-w-lg" onClose={onClose} onEscape={onClose}>
      <input aria-label="提醒内容" value={text} onChange={(e) => setText(e.target.value)} />
    </DialogFrame>
  );
}

describe('the question over an open dialog', () => {
  it('is the topmost layer, holds the focus and Escape, and gives the focus back to the dialog, whose state is kept', () => {
    const onClose = vi.fn();
    render(<OpenDialog onClose={onClose} />);
    render(<SyncConflictDialog />);
    const field = screen.getByRole('textbox', { name: '提醒内容' });
    field.focus();
    fireEvent.change(field, { target: { value: '开会' } });

    act(() => useConflictStore.getState().push(entry([{ field: 'content', ours: '我', theirs: '他' }])));
    const question = screen.getByRole('dialog', { name: '同步冲突（1）' });
    const layer = document.querySelector<HTMLElement>('[data-conflict-overlay]')!;
    expect(layer).toHaveClass(LAYER_ORDER.question);
    expect(screen.getByRole('dialog', { name: '闹铃提醒' }).closest('[data-overlay-layer]')).toHaveClass(LAYER_ORDER.dialog);
    // Onto the question itself: a key meant for the field answers nothing.
    expect(document.activeElement).toBe(question);

    const [mine, theirs] = within(question).getAllByRole('button');
    fireEvent.keyDown(document, { key: 'Tab' });
    expect(document.activeElement).toBe(mine);
    fireEvent.keyDown(document, { key: 'Tab' });
    expect(document.activeElement).toBe(theirs);
    fireEvent.keyDown(document, { key: 'Tab' });
    expect(document.activeElement).toBe(mine);
    fireEvent.keyDown(document, { key: 'Tab', shiftKey: true });
    expect(document.activeElement).toBe(theirs);

    // Focus the dialog beneath takes is brought back; Escape closes nothing.
    field.focus();
    expect(document.activeElement).toBe(theirs);
    fireEvent.keyDown(window, { key: 'Escape' });
    expect(onClose).not.toHaveBeenCalled();

    fireEvent.click(theirs);
    expect(screen.queryByRole('dialog', { name: /同步冲突/ })).toBeNull();
    expect(document.activeElement).toBe(field);
    expect(field).toHaveValue('开会');
  });

  it('stays the layer Escape reaches when a dialog opens after it', () => {
    render(<SyncConflictDialog />);
    act(() => useConflictStore.getState().push(entry([{ field: 'content', ours: '我', theirs: '他' }])));
    const onClose = vi.fn();
    render(<OpenDialog onClose={onClose} />);
    fireEvent.keyDown(window, { key: 'Escape' });
    expect(onClose).not.toHaveBeenCalled();
  });

  it('names the workspace of a record by its name', () => {
    useWorkspaceStore.setState({ list: [testWorkspace('ws-1', { name: '家庭' })] });
    render(<SyncConflictDialog />);
    act(() => useConflictStore.getState().push(entry([{ field: 'sub_account_id', ours: 'ws-1', theirs: null }])));
    const block = document.querySelector('[data-conflict-field="sub_account_id"]')!;
    expect(block.querySelector('[data-conflict-side="mine"]')).toHaveTextContent('家庭');
    expect(block.querySelector('[data-conflict-side="theirs"]')).toHaveTextContent('—');
    useWorkspaceStore.setState({ list: [] });
  });
});
