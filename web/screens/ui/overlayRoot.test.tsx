import { act, cleanup, render, screen } from '@testing-library/react';
import { useState } from 'react';
import { afterEach, describe, expect, it } from 'vitest';
import { ConfirmDialog } from './ConfirmDialog';
import { DialogFrame } from './DialogFrame';
import { overlayRoot } from './overlayRoot';

afterEach(cleanup);

let openFrame: (open: boolean) => void = () => undefined;
let openConfirm: (open: boolean) => void = () => undefined;

function Page() {
  const [frame, setFrame] = useState(false);
  const [confirm, setConfirm] = useState(false);
  openFrame = setFrame;
  openConfirm = setConfirm;
  return (
    <>
      {frame ? (
        <DialogFrame title="外层" icon="calendar" iconClass="" widthClass="max-w-md" onClose={() => setFrame(false)}>
          内容
        </DialogFrame>
      ) : null}
      <ConfirmDialog open={confirm} message="确定？" onConfirm={() => setConfirm(false)} onCancel={() => setConfirm(false)} />
    </>
  );
}

describe('overlay root', () => {
  it('opens and closes dialogs without touching the body, stacked in the order they opened', () => {
    render(<Page />);
    // The page shell holds the root from the start.
    overlayRoot();
    const before = [...document.body.children];
    act(() => openFrame(true));
    act(() => openConfirm(true));
    expect([...document.body.children]).toEqual(before);
    const layers = [...overlayRoot().children];
    expect(layers).toHaveLength(2);
    expect(layers[0]).toContainElement(screen.getByRole('dialog', { name: '外层' }));
    expect(layers[1]).toContainElement(screen.getByRole('alertdialog'));
    act(() => openFrame(false));
    act(() => openConfirm(false));
    expect([...document.body.children]).toEqual(before);
    expect(overlayRoot().children).toHaveLength(0);
  });

  it('comes back when the body was emptied', () => {
    document.body.replaceChildren();
    render(<Page />);
    act(() => openFrame(true));
    expect(screen.getByRole('dialog', { name: '外层' })).toBeVisible();
    expect(overlayRoot().isConnected).toBe(true);
  });
});
