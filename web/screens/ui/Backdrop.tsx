import { useLayoutEffect, useRef, type HTMLAttributes } from 'react';
import { holdBackdrop } from './backdropStack';

/**
 * The dimmed, blurred window behind a dialog, sheet or panel: the first child of the dialog's
 * fixed layer, beneath its card. It dims the window itself and, while mounted, has what lies
 * beneath the layer blurred (see backdropStack). Fixed, so a layer that scrolls its card keeps
 * the whole window dimmed.
 */
export function Backdrop(props: HTMLAttributes<HTMLDivElement>) {
  const ref = useRef<HTMLDivElement>(null);
  // Before the first paint: where the blur doesn't fade in, the dim layer never shows over a sharp page.
  useLayoutEffect(() => holdBackdrop(ref.current!), []);
  return <div ref={ref} className="overlay-in fixed inset-0 -z-10 bg-slate-900/40 dark:bg-slate-900/75" {...props} />;
}
