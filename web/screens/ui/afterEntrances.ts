import { afterNextPaint } from './afterNextPaint';

/** The page's entrance animations (global.css): each one ends on the element's own look. */
export const ENTRANCE_ANIMATIONS = new Set(['overlay-in', 'dialog-in', 'fade-up']);

function runningEntrances(): Animation[] {
  return (document.getAnimations?.() ?? []).filter(
    (a) => 'animationName' in a && ENTRANCE_ANIMATIONS.has(a.animationName as string) && a.playState === 'running',
  );
}

/**
 * Runs `then` once the frame being made now has been painted and the entrance animations running
 * then have ended. Work that can wait (rows below the fold) then stays out of the frames of a card
 * fading in: each of those frames is drawn only after the main thread's task before it, and a
 * long one holds the card at the opacity of the frame before. Returns what cancels it.
 */
export function afterEntrances(then: () => void): () => void {
  let cancel = afterNextPaint(() => {
    const running = runningEntrances();
    if (running.length === 0) return then();
    let live = true;
    cancel = () => (live = false);
    void Promise.all(running.map((a) => a.finished.catch(() => undefined))).then(() => {
      if (live) cancel = afterNextPaint(then);
    });
  });
  return () => cancel();
}
