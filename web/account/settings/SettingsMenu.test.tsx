import { fireEvent, render, screen, within } from '@testing-library/react';
import { useState } from 'react';
import { MemoryRouter } from 'react-router-dom';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { enterHost, leaveHost } from '../../core/services/testing';
import { useDisplaySettingsStore } from '../../core/stores/displaySettingsStore';
import { layout } from '../../location/testing';
import { useEscapeLayer } from '../../screens/ui/escapeLayers';
import { SettingsMenu } from './SettingsMenu';

const WEB_ENTRIES = ['提醒音', '日历显示', '功能模块', '自动延期', '历史记录', '数据导出', '数据导入', '天气'];

/** A host menu that stays open until its own close button is pressed. */
function HostMenu() {
  const [open, setOpen] = useState(true);
  return open ? <OpenHost onClose={() => setOpen(false)} /> : null;
}

/** The open host, which, like the phone's "我的" sheet, closes on an Escape that reaches it. */
function OpenHost({ onClose }: { onClose: () => void }) {
  useEscapeLayer(onClose);
  return (
    <div data-testid="host">
      <SettingsMenu embedded />
      <button type="button" onClick={onClose}>
        收起菜单
      </button>
    </div>
  );
}

const header = () => screen.getByRole('button', { name: '设置' });
const entryLabels = () =>
  within(screen.getByRole('group', { name: '设置' }))
    .getAllByRole('button')
    .map((b) => b.textContent?.replace(/^Aa/, ''));

function openEntry(label: string): void {
  fireEvent.click(header());
  fireEvent.click(within(screen.getByRole('group', { name: '设置' })).getByRole('button', { name: new RegExp(label) }));
}

describe('SettingsMenu', () => {
  beforeEach(() => {
    localStorage.clear();
    useDisplaySettingsStore.getState().resetDisplaySettings();
  });
  afterEach(() => {
    leaveHost();
    vi.unstubAllGlobals();
  });

  it('lists eight entries in a browser and adds "桌面行为" in the desktop host', () => {
    const view = render(<HostMenu />);
    expect(header()).toHaveAttribute('aria-expanded', 'false');
    expect(screen.queryByRole('group', { name: '设置' })).toBeNull();
    fireEvent.click(header());
    expect(header()).toHaveAttribute('aria-expanded', 'true');
    expect(entryLabels()).toEqual(WEB_ENTRIES);
    fireEvent.click(header());
    expect(screen.queryByRole('group', { name: '设置' })).toBeNull();
    view.unmount();

    enterHost('desktop', vi.fn(async () => null));
    render(<HostMenu />);
    fireEvent.click(header());
    expect(entryLabels()).toEqual([...WEB_ENTRIES, '桌面行为']);
  });

  it.each([
    ['提醒音', '提醒音', 'button'],
    ['日历显示', '日历显示', 'backdrop'],
    ['功能模块', '功能模块', 'button'],
    ['自动延期', '未完成任务自动延期', 'backdrop'],
    ['数据导出', '数据导出', 'button'],
    ['桌面行为', '桌面行为', 'backdrop'],
  ])('"%s" closes the list and opens "%s"; closing it by its %s leaves the host open and the list closed', (entry, title, way) => {
    enterHost('desktop', vi.fn(async () => null));
    render(<HostMenu />);
    openEntry(entry);
    expect(screen.queryByRole('group', { name: '设置' })).toBeNull();
    const dialog = screen.getByRole('dialog', { name: title });
    if (way === 'button') fireEvent.click(within(dialog).getByRole('button', { name: '关闭' }));
    else fireEvent.click(document.querySelector('[data-settings-backdrop]')!);
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(screen.getByTestId('host')).toBeInTheDocument();
    expect(header()).toHaveAttribute('aria-expanded', 'false');
  });

  it('takes its dialogs away with it when the host closes', () => {
    render(<HostMenu />);
    openEntry('功能模块');
    fireEvent.click(screen.getByRole('button', { name: '收起菜单' }));
    expect(screen.queryByRole('dialog')).toBeNull();
  });

  // The sheets close on Escape by their own rule; every other frame holds the key.
  it.each([
    ['提醒音', '提醒音', false],
    ['日历显示', '日历显示', false],
    ['功能模块', '功能模块', false],
    ['自动延期', '未完成任务自动延期', false],
    ['历史记录', '历史记录', false],
    ['数据导出', '数据导出', false],
    ['数据导入', '数据导入', true],
    ['天气', '天气', true],
    ['桌面行为', '桌面行为', false],
  ])('Escape over "%s" never closes the host beneath it', (entry, title, sheetOnPhone) => {
    enterHost('desktop', vi.fn(async () => null));
    for (const phone of [false, true]) {
      layout(phone);
      const view = render(
        <MemoryRouter>
          <HostMenu />
        </MemoryRouter>,
      );
      openEntry(entry);
      fireEvent.keyDown(window, { key: 'Escape' });
      expect(screen.getByTestId('host')).toBeInTheDocument();
      const closes = phone && sheetOnPhone;
      expect(screen.queryByRole('dialog', { name: title }) === null).toBe(closes);
      view.unmount();
    }
  });
});
