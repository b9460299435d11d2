import { act, fireEvent, render, screen, within } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';
import type { DeviceRecord } from '../../core/api/devices';
import { activeAgoText } from './activeAgoText';
import { DeviceList } from './DeviceList';

const NOW = new Date(2026, 11, 13, 12, 0, 0).getTime();
const MIN = 60_000;
const DAY = 86_400_000;

describe('activeAgoText', () => {
  it.each([
    ['59 s ago', NOW - 59_000, '刚刚活跃'],
    ['in the future', NOW + 5 * MIN, '刚刚活跃'],
    ['1 min ago', NOW - MIN, '1 分钟前活跃'],
    ['59 min ago', NOW - 59 * MIN, '59 分钟前活跃'],
    ['60 min ago', NOW - 60 * MIN, '1 小时前活跃'],
    ['23 h 59 min ago', NOW - DAY + MIN, '23 小时前活跃'],
    ['29 days ago', NOW - 29 * DAY, '29 天前活跃'],
    ['30 days ago', NOW - 30 * DAY, new Date(NOW - 30 * DAY).toLocaleDateString()],
  ])('%s reads %j', (_, at, text) => {
    expect(activeAgoText(at, NOW)).toBe(text);
  });
});

const device = (id: string, fields: Partial<DeviceRecord> = {}): DeviceRecord => ({
  id,
  device_name: `设备 ${id}`,
  device_type: 'web',
  last_active_at: Date.now() - 5 * MIN,
  revoked: false,
  ...fields,
});

const row = (id: string) => document.querySelector(`[data-device-id="${id}"]`) as HTMLElement;

describe('DeviceList', () => {
  it('tags this device and revoked ones, and offers "下线" only for the others', () => {
    render(
      <DeviceList
        devices={[device('me'), device('old', { revoked: true, device_type: '' }), device('nameless', { device_name: '' })]}
        currentDeviceId="me"
        onRevoke={vi.fn()}
      />,
    );
    expect(row('me')).toHaveTextContent('设备 me本机');
    expect(within(row('me')).queryByRole('button')).toBeNull();
    expect(row('old')).toHaveTextContent('设备 old已下线未知类型 · 已下线');
    expect(within(row('old')).queryByRole('button')).toBeNull();
    expect(row('nameless')).toHaveTextContent('未知设备web · 5 分钟前活跃');
    expect(within(row('nameless')).getByRole('button', { name: '下线' })).toBeEnabled();
  });

  it('shows its empty hint, or the given one', () => {
    const view = render(<DeviceList devices={[]} currentDeviceId="me" onRevoke={vi.fn()} />);
    expect(screen.getByText('暂无设备记录')).toBeInTheDocument();
    view.rerender(<DeviceList devices={[]} currentDeviceId="me" onRevoke={vi.fn()} emptyHint="加载中" />);
    expect(screen.getByText('加载中')).toBeInTheDocument();
  });

  it.each([
    ['a named device', device('a', { device_name: '公司电脑' }), '确认下线「公司电脑」？下线后该设备需要重新登录。'],
    ['a nameless device', device('a', { device_name: '' }), '确认下线「该设备」？下线后该设备需要重新登录。'],
  ])('asks before revoking %s, and a cancel revokes nothing', (_, d, question) => {
    const onRevoke = vi.fn(async () => undefined);
    render(<DeviceList devices={[d]} currentDeviceId="me" onRevoke={onRevoke} />);
    fireEvent.click(screen.getByRole('button', { name: '下线' }));
    const ask = screen.getByRole('alertdialog', { name: '下线设备' });
    expect(ask).toHaveTextContent(question);
    fireEvent.click(within(ask).getByRole('button', { name: '取消' }));
    expect(screen.queryByRole('alertdialog')).toBeNull();
    expect(onRevoke).not.toHaveBeenCalled();
  });

  it('disables every "下线" while one revoke runs, and while the parent is busy', async () => {
    let finish: () => void = () => undefined;
    const onRevoke = vi.fn(() => new Promise<void>((ok) => (finish = ok)));
    const devices = [device('a'), device('b'), device('me')];
    const view = render(<DeviceList devices={devices} currentDeviceId="me" onRevoke={onRevoke} />);
    fireEvent.click(within(row('a')).getByRole('button', { name: '下线' }));
    fireEvent.click(within(screen.getByRole('alertdialog')).getByRole('button', { name: '确认下线' }));
    expect(screen.queryByRole('alertdialog')).toBeNull();
    expect(onRevoke).toHaveBeenCalledWith(devices[0]);
    expect(within(row('a')).getByRole('button')).toHaveTextContent('下线中…');
    expect(within(row('a')).getByRole('button')).toBeDisabled();
    expect(within(row('b')).getByRole('button', { name: '下线' })).toBeDisabled();
    await act(async () => finish());
    expect(within(row('b')).getByRole('button', { name: '下线' })).toBeEnabled();

    view.rerender(<DeviceList devices={devices} currentDeviceId="me" busy onRevoke={onRevoke} />);
    expect(screen.getAllByRole('button', { name: '下线' }).every((b) => (b as HTMLButtonElement).disabled)).toBe(true);
  });
});
