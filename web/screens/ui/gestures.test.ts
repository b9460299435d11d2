import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { pullHoldPx, usePullToRefresh, useSwipeRow } from './gestures';

function touch(el: Element, type: string, points: Array<{ x?: number; y?: number }> = []) {
  const ev = new Event(type, { bubbles: true, cancelable: true });
  const list = points.map((p) => ({ clientX: p.x ?? 0, clientY: p.y ?? 0 }));
  Object.defineProperty(ev, 'touches', { value: list });
  el.dispatchEvent(ev);
  return ev;
}

function setScrollTop(el: HTMLElement, value: number) {
  Object.defineProperty(el, 'scrollTop', { value, configurable: true });
}

const translateY = (el: HTMLElement) => {
  const m = /translateY\(([-\d.]+)px\)/.exec(el.style.transform);
  return m ? Number(m[1]) : 0;
};

describe('pull to refresh', () => {
  let container: HTMLElement;
  let content: HTMLElement;
  let indicator: HTMLElement;

  beforeEach(() => {
    container = document.createElement('div');
    content = document.createElement('div');
    indicator = document.createElement('div');
    container.append(indicator, content);
    document.body.append(container);
  });
  afterEach(() => container.remove());

  const pull = (travel: number) => {
    touch(container, 'touchstart', [{ y: 100 }]);
    return touch(container, 'touchmove', [{ y: 100 + travel }]);
  };

  it.each([
    [127, false, 63.5],
    [128, true, 64],
    [400, true, 100],
  ])('a pull of %i px refreshes: %s (shown %s px)', async (travel, refreshes, shown) => {
    const onRefresh = vi.fn(() => Promise.resolve());
    const handle = usePullToRefresh(container, { content, indicator, onRefresh });
    const move = pull(travel);
    expect(move.defaultPrevented).toBe(true);
    expect(translateY(content)).toBe(shown);
    expect(indicator.dataset.ready).toBe(String(refreshes));
    touch(container, 'touchend');
    expect(onRefresh).toHaveBeenCalledTimes(refreshes ? 1 : 0);
    if (refreshes) {
      expect(indicator.dataset.spinning).toBe('true');
      expect(translateY(content)).toBe(pullHoldPx);
      await Promise.resolve();
      await Promise.resolve();
    }
    expect(indicator.dataset.spinning).toBeUndefined();
    expect(indicator.dataset.ready).toBe('false');
    expect(indicator.style.opacity).toBe('0');
    expect(content.style.transform).toBe('');
    handle.destroy();
  });

  it('shows the indicator at a quarter at least and in full at the threshold', () => {
    usePullToRefresh(container, { content, indicator, onRefresh: async () => undefined });
    pull(20);
    expect(indicator.style.opacity).toBe('0.25');
    touch(container, 'touchmove', [{ y: 100 + 96 }]);
    expect(indicator.style.opacity).toBe('0.75');
  });

  it('does nothing while the list is scrolled down or while a refresh runs', async () => {
    let finish: () => void = () => undefined;
    const onRefresh = vi.fn(() => new Promise<void>((r) => (finish = r)));
    usePullToRefresh(container, { content, indicator, onRefresh });
    setScrollTop(container, 30);
    const move = pull(200);
    expect(move.defaultPrevented).toBe(false);
    expect(content.style.transform).toBe('');
    setScrollTop(container, 0);
    pull(200);
    touch(container, 'touchend');
    expect(onRefresh).toHaveBeenCalledTimes(1);
    // Refresh under way: a second pull is ignored.
    const again = pull(200);
    touch(container, 'touchend');
    expect(again.defaultPrevented).toBe(false);
    expect(onRefresh).toHaveBeenCalledTimes(1);
    finish();
    await Promise.resolve();
    await Promise.resolve();
    expect(indicator.dataset.spinning).toBeUndefined();
    pull(200);
    touch(container, 'touchend');
    expect(onRefresh).toHaveBeenCalledTimes(2);
  });

  it('a failed refresh ends the same way, and an upward move lets the browser scroll', async () => {
    usePullToRefresh(container, { content, indicator, onRefresh: () => Promise.reject(new Error('x')) });
    pull(150);
    touch(container, 'touchend');
    await Promise.resolve();
    await Promise.resolve();
    expect(indicator.dataset.spinning).toBeUndefined();
    expect(indicator.dataset.ready).toBe('false');
    pull(40);
    const up = touch(container, 'touchmove', [{ y: 90 }]);
    expect(up.defaultPrevented).toBe(false);
    expect(content.style.transform).toBe('');
  });

  it('destroy removes the listeners and the styles', () => {
    const onRefresh = vi.fn(async () => undefined);
    const handle = usePullToRefresh(container, { content, indicator, onRefresh });
    pull(60);
    handle.destroy();
    expect(content.style.transform).toBe('');
    expect(indicator.style.opacity).toBe('');
    pull(200);
    touch(container, 'touchend');
    expect(onRefresh).not.toHaveBeenCalled();
  });
});

describe('swipe row', () => {
  let row: HTMLElement;
  let inner: HTMLElement;
  let completeEl: HTMLElement;
  let deleteEl: HTMLElement;

  beforeEach(() => {
    row = document.createElement('div');
    inner = document.createElement('button');
    row.append(inner);
    completeEl = document.createElement('div');
    deleteEl = document.createElement('div');
    document.body.append(row, completeEl, deleteEl);
  });
  afterEach(() => {
    row.remove();
    completeEl.remove();
    deleteEl.remove();
  });

  const offset = () => {
    const m = /translateX\(([-\d.]+)px\)/.exec(row.style.transform);
    return m ? Number(m[1]) : 0;
  };

  function swipe(dx: number, dy = 0, end = true) {
    touch(row, 'touchstart', [{ x: 200, y: 200 }]);
    const move = touch(row, 'touchmove', [{ x: 200 + dx, y: 200 + dy }]);
    if (end) touch(row, 'touchend');
    return move;
  }

  it.each([
    [-117, null],
    [-118, 'complete'],
    [117, null],
    [118, 'delete'],
  ])('a horizontal swipe of %i px triggers %s', (dx, action) => {
    const onComplete = vi.fn();
    const onDelete = vi.fn();
    useSwipeRow(row, { onComplete, onDelete, completeEl, deleteEl, haptic: false });
    swipe(dx);
    expect(onComplete).toHaveBeenCalledTimes(action === 'complete' ? 1 : 0);
    expect(onDelete).toHaveBeenCalledTimes(action === 'delete' ? 1 : 0);
    expect(row.style.transform).toBe('');
  });

  it('never moves the row more than 120 px and shows the action under it', () => {
    useSwipeRow(row, { onComplete: vi.fn(), onDelete: vi.fn(), completeEl, deleteEl });
    const move = swipe(-300, 0, false);
    expect(move.defaultPrevented).toBe(true);
    expect(offset()).toBe(-120);
    expect(completeEl.style.opacity).toBe('1');
    expect(deleteEl.style.opacity).toBe('0');
    touch(row, 'touchmove', [{ x: 220, y: 200 }]);
    expect(offset()).toBe(15);
    expect(deleteEl.style.opacity).toBe('0.35');
  });

  it('decides nothing before 8 px and leaves vertical gestures to the browser', () => {
    const onComplete = vi.fn();
    useSwipeRow(row, { onComplete, onDelete: vi.fn() });
    const diag = swipe(-7, 7, false);
    expect(diag.defaultPrevented).toBe(false);
    expect(row.style.transform).toBe('');
    // Reaches 8 px with more vertical than horizontal travel: a scroll for good.
    const vertical = touch(row, 'touchmove', [{ x: 193, y: 209 }]);
    expect(vertical.defaultPrevented).toBe(false);
    const later = touch(row, 'touchmove', [{ x: 20, y: 209 }]);
    expect(later.defaultPrevented).toBe(false);
    touch(row, 'touchend');
    expect(row.style.transform).toBe('');
    expect(onComplete).not.toHaveBeenCalled();
  });

  it('swallows the click that ends a swipe but not a tap', () => {
    const clicked = vi.fn();
    inner.addEventListener('click', clicked);
    useSwipeRow(row, { onComplete: vi.fn(), onDelete: vi.fn() });
    swipe(-40);
    inner.click();
    expect(clicked).not.toHaveBeenCalled();
    // The guard is used up by that click.
    inner.click();
    expect(clicked).toHaveBeenCalledTimes(1);
    touch(row, 'touchstart', [{ x: 10, y: 10 }]);
    touch(row, 'touchend');
    inner.click();
    expect(clicked).toHaveBeenCalledTimes(2);
  });

  it('ticks the vibrator on an action unless haptics are off', () => {
    const vibrate = vi.fn(() => true);
    Object.defineProperty(navigator, 'vibrate', { value: vibrate, configurable: true });
    const a = useSwipeRow(row, { onComplete: vi.fn(), onDelete: vi.fn() });
    swipe(-200);
    expect(vibrate).toHaveBeenCalledWith(10);
    a.destroy();
    vibrate.mockClear();
    useSwipeRow(row, { onComplete: vi.fn(), onDelete: vi.fn(), haptic: false });
    swipe(-200);
    expect(vibrate).not.toHaveBeenCalled();
  });

  it('ignores a second finger and destroy removes every listener', () => {
    const onDelete = vi.fn();
    const handle = useSwipeRow(row, { onComplete: vi.fn(), onDelete });
    touch(row, 'touchstart', [{ x: 0 }, { x: 50 }]);
    touch(row, 'touchmove', [{ x: 200 }, { x: 250 }]);
    expect(row.style.transform).toBe('');
    handle.destroy();
    swipe(200);
    expect(onDelete).not.toHaveBeenCalled();
  });
});
