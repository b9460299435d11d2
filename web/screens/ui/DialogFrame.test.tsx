import { act, cleanup, fireEvent, render, screen, within } from '@testing-library/react';
import { useState } from 'react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { stubMatchMedia } from '../testing';
import { DialogFrame } from './DialogFrame';
import { useEscapeLayer } from './escapeLayers';

afterEach(() => {
  cleanup();
  vi.unstubAllGlobals();
});

const layout = (mobile: boolean) => stubMatchMedia({ phone: mobile });

/** A panel already open beneath the dialog that closes on Escape. */
function Beneath({ onEscape }: { onEscape: () => void }) {
  useEscapeLayer(onEscape);
  return null;
}

function open(props: { sheet?: boolean; onEscape?: () => void }) {
  const onClose = vi.fn();
  const beneath = vi.fn();
  render(
    <>
      <Beneath onEscape={beneath} />
      <DialogFrame title="倒数日列表" icon="list" widthClass="max-w-2xl" onClose={onClose} actions={<button type="button">新建</button>} {...props}>
        <p>内容</p>
      </DialogFrame>
    </>,
  );
  return { onClose, beneath };
}

describe('DialogFrame', () => {
  it.each([
    ['a wide window', false, true],
    ['a phone without the sheet', true, false],
  ])('on %s is a card with its actions in the header, closed by the dimmed window', (_, mobile, sheet) => {
    layout(mobile);
    const { onClose } = open({ sheet });
    expect(document.querySelector('[data-sheet-panel]')).toBeNull();
    const header = screen.getByRole('heading', { name: '倒数日列表' }).parentElement!;
    expect(within(header).getByRole('button', { name: '新建' })).toBeInTheDocument();
    fireEvent.click(document.querySelector('[data-dialog-backdrop]')!);
    expect(onClose).toHaveBeenCalledTimes(1);
  });

  it('on a phone is a sheet with its actions above the content, closed by Escape', () => {
    layout(true);
    const { onClose, beneath } = open({});
    expect(document.querySelector('[data-sheet-panel]')).not.toBeNull();
    const actions = screen.getByRole('button', { name: '新建' }).parentElement!;
    expect(actions.nextElementSibling).toHaveTextContent('内容');
    fireEvent.keyDown(window, { key: 'Escape' });
    expect(onClose).toHaveBeenCalledTimes(1);
    expect(beneath).not.toHaveBeenCalled();
  });

  it.each([
    ['its own Escape runs it', true],
    ['without one, the card still holds the key', false],
  ])('on the card, %s and nothing beneath closes', (_, withEscape) => {
    layout(false);
    const onEscape = vi.fn();
    const { onClose, beneath } = open({ onEscape: withEscape ? onEscape : undefined });
    fireEvent.keyDown(window, { key: 'Escape' });
    expect(onEscape).toHaveBeenCalledTimes(withEscape ? 1 : 0);
    expect(onClose).not.toHaveBeenCalled();
    expect(beneath).not.toHaveBeenCalled();
  });

  it('keeps what is typed in it when the window crosses between the two layouts', () => {
    const media = layout(false);
    /** A field whose text lives in the dialog's content, as an editor's draft does. */
    function Draft() {
      const [text, setText] = useState('');
      return <input aria-label="标题" value={text} onChange={(e) => setText(e.target.value)} />;
    }
    render(
      <DialogFrame title="编辑" widthClass="max-w-sm" onClose={() => {}}>
        <Draft />
      </DialogFrame>,
    );
    fireEvent.change(screen.getByLabelText('标题'), { target: { value: '周会纪要' } });
    const field = screen.getByLabelText('标题');
    act(() => media.set({ phone: true }));
    expect(document.querySelector('[data-sheet-panel]')).not.toBeNull();
    expect(screen.getByLabelText('标题')).toHaveValue('周会纪要');
    expect(screen.getByLabelText('标题')).toBe(field);
    act(() => media.set({ phone: false }));
    expect(document.querySelector('[data-sheet-panel]')).toBeNull();
    expect(screen.getByLabelText('标题')).toHaveValue('周会纪要');
  });
});
