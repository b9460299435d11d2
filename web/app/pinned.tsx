// Pinned to the desktop, the window only shows the calendar: nothing on the page may take
// input except the pin button, which has to stay usable to unpin.
import { useEffect } from 'react';

export const PIN_CONTROL_ATTRIBUTE = 'data-desktop-pin-control';

export const PINNED_BODY_CLASS = 'is-pinned';

export const PINNED_FILTERED_EVENTS = [
  'pointerdown',
  'pointerup',
  'mousedown',
  'mouseup',
  'click',
  'dblclick',
  'contextmenu',
  'wheel',
  'touchstart',
  'touchend',
  'keydown',
] as const;

function targetElement(target: EventTarget | null): Element | null {
  if (target instanceof Element) return target;
  if (target instanceof Node) return target.parentElement;
  return null;
}

/** Lets an event through only when it is aimed at (or inside) the pin control. */
export function filterPinnedInput(event: Event): void {
  const element = targetElement(event.target);
  if (element && element.closest(`[${PIN_CONTROL_ATTRIBUTE}]`)) return;
  event.preventDefault();
  event.stopPropagation();
}

// Not passive: wheel and touch listeners on the window are passive by default, and a passive
// listener cannot cancel the scroll.
const listenerOptions: AddEventListenerOptions = { capture: true, passive: false };

/** While `pinned`: the body class of the pinned look and the window-wide input filter. */
export function usePinnedMode(pinned: boolean): void {
  useEffect(() => {
    if (!pinned) return;
    document.body.classList.add(PINNED_BODY_CLASS);
    for (const type of PINNED_FILTERED_EVENTS) window.addEventListener(type, filterPinnedInput, listenerOptions);
    return () => {
      document.body.classList.remove(PINNED_BODY_CLASS);
      for (const type of PINNED_FILTERED_EVENTS) window.removeEventListener(type, filterPinnedInput, listenerOptions);
    };
  }, [pinned]);
}

/** Lies over the screens (not the title bar) while pinned. */
export function PinnedCover() {
  return <div className="absolute inset-0 z-40 cursor-default" aria-hidden="true" data-pinned-cover="" />;
}
