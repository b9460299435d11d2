import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { stubMatchMedia } from '../testing';
import { Sheet } from '../ui/Sheet';

afterEach(() => {
  cleanup();
  vi.unstubAllGlobals();
});

function drag(handle: Element, travel: number) {
  const at = (type: string, y?: number) => {
    const ev = new Event(type, { bubbles: true, cancelable: true });
    Object.defineProperty(ev, 'touches', { value: y === undefined ? [] : [{ clientX: 0, clientY: y }] });
    act(() => {
      handle.dispatchEvent(ev);
    });
  };
  at('touchstart', 300);
  at('touchmove', 300 + travel);
  at('touchend');
}

const panel = () => document.querySelector<HTMLElement>('[data-sheet-panel]')!;
const handle = () => document.querySelector('[data-sheet-handle]')!;

const reducedMotion = (on: boolean) => stubMatchMedia({ reducedMotion: on });

describe('Sheet', () => {
  it('springs back from an 80 px drag and closes after 81 px', () => {
    reducedMotion(false);
    const onClose = vi.fn();
    render(
      <Sheet onClose={onClose} title="日程">
        <p>内容</p>
      </Sheet>,
    );
    drag(handle(), 80);
    expect(onClose).not.toHaveBeenCalled();
    expect(panel().style.transform).toBe('');
    expect(panel().style.transition).toContain('0.2s ease');
    drag(handle(), 81);
    expect(onClose).toHaveBeenCalledTimes(1);
    // It stays where the finger left it while the caller closes it.
    expect(panel().style.transform).toBe('translateY(81px)');
  });

  it('follows the finger downwards only', () => {
    reducedMotion(false);
    render(<Sheet onClose={() => undefined}>x</Sheet>);
    const ev = (type: string, y: number) => {
      const e = new Event(type, { bubbles: true });
      Object.defineProperty(e, 'touches', { value: [{ clientX: 0, clientY: y }] });
      act(() => {
        handle().dispatchEvent(e);
      });
    };
    ev('touchstart', 300);
    ev('touchmove', 340);
    expect(panel().style.transform).toBe('translateY(40px)');
    expect(panel().style.transition).toBe('none');
    ev('touchmove', 200);
    expect(panel().style.transform).toBe('');
  });

  it('with reduced motion cannot be dragged but still closes by Escape, backdrop and button', () => {
    reducedMotion(true);
    const onClose = vi.fn();
    render(<Sheet onClose={onClose} title="天气" />);
    drag(handle(), 200);
    expect(onClose).not.toHaveBeenCalled();
    expect(panel().style.transform).toBe('');
    fireEvent.keyDown(window, { key: 'Escape' });
    fireEvent.click(document.querySelector('[data-sheet-backdrop]')!);
    fireEvent.click(screen.getByRole('button', { name: '关闭' }));
    expect(onClose).toHaveBeenCalledTimes(3);
  });

  it('shows no title line or close button without a title and adds the body classes', () => {
    render(
      <Sheet onClose={() => undefined} className="space-y-3">
        <p>正文</p>
      </Sheet>,
    );
    expect(screen.queryByRole('button', { name: '关闭' })).toBeNull();
    expect(screen.getByText('正文').parentElement).toHaveClass('space-y-3', 'overflow-y-auto');
  });
});
