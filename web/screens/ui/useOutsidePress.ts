import { useCallback, useEffect, useRef } from 'react';

/**
 * Closes a floating menu on a press outside it, where inside means the menu's React tree, the
 * dialogs it opens in portals included: put the returned handler on the menu's root as
 * `onMouseDownCapture`. Each press starts as outside in the window's capture phase, before
 * React's handlers run; the window's own listener runs after them and knows where the press
 * began. No press is remembered past its own, so the one that opened the menu counts for nothing.
 */
export function useOutsidePress(open: boolean, onOutside: () => void): () => void {
  const inside = useRef(false);
  const onOutsideRef = useRef(onOutside);
  onOutsideRef.current = onOutside;

  useEffect(() => {
    if (!open) return;
    const start = () => {
      inside.current = false;
    };
    const end = () => {
      if (!inside.current) onOutsideRef.current();
    };
    window.addEventListener('mousedown', start, true);
    window.addEventListener('mousedown', end);
    return () => {
      window.removeEventListener('mousedown', start, true);
      window.removeEventListener('mousedown', end);
    };
  }, [open]);

  return useCallback(() => {
    inside.current = true;
  }, []);
}
