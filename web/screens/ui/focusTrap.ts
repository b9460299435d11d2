// Keeps the keyboard inside a modal layer that must be answered before anything else (the sync
// question): the focus moves onto it when it opens (onto the layer itself, not a button, so a key
// meant for the field beneath answers nothing), Tab and Shift+Tab go round its controls,
// focus that leaves it by any other way (a dialog beneath focusing its field after a store
// change) is brought back, and when it closes the focus returns to where it was, in the dialog
// beneath that kept its state meanwhile.
import { useLayoutEffect, type RefObject } from 'react';

const FOCUSABLE = 'button, [href], input, select, textarea, [tabindex]:not([tabindex="-1"])';

function controlsIn(box: HTMLElement): HTMLElement[] {
  return Array.from(box.querySelectorAll<HTMLElement>(FOCUSABLE)).filter((el) => !el.hasAttribute('disabled'));
}

/** While `active`, holds the focus inside the element of `container` (which takes `tabIndex={-1}`). */
export function useFocusTrap(container: RefObject<HTMLElement | null>, active: boolean): void {
  useLayoutEffect(() => {
    const box = container.current;
    if (!active || !box) return;
    const before = document.activeElement instanceof HTMLElement ? document.activeElement : null;
    let last: HTMLElement | null = null;
    const into = () => {
      (last?.isConnected && box.contains(last) ? last : box).focus({ preventScroll: true });
    };
    const onFocusIn = (e: FocusEvent) => {
      if (e.target instanceof HTMLElement && box.contains(e.target)) last = e.target;
      else into();
    };
    const onKeyDown = (e: KeyboardEvent) => {
      if (e.key !== 'Tab') return;
      const controls = controlsIn(box);
      const at = controls.indexOf(document.activeElement as HTMLElement);
      e.preventDefault();
      if (controls.length === 0) return;
      const step = e.shiftKey ? -1 : 1;
      const next = at < 0 ? (e.shiftKey ? controls.length - 1 : 0) : (at + step + controls.length) % controls.length;
      controls[next].focus();
    };
    document.addEventListener('focusin', onFocusIn, true);
    document.addEventListener('keydown', onKeyDown, true);
    into();
    return () => {
      document.removeEventListener('focusin', onFocusIn, true);
      document.removeEventListener('keydown', onKeyDown, true);
      // The layer's controls are gone by now, and with them the focus (to the body).
      const lost = !document.activeElement || document.activeElement === document.body || box.contains(document.activeElement);
      if (lost && before?.isConnected) before.focus({ preventScroll: true });
    };
  }, [active, container]);
}
