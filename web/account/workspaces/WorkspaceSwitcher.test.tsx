import { act, fireEvent, render, screen, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { useWorkspaceStore, type JoinedShare, type OwnedShare } from '../../core/stores/workspaceStore';
import { testWorkspace } from '../../core/testing/records';
import { ShareWorkspaceDialog } from './ShareWorkspaceDialog';
import { WorkspaceSwitcher } from './WorkspaceSwitcher';

const initial = useWorkspaceStore.getState();
const work = testWorkspace('w1', { name: '工作', color: '#0d9488' });
const family = testWorkspace('w2', { name: '家庭', color: '', shared_from: 'owner@example.com' });
const invitation = (id: string, name: string): JoinedShare =>
  ({ id, workspace_id: `ws-${id}`, workspace_name: name, owner_email: 'boss@example.com', status: 'pending' }) as JoinedShare;
const share = (id: string, workspaceId: string, email: string, status: string): OwnedShare =>
  ({ id, workspace_id: workspaceId, member_email: email, status }) as OwnedShare;

/** A request that the test settles: `done()` resolves it, `fail(error)` rejects it. */
function pending<T = void>() {
  let done!: (value: T) => void;
  let fail!: (error: unknown) => void;
  const promise = new Promise<T>((resolve, reject) => ((done = resolve), (fail = reject)));
  return { promise, done, fail };
}
const serverMessage = (message: string) =>
  Object.assign(new Error('Request failed with status code 400'), { isAxiosError: true, response: { status: 400, data: { message } } });

const trigger = () => document.querySelector<HTMLButtonElement>('[data-workspace-switcher] > button')!;
const menu = () => within(screen.getByRole('menu'));
const openMenu = () => fireEvent.click(trigger());

beforeEach(() => {
  useWorkspaceStore.setState({
    list: [],
    currentId: 'all',
    pendingShares: [],
    ownedShares: [],
    setCurrent: vi.fn(async (id: string) => useWorkspaceStore.setState({ currentId: id })),
  });
});
afterEach(() => {
  useWorkspaceStore.setState(initial, true);
  vi.unstubAllGlobals();
});

describe('WorkspaceSwitcher', () => {
  it('with nothing yet: "工作空间" without a dot, and a menu of the all row and the manage toggle', () => {
    render(<WorkspaceSwitcher />);
    expect(trigger()).toHaveTextContent('工作空间');
    expect(trigger().querySelector('span.invisible')).not.toBeNull();
    openMenu();
    expect(screen.getByRole('menu').querySelectorAll('button')).toHaveLength(2);
    expect(menu().getByRole('button', { name: '管理子空间' })).toBeInTheDocument();
  });

  it('closes on the first press outside after the press that opened it', () => {
    render(<WorkspaceSwitcher />);
    fireEvent.mouseDown(trigger());
    openMenu();
    fireEvent.mouseDown(document.body);
    expect(screen.queryByRole('menu')).toBeNull();
  });

  it.each([
    ['all', '工作空间', false],
    ['w1', '工作', true],
    ['w2', '家庭', true],
    ['gone', '工作空间', false],
  ])('selection %s reads "%s" (dot shown: %s)', (currentId, label, dot) => {
    useWorkspaceStore.setState({ list: [work, family], currentId });
    render(<WorkspaceSwitcher />);
    expect(trigger()).toHaveTextContent(label);
    expect(trigger().querySelector('span.invisible') === null).toBe(dot);
  });

  it('marks a shared entry, keeps its buttons off in manage mode, and selecting leaves the menu open', () => {
    useWorkspaceStore.setState({ list: [work, family] });
    render(<WorkspaceSwitcher />);
    openMenu();
    fireEvent.click(menu().getByRole('button', { name: '管理子空间' }));
    const sharedRow = document.querySelector('[data-workspace-row="家庭"]')!;
    expect(sharedRow).toHaveTextContent('共享');
    expect(within(sharedRow as HTMLElement).getByRole('button', { name: /家庭/ })).toHaveAttribute('title', '由 owner@example.com 共享给你');
    expect(within(sharedRow as HTMLElement).queryByRole('button', { name: '删除子工作空间' })).toBeNull();
    const ownRow = document.querySelector('[data-workspace-row="工作"]') as HTMLElement;
    expect(within(ownRow).getByRole('button', { name: '共享管理' })).toBeInTheDocument();
    fireEvent.click(within(ownRow).getByRole('button', { name: '工作' }));
    expect(useWorkspaceStore.getState().currentId).toBe('w1');
    expect(screen.getByRole('menu')).toBeInTheDocument();
    expect(menu().queryByRole('button', { name: '完成' })).toBeNull(); // selecting leaves manage mode
    fireEvent.mouseDown(document.body);
    expect(screen.queryByRole('menu')).toBeNull();
  });

  it('creates one workspace for a double press, keeps the colour, and refuses a blank name', async () => {
    const request = pending<never>();
    const create = vi.fn(() => request.promise);
    useWorkspaceStore.setState({ create });
    render(<WorkspaceSwitcher />);
    openMenu();
    fireEvent.click(menu().getByRole('button', { name: '管理子空间' }));
    const field = menu().getByPlaceholderText('新工作空间名（如：工作）');
    const newButton = menu().getByRole('button', { name: '新建' });
    fireEvent.change(field, { target: { value: '   ' } });
    expect(newButton).toBeDisabled();
    fireEvent.keyDown(field, { key: 'Enter' });
    fireEvent.change(field, { target: { value: '工'.repeat(40) } });
    expect(field).toHaveValue('工'.repeat(32));
    fireEvent.click(menu().getByRole('button', { name: '颜色 #3b82f6' }));
    // The Enter that confirms a pinyin candidate belongs to the input method.
    fireEvent.change(field, { target: { value: 'gongzuo' } });
    fireEvent.keyDown(field, { key: 'Enter', isComposing: true });
    fireEvent.keyDown(field, { key: 'Enter', keyCode: 229 });
    expect(create).not.toHaveBeenCalled();
    fireEvent.change(field, { target: { value: ' 工作 ' } });
    fireEvent.click(newButton);
    fireEvent.keyDown(field, { key: 'Enter' });
    expect(create).toHaveBeenCalledTimes(1);
    expect(create).toHaveBeenCalledWith({ name: '工作', color: '#3b82f6' });
    await act(async () => request.done(work as never));
    expect(field).toHaveValue('');
    expect(menu().getByRole('button', { name: '颜色 #3b82f6' })).toHaveAttribute('aria-pressed', 'true');
    expect(useWorkspaceStore.getState().currentId).toBe('all');
  });

  it('deletes after confirmation; a failure keeps the confirmation open and shows the message', async () => {
    let attempt = 0;
    const remove = vi.fn(async (id: string) => {
      if (attempt++ === 0) throw serverMessage('工作空间不存在');
      useWorkspaceStore.setState({ list: [], currentId: 'all' });
      void id;
    });
    useWorkspaceStore.setState({ list: [work], currentId: 'w1', remove });
    render(<WorkspaceSwitcher />);
    openMenu();
    fireEvent.click(menu().getByRole('button', { name: '管理子空间' }));
    fireEvent.click(menu().getByRole('button', { name: '删除子工作空间' }));
    const confirm = within(screen.getByRole('alertdialog'));
    expect(confirm.getByText('确认删除该子工作空间？删除后其中的内容仍保留在「工作空间」下，共享将一并撤销。')).toBeInTheDocument();
    fireEvent.mouseDown(screen.getByRole('alertdialog'));
    await act(async () => fireEvent.click(confirm.getByRole('button', { name: '删除' })));
    expect(screen.getByRole('alertdialog')).toBeInTheDocument();
    expect(menu().getByText('工作空间不存在')).toBeInTheDocument();
    await act(async () => fireEvent.click(confirm.getByRole('button', { name: '删除' })));
    expect(screen.queryByRole('alertdialog')).toBeNull();
    expect(remove).toHaveBeenCalledWith('w1');
    expect(trigger()).toHaveTextContent('工作空间');
  });

  it('lists invitations, "共享日历" for a nameless one; an answer disables its buttons and a failure shows', async () => {
    const answer = pending();
    const respondInvite = vi.fn(() => answer.promise);
    useWorkspaceStore.setState({ pendingShares: [invitation('s1', '项目'), invitation('s2', '')], respondInvite });
    render(<WorkspaceSwitcher />);
    openMenu();
    expect(menu().getByText('待处理邀请（2）')).toBeInTheDocument();
    const rows = [...document.querySelectorAll<HTMLElement>('[data-invite-row]')];
    expect(rows.map((r) => r.firstElementChild!.textContent)).toEqual(['项目', '共享日历']);
    expect(rows[0]).toHaveTextContent('来自 boss@example.com');
    fireEvent.click(within(rows[0]).getByRole('button', { name: '接受' }));
    expect(respondInvite).toHaveBeenCalledWith('s1', true);
    expect(within(rows[0]).getByRole('button', { name: '拒绝' })).toBeDisabled();
    expect(within(rows[1]).getByRole('button', { name: '拒绝' })).toBeEnabled();
    await act(async () => answer.fail(Object.assign(new Error('Network Error'), { isAxiosError: true, code: 'ERR_NETWORK' })));
    expect(menu().getByText('无法连接服务器')).toBeInTheDocument();
    expect(within(rows[0]).getByRole('button', { name: '接受' })).toBeEnabled();
  });

  it('opens the share dialog of an own workspace; working in it keeps the menu open', () => {
    useWorkspaceStore.setState({ list: [work] });
    render(<WorkspaceSwitcher />);
    openMenu();
    fireEvent.click(menu().getByRole('button', { name: '管理子空间' }));
    fireEvent.click(menu().getByRole('button', { name: '共享管理' }));
    const dialog = screen.getByRole('dialog', { name: '共享 · 工作' });
    fireEvent.mouseDown(dialog);
    expect(screen.getByRole('menu')).toBeInTheDocument();
    fireEvent.click(within(dialog).getByRole('button', { name: '关闭' }));
    expect(screen.queryByRole('dialog')).toBeNull();
  });
});

describe('ShareWorkspaceDialog', () => {
  const renderDialog = () => render(<ShareWorkspaceDialog workspaceId="w1" workspaceName="工作" onClose={() => {}} />);

  it('with no shares: "成员（0/5）" and the empty box; other workspaces\' shares stay out', () => {
    useWorkspaceStore.setState({ ownedShares: [share('x', 'w9', 'other@example.com', 'active')] });
    renderDialog();
    expect(screen.getByText('成员（0/5）')).toBeInTheDocument();
    expect(screen.getByText('还没有邀请任何人。')).toBeInTheDocument();
  });

  it('invites the trimmed address once, then lists it as 待接受 with the sent note', async () => {
    const request = pending();
    const invite = vi.fn(() => request.promise);
    useWorkspaceStore.setState({ invite });
    renderDialog();
    const field = screen.getByRole('textbox', { name: '邀请邮箱' });
    const button = screen.getByRole('button', { name: '邀请' });
    fireEvent.change(field, { target: { value: '   ' } });
    expect(button).toBeDisabled();
    fireEvent.change(field, { target: { value: ' b@example.com ' } });
    fireEvent.keyDown(field, { key: 'Enter', isComposing: true });
    expect(invite).not.toHaveBeenCalled();
    fireEvent.click(button);
    fireEvent.keyDown(field, { key: 'Enter' });
    expect(invite).toHaveBeenCalledTimes(1);
    expect(invite).toHaveBeenCalledWith('w1', 'b@example.com');
    await act(async () => {
      useWorkspaceStore.setState({ ownedShares: [share('s1', 'w1', 'b@example.com', 'pending'), share('s2', 'w1', 'c@example.com', 'weird')] });
      request.done();
    });
    expect(field).toHaveValue('');
    expect(screen.getByText('邀请已发出，等待对方接受。')).toBeInTheDocument();
    expect(screen.getByText('成员（2/5）')).toBeInTheDocument();
    expect([...document.querySelectorAll('[data-share-row]')].map((r) => r.textContent)).toEqual([
      'b@example.com待接受',
      'c@example.com待接受',
    ]);
  });

  it('a refused invitation keeps the address and shows the server message', async () => {
    useWorkspaceStore.setState({ invite: vi.fn(async () => Promise.reject(serverMessage('该邮箱未注册'))) });
    renderDialog();
    const field = screen.getByRole('textbox', { name: '邀请邮箱' });
    fireEvent.change(field, { target: { value: 'x@example.com' } });
    await act(async () => fireEvent.keyDown(field, { key: 'Enter' }));
    expect(field).toHaveValue('x@example.com');
    expect(screen.getByText('该邮箱未注册')).toBeInTheDocument();
  });

  it('revokes after confirmation; Escape cancels it unless the revocation runs', async () => {
    const request = pending();
    const revoke = vi.fn(() => request.promise);
    useWorkspaceStore.setState({ ownedShares: [share('s1', 'w1', 'b@example.com', 'active')], revoke });
    renderDialog();
    expect(screen.getByText('已接受')).toBeInTheDocument();
    fireEvent.click(screen.getByRole('button', { name: '撤销共享' }));
    fireEvent.keyDown(window, { key: 'Escape' });
    expect(screen.queryByRole('alertdialog')).toBeNull();
    fireEvent.click(screen.getByRole('button', { name: '撤销共享' }));
    fireEvent.click(screen.getByRole('button', { name: '撤销' }));
    fireEvent.keyDown(window, { key: 'Escape' });
    expect(screen.getByRole('button', { name: '处理中…' })).toBeDisabled();
    await act(async () => {
      useWorkspaceStore.setState({ ownedShares: [] });
      request.done();
    });
    expect(revoke).toHaveBeenCalledWith('s1');
    expect(screen.queryByRole('alertdialog')).toBeNull();
    expect(screen.getByText('还没有邀请任何人。')).toBeInTheDocument();
  });
});
