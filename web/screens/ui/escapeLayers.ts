// One Escape closes one layer: the sheets, panels and confirmations that listen for Escape on the
// whole window register here, and only the one opened last hears it. A layer registered without
// a handler still takes the key, so nothing beneath it closes either.
import { useEffect, useRef } from 'react';

interface Layer {
  onEscape: (() => void) | null;
  /** Stays the topmost layer while open, whatever registers after it (the sync question). */
  above: boolean;
}

const layers: Layer[] = [];

function onKey(e: KeyboardEvent): void {
  // A field that handles Escape itself stops the event before it bubbles up to here.
  if (e.key !== 'Escape' || e.isComposing) return;
  const top = layers.filter((layer) => layer.above).at(-1) ?? layers.at(-1);
  top?.onEscape?.();
}

function push(layer: Layer): () => void {
  if (layers.length === 0) window.addEventListener('keydown', onKey);
  layers.push(layer);
  return () => {
    const at = layers.indexOf(layer);
    if (at >= 0) layers.splice(at, 1);
    if (layers.length === 0) window.removeEventListener('keydown', onKey);
  };
}

/**
 * Makes the caller a layer while `active`; `onEscape` runs when Escape reaches it as the topmost
 * layer (null: the layer swallows the key). An `above` layer stays on top of those opened later.
 */
export function useEscapeLayer(onEscape: (() => void) | null, active = true, above = false): void {
  const handler = useRef(onEscape);
  handler.current = onEscape;
  useEffect(() => {
    if (!active) return;
    return push({
      get onEscape() {
        return handler.current;
      },
      above,
    });
  }, [active, above]);
}
