import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { useState } from 'react';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { enterHost, leaveHost } from '../../core/services/testing';
import { DesktopTitleBar } from './DesktopTitleBar';
import { isMacLayout, physicalRect } from './pinRect';

type Call = { cmd: string; args: Record<string, unknown> };
let calls: Call[];
let answer: (cmd: string) => Promise<unknown>;
let changes: boolean[];

function Host({ start = false }: { start?: boolean }) {
  const [pinned, setPinned] = useState(start);
  return (
    <DesktopTitleBar
      pinned={pinned}
      onPinnedChange={(p) => {
        changes.push(p);
        setPinned(p);
      }}
    />
  );
}

const pinButton = () => document.querySelector('[data-desktop-pin-control]') as HTMLButtonElement;
const pinCalls = () => calls.filter((c) => c.cmd === 'pin_to_desktop').map((c) => c.args);

function placePin(left: number, top: number, ratio: number) {
  pinButton().getBoundingClientRect = () => ({ left, top, width: 24, height: 24, right: left + 24, bottom: top + 24, x: left, y: top, toJSON: () => ({}) });
  Object.defineProperty(window, 'devicePixelRatio', { value: ratio, configurable: true });
}

beforeEach(() => {
  calls = [];
  changes = [];
  answer = () => Promise.resolve(null);
  enterHost('desktop', (cmd, args) => {
    calls.push({ cmd, args: args as Record<string, unknown> });
    return answer(cmd);
  });
});

afterEach(() => {
  cleanup();
  leaveHost();
});

describe('the pin rectangle and the layout', () => {
  it.each([
    [{ left: 8, top: 4, width: 24, height: 24 }, 1.25, { x: 10, y: 5, width: 30, height: 30 }],
    [{ left: 7, top: 4, width: 24, height: 24 }, 1.5, { x: 11, y: 6, width: 36, height: 36 }],
    [{ left: 8, top: 4, width: 24, height: 24 }, 0, { x: 8, y: 4, width: 24, height: 24 }],
  ])('%j at ratio %s is %j', (box, ratio, rect) => {
    expect(physicalRect(box, ratio)).toEqual(rect);
  });

  it.each([
    ['MacIntel', '', true],
    ['', 'Mozilla/5.0 (Macintosh; Intel Mac OS X 14_0)', true],
    ['Win32', 'Mozilla/5.0 (Macintosh)', false],
    ['Linux x86_64', '', false],
  ])('platform %j, agent %j: Mac layout %s', (platform, agent, mac) => {
    expect(isMacLayout(platform, agent)).toBe(mac);
  });
});

describe('DesktopTitleBar', () => {
  it('pins with the button in physical pixels and unpins without a rectangle, each after the host agreed', async () => {
    render(<Host />);
    placePin(8, 4, 1.25);
    expect(pinButton()).toHaveAttribute('title', '钉在桌面');
    await act(async () => fireEvent.click(pinButton()));
    expect(pinCalls()).toEqual([{ pinned: true, btn: { x: 10, y: 5, width: 30, height: 30 } }]);
    expect(pinButton()).toHaveAttribute('title', '已钉在桌面（再次点击解除）');
    expect(document.querySelector('[data-shell-drag-region]')).toBeNull();
    expect(document.querySelector('[data-window-buttons]')).toHaveClass('pointer-events-none', 'opacity-50');
    await act(async () => fireEvent.click(pinButton()));
    expect(pinCalls()[1]).toStrictEqual({ pinned: false });
    expect(changes).toEqual([true, false]);
  });

  it('sends one request for a double click', async () => {
    let release: (v: unknown) => void = () => undefined;
    answer = () => new Promise((r) => (release = r));
    render(<Host />);
    fireEvent.click(pinButton());
    fireEvent.click(pinButton());
    expect(pinCalls()).toHaveLength(1);
    expect(changes).toEqual([]);
    await act(async () => release(null));
    expect(changes).toEqual([true]);
  });

  it('shows a failure until "知道了" and stays unpinned', async () => {
    answer = () => Promise.reject('无法关联到 Windows 桌面窗口');
    render(<Host />);
    await act(async () => fireEvent.click(pinButton()));
    const dialog = screen.getByRole('alertdialog', { name: '操作失败' });
    expect(dialog).toHaveTextContent('切换桌面钉选失败：无法关联到 Windows 桌面窗口');
    expect(screen.queryByRole('button', { name: '取消' })).toBeNull();
    fireEvent.keyDown(window, { key: 'Escape' });
    fireEvent.click(document.querySelector('[data-confirm-backdrop]')!);
    expect(screen.getByRole('alertdialog')).toBeInTheDocument();
    expect(changes).toEqual([]);
    expect(document.querySelector('[data-shell-drag-region]')).not.toBeNull();
    fireEvent.click(screen.getByRole('button', { name: '知道了' }));
    expect(screen.queryByRole('alertdialog')).toBeNull();
  });

  it('keeps the pin button above a failed unpin, so a second click retries', async () => {
    answer = () => Promise.reject(new Error('系统错误 5'));
    render(<Host start />);
    await act(async () => fireEvent.click(pinButton()));
    expect(screen.getByRole('alertdialog')).toHaveTextContent('切换桌面钉选失败：系统错误 5');
    expect(document.querySelector('[data-desktop-title-bar]')).toHaveClass('z-[70]');
    answer = () => Promise.resolve(null);
    await act(async () => fireEvent.click(pinButton()));
    expect(pinCalls()).toEqual([{ pinned: false }, { pinned: false }]);
    expect(changes).toEqual([false]);
    expect(screen.queryByRole('alertdialog')).toBeNull();
  });

  it('moves the window from the bar and works the window buttons', () => {
    render(<Host />);
    const region = document.querySelector('[data-shell-drag-region]')!;
    fireEvent.mouseDown(region, { button: 2 });
    fireEvent.mouseDown(region, { button: 0, detail: 1 });
    fireEvent.mouseDown(region, { button: 0, detail: 2 });
    fireEvent.doubleClick(region);
    for (const name of ['最小化', '最大化', '关闭']) fireEvent.click(screen.getByRole('button', { name }));
    expect(calls.map((c) => c.cmd)).toEqual([
      'plugin:window|start_dragging',
      'plugin:window|internal_toggle_maximize',
      'plugin:window|minimize',
      'plugin:window|toggle_maximize',
      'plugin:window|close',
    ]);
    expect(calls[0].args).toEqual({ label: 'main' });
  });

  it('puts the round buttons left and the pin right on a Mac, and toggles full screen', async () => {
    Object.defineProperty(navigator, 'platform', { value: 'MacIntel', configurable: true });
    answer = (cmd) => Promise.resolve(cmd.endsWith('is_fullscreen') ? true : null);
    try {
      render(<Host />);
      const bar = document.querySelector('[data-desktop-title-bar]')!;
      const order = Array.from(bar.querySelectorAll('[data-window-buttons], [data-desktop-pin-control]')).map((e) =>
        e.hasAttribute('data-desktop-pin-control') ? 'pin' : 'window',
      );
      expect(order).toEqual(['window', 'pin']);
      await act(async () => fireEvent.click(screen.getByRole('button', { name: '全屏' })));
      expect(calls.map((c) => [c.cmd, c.args.value])).toEqual([
        ['plugin:window|is_fullscreen', undefined],
        ['plugin:window|set_fullscreen', false],
      ]);
    } finally {
      Object.defineProperty(navigator, 'platform', { value: '', configurable: true });
    }
  });
});
