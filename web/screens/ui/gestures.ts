// Touch gestures of the mobile agenda. Both write styles straight onto the elements on every
// move, so the owning component never redraws during a gesture; only touchmove is non-passive
// (it has to be able to stop the browser's own scrolling).

export interface GestureHandle {
  destroy: () => void;
}

export const pullReadyPx = 64;
export const pullMaxPx = 100;
export const pullHoldPx = 40;
export const swipeActionPx = 88;
export const swipeMaxPx = 120;
export const swipeAxisLockPx = 8;
export const swipeClickGuardPx = 10;

/** The user's reduced-motion choice; false where the page cannot ask. */
export function prefersReducedMotion(): boolean {
  try {
    return typeof window.matchMedia === 'function' && window.matchMedia('(prefers-reduced-motion: reduce)').matches;
  } catch {
    return false;
  }
}

export interface PullToRefreshOptions {
  content: HTMLElement;
  indicator?: HTMLElement | null;
  onRefresh: () => Promise<unknown>;
  threshold?: number;
  maxPull?: number;
}

export function usePullToRefresh(container: HTMLElement, options: PullToRefreshOptions): GestureHandle {
  const { content, indicator, onRefresh } = options;
  const threshold = options.threshold ?? pullReadyPx;
  const maxPull = options.maxPull ?? pullMaxPx;
  const reduced = prefersReducedMotion();

  let startY: number | null = null;
  let pulling = false;
  let refreshing = false;
  let shown = 0;

  const moveContent = (px: number) => {
    if (reduced) return;
    content.style.transform = px > 0 ? `translateY(${px}px)` : '';
  };

  const show = (p: number) => {
    shown = p;
    moveContent(p);
    if (indicator) {
      indicator.style.opacity = p > 0 ? String(Math.max(0.25, Math.min(1, p / threshold))) : '0';
      indicator.dataset.ready = p >= threshold ? 'true' : 'false';
    }
  };

  const onStart = (e: TouchEvent) => {
    if (refreshing) return;
    if (container.scrollTop > 0) {
      startY = null;
      return;
    }
    startY = e.touches[0]?.clientY ?? null;
  };

  const onMove = (e: TouchEvent) => {
    if (startY === null || refreshing) return;
    const y = e.touches[0]?.clientY;
    if (y === undefined) return;
    const d = y - startY;
    if (d <= 0 || container.scrollTop > 0) {
      if (pulling) {
        pulling = false;
        show(0);
      }
      return;
    }
    if (e.cancelable) e.preventDefault();
    pulling = true;
    show(Math.min(maxPull, d * 0.5));
  };

  const onEnd = () => {
    if (!pulling) {
      startY = null;
      return;
    }
    pulling = false;
    startY = null;
    if (shown >= threshold) {
      refreshing = true;
      if (indicator) indicator.dataset.spinning = 'true';
      moveContent(pullHoldPx);
      const finish = () => {
        refreshing = false;
        if (indicator) {
          delete indicator.dataset.spinning;
          indicator.dataset.ready = 'false';
        }
        show(0);
      };
      let pending: Promise<unknown>;
      try {
        pending = Promise.resolve(onRefresh());
      } catch (err) {
        pending = Promise.reject(err);
      }
      pending.then(finish, finish);
    } else {
      show(0);
    }
  };

  const onCancel = () => {
    if (pulling) {
      pulling = false;
      show(0);
    }
    startY = null;
  };

  container.addEventListener('touchstart', onStart, { passive: true });
  container.addEventListener('touchmove', onMove, { passive: false });
  container.addEventListener('touchend', onEnd, { passive: true });
  container.addEventListener('touchcancel', onCancel, { passive: true });

  return {
    destroy() {
      container.removeEventListener('touchstart', onStart);
      container.removeEventListener('touchmove', onMove);
      container.removeEventListener('touchend', onEnd);
      container.removeEventListener('touchcancel', onCancel);
      if (!reduced) content.style.transform = '';
      if (indicator) indicator.style.opacity = '';
    },
  };
}

export interface SwipeRowOptions {
  onComplete: () => Promise<unknown> | void;
  onDelete: () => Promise<unknown> | void;
  completeEl?: HTMLElement | null;
  deleteEl?: HTMLElement | null;
  threshold?: number;
  maxOffset?: number;
  haptic?: boolean;
}

const SWIPE_EASE = 'cubic-bezier(0.22, 1, 0.36, 1)';

export function useSwipeRow(row: HTMLElement, options: SwipeRowOptions): GestureHandle {
  const threshold = options.threshold ?? swipeActionPx;
  const maxOffset = options.maxOffset ?? swipeMaxPx;
  const reduced = prefersReducedMotion();
  const haptic = options.haptic !== false && !reduced;
  const { completeEl, deleteEl } = options;

  let startX = 0;
  let startY = 0;
  let axis: 'x' | 'y' | null = null;
  let moved = false;

  const animate = (on: boolean) => {
    const t = on && !reduced;
    row.style.transition = t ? `transform 0.25s ${SWIPE_EASE}` : 'none';
    for (const el of [completeEl, deleteEl]) if (el) el.style.transition = t ? 'opacity 0.25s' : 'none';
  };

  const show = (o: number) => {
    row.style.transform = o !== 0 ? `translateX(${o}px)` : '';
    if (completeEl) completeEl.style.opacity = o < 0 ? String(Math.max(0.35, Math.min(1, -o / threshold))) : '0';
    if (deleteEl) deleteEl.style.opacity = o > 0 ? String(Math.max(0.35, Math.min(1, o / threshold))) : '0';
  };

  const tick = () => {
    if (!haptic) return;
    try {
      navigator.vibrate?.(10);
    } catch {
      // Haptics are a nicety; some browsers throw without a user gesture.
    }
  };

  let offset = 0;

  // The action reports its own failures; the gesture only must not leave a rejection behind.
  const run = (action: () => Promise<unknown> | void) => {
    try {
      const r = action();
      if (r && typeof (r as Promise<unknown>).then === 'function') (r as Promise<unknown>).catch(() => undefined);
    } catch {
      // see above
    }
  };

  const onStart = (e: TouchEvent) => {
    if (e.touches.length !== 1) return;
    startX = e.touches[0].clientX;
    startY = e.touches[0].clientY;
    axis = null;
    moved = false;
    animate(false);
  };

  const onMove = (e: TouchEvent) => {
    if (e.touches.length !== 1) return;
    const dx = e.touches[0].clientX - startX;
    const dy = e.touches[0].clientY - startY;
    if (axis === null) {
      if (Math.abs(dx) < swipeAxisLockPx && Math.abs(dy) < swipeAxisLockPx) return;
      axis = Math.abs(dx) > Math.abs(dy) ? 'x' : 'y';
    }
    if (axis !== 'x') return;
    if (e.cancelable) e.preventDefault();
    moved = Math.abs(dx) > swipeClickGuardPx;
    offset = Math.sign(dx) * Math.min(maxOffset, Math.abs(dx) * 0.75);
    show(offset);
  };

  const onEnd = () => {
    if (axis !== 'x') {
      axis = null;
      return;
    }
    axis = null;
    animate(true);
    const o = offset;
    offset = 0;
    if (o <= -threshold) {
      tick();
      show(0);
      run(options.onComplete);
    } else if (o >= threshold) {
      tick();
      show(0);
      run(options.onDelete);
    } else {
      show(0);
    }
  };

  // Capture phase: the click that ends a swipe must not open the row's content.
  const onClick = (e: MouseEvent) => {
    if (!moved) return;
    e.preventDefault();
    e.stopPropagation();
    moved = false;
  };

  row.addEventListener('touchstart', onStart, { passive: true });
  row.addEventListener('touchmove', onMove, { passive: false });
  row.addEventListener('touchend', onEnd, { passive: true });
  row.addEventListener('touchcancel', onEnd, { passive: true });
  row.addEventListener('click', onClick, true);

  return {
    destroy() {
      row.removeEventListener('touchstart', onStart);
      row.removeEventListener('touchmove', onMove);
      row.removeEventListener('touchend', onEnd);
      row.removeEventListener('touchcancel', onEnd);
      row.removeEventListener('click', onClick, true);
      row.style.transform = '';
      row.style.transition = '';
    },
  };
}
