import { act, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { MemoryRouter } from 'react-router-dom';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { resetAccountState, serveApi, signIn } from '../testing';
import type { SeenRequest } from '../../core/api/testTransport';
import { useAuthStore } from '../../core/stores/authStore';
import { useUiStore } from '../../core/stores/uiStore';
import { AccountCenter } from './AccountCenter';

const MIN = 60_000;
const device = (id: string, device_name: string, revoked = false) => ({
  id,
  device_name,
  device_type: 'web',
  last_active_at: Date.now() - 3 * MIN,
  revoked,
});

interface Server {
  devices: ReturnType<typeof device>[] | 'fail';
  feed: { enabled: boolean; masked: string } | 'fail';
  token?: string;
  /** A rename is answered once this settles. */
  renameWaits?: Promise<void>;
}

function serve(server: Server): SeenRequest[] {
  return serveApi(async (req) => {
    if (req.method === 'GET' && req.url === '/devices') {
      return server.devices === 'fail' ? { status: 500, data: { message: '服务器开小差了' } } : { status: 200, data: { data: { devices: server.devices } } };
    }
    if (req.method === 'GET' && req.url === '/feed/token') {
      return server.feed === 'fail' ? 'network' : { status: 200, data: { data: server.feed } };
    }
    if (req.method === 'POST' && req.url === '/feed/token') return { status: 200, data: { data: { token: server.token } } };
    if (req.method === 'PUT' && req.url === '/devices/me') {
      await server.renameWaits;
      return { status: 200, data: { data: { device_name: (req.body as { device_name: string }).device_name } } };
    }
    if (req.method === 'DELETE') return { status: 200, data: { data: null } };
    return { status: 404, data: { message: 'no route' } };
  });
}

function show() {
  return render(
    <MemoryRouter>
      <AccountCenter />
    </MemoryRouter>,
  );
}

const open = () => act(() => useUiStore.getState().openAccount());
const nameField = () => screen.getByPlaceholderText('如：公司电脑') as HTMLInputElement;
const save = () => screen.getByRole('button', { name: '保存' });

describe('AccountCenter', () => {
  beforeEach(() => {
    resetAccountState();
    signIn('user-1'); // deviceId "device-1"
  });
  afterEach(() => resetAccountState());

  it('lists the live devices and this one, with the name field holding its name', async () => {
    serve({ devices: [device('device-1', '家里电脑', true), device('d2', '手机'), device('d3', '旧平板', true)], feed: { enabled: false, masked: '' } });
    show();
    open();
    await screen.findByText('家里电脑');
    expect(screen.getByText('手机')).toBeInTheDocument();
    expect(screen.queryByText('旧平板')).toBeNull();
    await waitFor(() => expect(nameField().value).toBe('家里电脑'));
    expect(screen.getByText('tester@example.com')).toBeInTheDocument();
  });

  it.each([
    ['32 Chinese characters', '日'.repeat(32), '日'.repeat(32)],
    ['32 emoji', '😀'.repeat(32), '😀'.repeat(32)],
    ['a name with spaces around', '  公司电脑  ', '公司电脑'],
    ['33 emoji', '😀'.repeat(33), null],
  ])('renames with %s', async (_, typed, sent) => {
    const seen = serve({ devices: [device('device-1', '旧名')], feed: { enabled: false, masked: '' } });
    show();
    open();
    // The field takes the stored name once the list is in; typing starts after that.
    await waitFor(() => expect(nameField().value).toBe('旧名'));
    fireEvent.change(nameField(), { target: { value: typed } });
    fireEvent.click(save());
    const puts = () => seen.filter((r) => r.method === 'PUT');
    if (sent === null) {
      expect(screen.getByRole('alert')).toHaveTextContent('设备名最多 32 字');
      expect(puts()).toEqual([]);
    } else {
      expect(await screen.findByRole('status')).toHaveTextContent('设备名已更新');
      expect(puts().map((r) => r.body)).toEqual([{ device_name: sent }]);
      // The field takes the stored name in an effect after the render that shows the status.
      await waitFor(() => expect(nameField().value).toBe(sent));
    }
  });

  it('keeps what was typed into the name field while a rename was written', async () => {
    let answer!: () => void;
    const renameWaits = new Promise<void>((resolve) => (answer = resolve));
    const seen = serve({ devices: [device('device-1', '旧名')], feed: { enabled: false, masked: '' }, renameWaits });
    show();
    open();
    await waitFor(() => expect(nameField().value).toBe('旧名'));
    fireEvent.change(nameField(), { target: { value: '公司电脑' } });
    fireEvent.click(save());
    await waitFor(() => expect(seen.filter((r) => r.method === 'PUT')).toHaveLength(1));
    fireEvent.change(nameField(), { target: { value: '公司电脑 2' } });
    await act(async () => answer());
    expect(await screen.findByRole('status')).toHaveTextContent('设备名已更新');
    expect(nameField().value).toBe('公司电脑 2');
  });

  it('keeps "保存" disabled for a name of spaces only, and offers no name field without this device', async () => {
    serve({ devices: [device('device-1', '电脑')], feed: { enabled: false, masked: '' } });
    const view = show();
    open();
    await waitFor(() => expect(nameField().value).toBe('电脑'));
    fireEvent.change(nameField(), { target: { value: '   ' } });
    expect(save()).toBeDisabled();
    view.unmount();

    resetAccountState();
    signIn('user-1');
    serve({ devices: [device('d2', '手机')], feed: { enabled: false, masked: '' } });
    show();
    open();
    await screen.findByText('手机');
    expect(screen.queryByPlaceholderText('如：公司电脑')).toBeNull();
  });

  it('logs another device out after the question and drops its row', async () => {
    const seen = serve({ devices: [device('device-1', '电脑'), device('d2', '手机')], feed: { enabled: false, masked: '' } });
    show();
    open();
    const row = (await screen.findByText('手机')).closest('li')!;
    fireEvent.click(within(row).getByRole('button', { name: '下线' }));
    fireEvent.click(screen.getByRole('button', { name: '确认下线' }));
    expect(await screen.findByRole('status')).toHaveTextContent('设备已下线');
    expect(screen.queryByText('手机')).toBeNull();
    expect(seen.filter((r) => r.method === 'DELETE').map((r) => r.url)).toEqual(['/devices/d2']);
  });

  it('applies no feed status when the device load fails', async () => {
    serve({ devices: 'fail', feed: { enabled: true, masked: 'abcd****wxyz' } });
    show();
    open();
    expect(await screen.findByRole('alert')).toHaveTextContent('服务器开小差了');
    expect(screen.getByRole('button', { name: '生成订阅链接' })).toBeInTheDocument();
    expect(document.querySelector('[data-feed-masked]')).toBeNull();
  });

  it('generates a link once, shows its masked form, keeps it on reopening, and asks before regenerating', async () => {
    const server: Server = { devices: [device('device-1', '电脑')], feed: 'fail', token: 'tok0123456789abcdef' };
    serve(server);
    show();
    open();
    await screen.findByText(/电脑/); // the opening load is in: it cannot empty the new link afterwards
    fireEvent.click(screen.getByRole('button', { name: '生成订阅链接' }));
    expect(await screen.findByRole('status')).toHaveTextContent('订阅链接已生成，请立即复制保存（仅展示这一次）');
    expect(document.querySelector('[data-feed-link]')).toHaveTextContent(`${window.location.origin}/api/v1/feed/tok0123456789abcdef.ics`);
    expect(document.querySelector('[data-feed-masked]')).toHaveTextContent('tok0************************cdef');

    act(() => useUiStore.getState().closeAccount());
    server.feed = { enabled: true, masked: 'tok0…cdef' };
    open();
    await waitFor(() => expect(document.querySelector('[data-feed-masked]')).toHaveTextContent('tok0…cdef'));
    expect(document.querySelector('[data-feed-link]')).not.toBeNull();

    fireEvent.click(screen.getByRole('button', { name: '重新生成链接' }));
    expect(screen.getByRole('alertdialog', { name: '重新生成订阅链接' })).toBeInTheDocument();
    fireEvent.click(screen.getByRole('button', { name: '取消' }));
    expect(screen.queryByRole('alertdialog')).toBeNull();
    expect(screen.getByRole('dialog', { name: '账户设置' })).toBeInTheDocument();
  });

  it.each([
    ['a working clipboard', () => Promise.resolve(), 'status', '订阅链接已复制'],
    ['a refusing clipboard', () => Promise.reject(new Error('denied')), 'alert', '复制失败，请手动选中复制'],
  ])('copies the link with %s', async (_, writeText, role, line) => {
    const write = vi.fn(writeText);
    Object.defineProperty(navigator, 'clipboard', { value: { writeText: write }, configurable: true });
    serve({ devices: [device('device-1', '电脑')], feed: { enabled: false, masked: '' }, token: 'tokABCDEFGH' });
    show();
    open();
    await screen.findByText(/电脑/); // the opening load is in: it cannot empty the new link afterwards
    fireEvent.click(screen.getByRole('button', { name: '生成订阅链接' }));
    await screen.findByText('复制');
    fireEvent.click(screen.getByRole('button', { name: '复制' }));
    await waitFor(() => expect(screen.getByRole(role as 'status')).toHaveTextContent(line));
    expect(write).toHaveBeenCalledWith(`${window.location.origin}/api/v1/feed/tokABCDEFGH.ics`);
    Object.defineProperty(navigator, 'clipboard', { value: undefined, configurable: true });
  });

  it('shows nothing of the first user after a logout and another login', async () => {
    const server: Server = { devices: [device('device-1', 'A 的电脑'), device('a2', 'A 的手机')], feed: { enabled: false, masked: '' }, token: 'secretOfUserA0001' };
    serve(server);
    show();
    open();
    await screen.findByText(/电脑/); // the opening load is in: it cannot empty the new link afterwards
    fireEvent.click(screen.getByRole('button', { name: '生成订阅链接' }));
    await screen.findByText('复制');

    act(() => useAuthStore.getState().logout());
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(useUiStore.getState().accountOpen).toBe(false);

    server.devices = 'fail';
    server.feed = { enabled: true, masked: 'bbbb****bbbb' };
    act(() => {
      signIn('user-2');
      useAuthStore.setState({ email: 'b@example.com' });
    });
    open();
    await screen.findByRole('alert');
    const dialog = screen.getByRole('dialog', { name: '账户设置' });
    expect(dialog).not.toHaveTextContent('A 的');
    expect(dialog).not.toHaveTextContent('secretOfUserA');
    expect(dialog).toHaveTextContent('暂无设备记录');
  });
});
