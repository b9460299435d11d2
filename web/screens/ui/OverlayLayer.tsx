// Everything drawn over the page (dialogs, sheets, panels, the palette, confirmations, fault
// notices and the sync question) is one fixed layer put in the overlay element (overlayRoot),
// stacked by the one order below. The overlay element follows the page's root, and while a dialog
// is open the root is isolated (backdropStack), so nothing inside the page can rise above a layer
// here, and the order of the layers alone decides which of them is on top.
import type { HTMLAttributes } from 'react';
import { createPortal } from 'react-dom';
import { overlayRoot } from './overlayRoot';

/**
 * The layers from the bottom up. The sync question tops them all, and also the pinned title bar
 * (z-[70], in the page), as nothing else can be answered while it waits: it asks about records
 * the dialogs beneath may be showing.
 */
export const LAYER_ORDER = {
  /** The phone's "more" sheet, beneath the dialogs it opens. */
  sheet: 'z-40',
  dialog: 'z-50',
  /** The settings, opened from dialogs and menus alike. */
  settings: 'z-[55]',
  /** A confirmation or fault notice about the dialog it opens over. */
  notice: 'z-[60]',
  question: 'z-[80]',
} as const;

export type LayerName = keyof typeof LAYER_ORDER;

export interface OverlayLayerProps extends HTMLAttributes<HTMLDivElement> {
  /** Where the layer stacks; a dialog's by default. */
  layer?: LayerName;
}

/** A layer covering the window, at its place in the order, put in the overlay element. */
export function OverlayLayer({ layer = 'dialog', className = '', children, ...attributes }: OverlayLayerProps) {
  return createPortal(
    <div {...attributes} className={`fixed inset-0 ${LAYER_ORDER[layer]} ${className}`} data-overlay-layer={layer}>
      {children}
    </div>,
    overlayRoot(),
  );
}
