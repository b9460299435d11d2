import { act, cleanup, render, waitFor } from '@testing-library/react';
import { createPortal } from 'react-dom';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { stubMatchMedia } from '../testing';
import { Backdrop } from './Backdrop';
import { backdropHeld, BENEATH_DIALOGS_ATTRIBUTE, BLURRED_ATTRIBUTE } from './backdropStack';

type Layer = readonly [name: string, z: number];

/** A dialog layer as the page draws them: a fixed layer in the body holding the backdrop and a card. */
function Dialog({ name, z }: { name: string; z: number }) {
  return createPortal(
    <div style={{ position: 'fixed', zIndex: z }} data-layer={name}>
      <Backdrop data-backdrop-of={name} />
      <div data-card={name} />
    </div>,
    document.body,
  );
}

function Page({ open, pinned = false }: { open: readonly Layer[]; pinned?: boolean }) {
  return (
    <div data-page="">
      <div data-title-bar="" />
      <div data-content="" {...(pinned ? { [BENEATH_DIALOGS_ATTRIBUTE]: '' } : {})} />
      {open.map(([name, z]) => (
        <Dialog key={name} name={name} z={z} />
      ))}
    </div>
  );
}

let root: HTMLElement;
beforeEach(() => {
  root = document.createElement('div');
  root.id = 'root';
  document.body.append(root);
});
afterEach(() => {
  cleanup();
  root.remove();
  vi.unstubAllGlobals();
});

/** The blur starts once the dialogs' first frame is painted: two frames and a task later it is there. */
async function painted() {
  await act(() => new Promise<void>((done) => requestAnimationFrame(() => requestAnimationFrame(() => setTimeout(done, 0)))));
}


const blurs = (n: number) => Array.from({ length: n }, () => 'blur(8px)').join(' ');
const filterOf = (selector: string) => document.querySelector<HTMLElement>(selector)!.style.filter;
/** The filter on the page's root and on each open card, and that no dim layer is ever blurred. */
function look(open: readonly Layer[]) {
  for (const [name] of open) expect(filterOf(`[data-backdrop-of="${name}"]`)).toBe('');
  return { root: root.style.filter, cards: Object.fromEntries(open.map(([name]) => [name, filterOf(`[data-card="${name}"]`)])) };
}

describe('the blur beneath open dialogs', () => {
  it.each<[string, Layer[], string, Record<string, string>]>([
    ['one dialog blurs the page only', [['panel', 50]], blurs(1), { panel: '' }],
    ['a dialog over the panel blurs the page twice and the panel card once', [['panel', 50], ['dialog', 50]], blurs(2), { panel: blurs(1), dialog: '' }],
    ['a higher layer opened first still lies on top', [['confirm', 60], ['panel', 50]], blurs(2), { panel: blurs(1), confirm: '' }],
    [
      'three layers: each card is blurred once per layer above it',
      [['sheet', 40], ['settings', 55], ['confirm', 60]],
      blurs(3),
      { sheet: blurs(2), settings: blurs(1), confirm: '' },
    ],
  ])('%s', async (_, open, page, cards) => {
    render(<Page open={open} />, { container: root });
    await waitFor(() => expect(look(open)).toEqual({ root: page, cards }));
  });

  it('closing the top dialog restores the one beneath, closing the last one takes the blur and its mark away', async () => {
    const panel: Layer = ['panel', 50];
    const view = render(<Page open={[panel, ['dialog', 50]]} />, { container: root });
    const panelCard = () => document.querySelector('[data-card="panel"]')!;
    await waitFor(() => expect(panelCard().hasAttribute(BLURRED_ATTRIBUTE)).toBe(true));
    view.rerender(<Page open={[panel]} />);
    expect(look([panel])).toEqual({ root: blurs(1), cards: { panel: '' } });
    expect([root.hasAttribute(BLURRED_ATTRIBUTE), panelCard().hasAttribute(BLURRED_ATTRIBUTE)]).toEqual([true, false]);
    expect(root.style.transition).toBe('');
    view.rerender(<Page open={[]} />);
    expect(root.getAttribute('style') ?? '').toBe('');
    expect(root.hasAttribute(BLURRED_ATTRIBUTE)).toBe(false);
    expect(document.querySelector<HTMLElement>('[data-card]')).toBeNull();
  });

  it("fades the blur in once the dialog's first frame is painted; a dialog gone before that leaves the page alone", async () => {
    const view = render(<Page open={[['panel', 50]]} />, { container: root });
    expect(root.getAttribute('style') ?? '').toBe('');
    await waitFor(() => expect(root.style.filter).toBe(blurs(1)));
    expect(root.style.transition).toBe('filter 180ms ease');

    view.rerender(<Page open={[]} />);
    view.rerender(<Page open={[['confirm', 60]]} />);
    view.rerender(<Page open={[]} />);
    await painted();
    expect(root.getAttribute('style') ?? '').toBe('');
    expect(root.hasAttribute(BLURRED_ATTRIBUTE)).toBe(false);
  });

  it('with reduced motion blurs at once, without a fade', () => {
    stubMatchMedia({ reducedMotion: true });
    render(<Page open={[['panel', 50]]} />, { container: root });
    expect([root.style.filter, root.style.transition]).toEqual([blurs(1), '']);
  });

  describe('entrance animations beneath the blur', () => {
    /** An animation as the page's getAnimations gives it: a CSS one by its name, or a scripted one. */
    function fakeAnimation(name: string | null, playState: AnimationPlayState) {
      let end = () => {};
      const finished = playState === 'finished' ? Promise.resolve() : new Promise<void>((done) => (end = done));
      const animation = { playState, finished, cancel: vi.fn(), ...(name === null ? {} : { animationName: name }) };
      return { animation, end: () => act(async () => end()) };
    }

    function pageAnimations() {
      const ended = fakeAnimation('fade-up', 'finished');
      const endedDialog = fakeAnimation('dialog-in', 'finished');
      const running = fakeAnimation('overlay-in', 'running');
      const spinner = fakeAnimation('spin', 'finished');
      const scripted = fakeAnimation(null, 'finished');
      const all = [ended, endedDialog, running, spinner, scripted];
      Object.assign(root, { getAnimations: () => all.map((a) => a.animation) });
      const cancelled = () => all.map((a) => a.animation.cancel.mock.calls.length);
      return { running, cancelled };
    }

    it.each([
      ['while the page is still blurred, a running one is taken away once it ends', true, [1, 1, 1, 0, 0]],
      ['a running one that ends after the dialog has closed is left alone', false, [1, 1, 0, 0, 0]],
    ])('ended ones go at once; %s', async (_, stillOpen, want) => {
      const { running, cancelled } = pageAnimations();
      const view = render(<Page open={[['panel', 50]]} />, { container: root });
      await waitFor(() => expect(root.style.filter).toBe(blurs(1)));
      expect(cancelled()).toEqual([1, 1, 0, 0, 0]);
      if (!stillOpen) view.rerender(<Page open={[]} />);
      await running.end();
      expect(cancelled()).toEqual(want);
    });
  });

  it('where the engine composites in software, dims the page beneath the dialogs from their first frame, blurring nothing', () => {
    // WebKit painting without accelerated compositing says it cannot render 3D transforms.
    vi.stubGlobal('matchMedia', (query: string) => ({ matches: query === 'not (-webkit-transform-3d)' }));
    const open: Layer[] = [['panel', 50], ['dialog', 50]];
    // Held with the render itself, before any frame: set a frame later, the page's isolation had
    // the whole window painted again after the dialog's first frame.
    const view = render(<Page open={open} />, { container: root });
    expect(backdropHeld()).toBe(true);
    expect(look(open)).toEqual({ root: '', cards: { panel: '', dialog: '' } });
    // Each still stacks as when it was blurred: nothing inside it rises above the layers over it.
    expect([root.style.isolation, document.querySelector<HTMLElement>('[data-card="panel"]')!.style.isolation]).toEqual(['isolate', 'isolate']);
    expect(document.querySelector(`[${BLURRED_ATTRIBUTE}]`)).toBeNull();
    view.rerender(<Page open={[]} />);
    expect(backdropHeld()).toBe(false);
    expect(root.getAttribute('style') ?? '').toBe('');
  });

  it('blurs the marked element in place of the root, leaving the rest of the page sharp', async () => {
    const view = render(<Page open={[['confirm', 60]]} pinned />, { container: root });
    await waitFor(() => expect(filterOf('[data-content]')).toBe(blurs(1)));
    expect(root.style.filter).toBe('');
    expect(filterOf('[data-title-bar]')).toBe('');
    view.rerender(<Page open={[]} pinned />);
    expect(filterOf('[data-content]')).toBe('');
  });
});
