// One Escape closes one layer: the sheets, panels and confirmations that listen for Escape on the
// whole window register here, and only the one opened last hears it. A layer registered without
// a handler still takes the key, so nothing beneath it closes either.
import { useEffect, useRef } from 'react';

interface Layer {
  onEscape: (() => void) | null;
}

const layers: Layer[] = [];

function onKey(e: KeyboardEvent): void {
  // A field that handles Escape itself stops the event before it bubbles up to here.
  if (e.key !== 'Escape' || e.isComposing) return;
  layers[layers.length - 1]?.onEscape?.();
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
 * layer (null: the layer swallows the key).
 */
export function useEscapeLayer(onEscape: (() => void) | null, active = true): void {
  const handler = useRef(onEscape);
  handler.current = onEscape;
  useEffect(() => {
    if (!active) return;
    return push({
      get onEscape() {
        return handler.current;
      },
    });
  }, [active]);
}
