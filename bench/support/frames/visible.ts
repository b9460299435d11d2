// When an opened card counts as shown, for every bench that times an opening. Self-contained (it
// reads nothing but its arguments), so a driver can also hand it to a page as its source text.
/**
 * Whether the frame being made shows `card` at least half visible: at least half of its box inside
 * the window (half the window, for a card larger than the window), and its opacity times that of
 * every element around it at 0.5 or more. Read at the start of a frame (a requestAnimationFrame
 * callback), a running animation's computed opacity is its value at that frame's time.
 */
export function halfVisible(w: Window & typeof globalThis, card: Element | null): boolean {
  if (!card?.isConnected || w.getComputedStyle(card).visibility !== 'visible') return false;
  const r = card.getBoundingClientRect();
  const inside =
    Math.max(0, Math.min(r.right, w.innerWidth) - Math.max(r.left, 0)) * Math.max(0, Math.min(r.bottom, w.innerHeight) - Math.max(r.top, 0));
  const area = r.width * r.height;
  if (area <= 0 || inside < Math.min(area, w.innerWidth * w.innerHeight) / 2) return false;
  let opacity = 1;
  for (let el: Element | null = card; el; el = el.parentElement) opacity *= Number(w.getComputedStyle(el).opacity);
  return opacity >= 0.5;
}
