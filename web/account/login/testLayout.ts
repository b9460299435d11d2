// Test support: jsdom lays nothing out, so the captcha's track and frame get their widths here,
// and pointer events (which jsdom lacks) are stood in for by mouse events.
import { KNOB_PX } from './SliderCaptcha';

const realRect = HTMLElement.prototype.getBoundingClientRect;

export function stubLayout(trackWidth: () => number = () => KNOB_PX + 264, frameWidth = 320): void {
  if (typeof window.PointerEvent === 'undefined') {
    class PointerEventShim extends MouseEvent {
      pointerId: number;
      constructor(type: string, init: PointerEventInit = {}) {
        super(type, init);
        this.pointerId = init.pointerId ?? 1;
      }
    }
    (window as unknown as { PointerEvent: unknown }).PointerEvent = PointerEventShim;
  }
  HTMLElement.prototype.getBoundingClientRect = function (this: HTMLElement) {
    const width =
      this.getAttribute('role') === 'slider' ? KNOB_PX : this.classList.contains('h-11') ? trackWidth() : frameWidth;
    return { width, height: 0, x: 0, y: 0, top: 0, left: 0, right: width, bottom: 0, toJSON: () => ({}) } as DOMRect;
  };
}

export function restoreLayout(): void {
  HTMLElement.prototype.getBoundingClientRect = realRect;
}
