import type { BtnRect } from '../../core/shell/window';

/** The control's CSS-pixel box in physical pixels; halves round up, a missing ratio counts as 1. */
export function physicalRect(box: { left: number; top: number; width: number; height: number }, ratio: number): BtnRect {
  const r = ratio || 1;
  // Math.round sends a half towards positive infinity, as the host expects.
  return { x: Math.round(box.left * r), y: Math.round(box.top * r), width: Math.round(box.width * r), height: Math.round(box.height * r) };
}

/** Whether the window chrome takes the Mac look (window buttons at the left). */
export function isMacLayout(platform: string, userAgent: string): boolean {
  return /mac/i.test(platform || userAgent);
}
