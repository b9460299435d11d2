import { useLayoutEffect, useRef, useState, type HTMLAttributes } from 'react';
import { flushSync } from 'react-dom';
import { afterNextPaint } from './afterNextPaint';
import { holdBackdrop } from './backdropStack';
import { prefersReducedMotion } from './gestures';

export interface BackdropProps extends HTMLAttributes<HTMLDivElement> {
  /**
   * The dim layer comes in the frame after the dialog's first one, and the blur with it. A box
   * new to a frame is painted over its whole area, clear or not, so a first frame that brings only
   * the dialog's card paints the card's box instead of the whole window. The dim layer fades in
   * from clear, so that frame looks the same without it; without the fade it comes with the card.
   */
  afterFirstPaint?: boolean;
}

/**
 * The dimmed, blurred window behind a dialog, sheet or panel: the first child of the dialog's
 * fixed layer, beneath its card. It dims the window itself and, while mounted, has what lies
 * beneath the layer blurred (see backdropStack). Fixed, so a layer that scrolls its card keeps
 * the whole window dimmed.
 */
export function Backdrop({ afterFirstPaint = false, ...props }: BackdropProps) {
  const ref = useRef<HTMLDivElement>(null);
  const [shown, setShown] = useState(() => !afterFirstPaint || prefersReducedMotion());
  // Before the first paint: where the blur doesn't fade in, the dim layer never shows over a sharp page.
  useLayoutEffect(() => {
    if (shown) return holdBackdrop(ref.current!, { now: afterFirstPaint });
    return afterNextPaint(() => flushSync(() => setShown(true)));
  }, [shown, afterFirstPaint]);
  return shown ? <div ref={ref} className="overlay-in fixed inset-0 -z-10 bg-slate-900/40" {...props} /> : null;
}
