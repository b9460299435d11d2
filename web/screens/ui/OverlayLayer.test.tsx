import { render } from '@testing-library/react';
import { describe, expect, it } from 'vitest';
import { pageSources } from '../../core/testing/pageSources';
import { LAYER_ORDER, OverlayLayer } from './OverlayLayer';

const zOf = (layer: string) => Number(/z-\[?(\d+)\]?/.exec(layer)![1]);

describe('OverlayLayer', () => {
  it('is the one way onto the overlays: no other source puts anything in a portal of its own', () => {
    const portals = [...pageSources()].filter(([, source]) => /\bcreatePortal\b/.test(source)).map(([file]) => file);
    expect(portals).toEqual(['screens/ui/OverlayLayer.tsx']);
  });

  it('stacks the layers in their order, the sync question on top of every other', () => {
    const order = Object.values(LAYER_ORDER).map(zOf);
    expect(order).toEqual([...order].sort((a, b) => a - b));
    expect(new Set(order).size).toBe(order.length);
    // Above the pinned title bar, the one part of the page that rises over the dialogs.
    expect(zOf(LAYER_ORDER.question)).toBeGreaterThan(70);
  });

  it('covers the window at its place in the order, outside the tree that draws it', () => {
    const { container } = render(
      <OverlayLayer layer="notice" className="flex" aria-label="通知">
        <p>内容</p>
      </OverlayLayer>,
    );
    const layer = document.querySelector('[data-overlay-layer="notice"]')!;
    expect(container).toBeEmptyDOMElement();
    expect(layer).toHaveClass('fixed', 'inset-0', LAYER_ORDER.notice, 'flex');
    expect(layer).toHaveAttribute('aria-label', '通知');
    expect(layer).toHaveTextContent('内容');
  });
});
