// The floors of every input-to-paint figure on this machine and engine, measured on each bench's
// own screen before its actions.
// - A key (Shift) that changes one pixel of the page (a dot at its top left corner, one shade
//   darker or lighter), from its event to the end of the paint that shows it: how soon the
//   harness sees any change painted, two frames where it reads frames (the one that paints the
//   change, and the start of the next). No action is painted sooner, and a floor that comes out
//   lower (by more than a tenth) was not measured as it says: the driver prints it as invalid.
//   This key used to change nothing. WebKitGTK, painting without compositing, paints a change
//   at once after the event that makes it, but begins a frame with nothing to paint only at the
//   next tick of its display clock: a key that changed nothing took 28/35 ms p50/p95 there while
//   one that recoloured a dot inside the open day panel took 15/16. In Chromium the sample ends
//   when the frame holding the harness's timing probe (page.ts) is presented, and that probe is
//   itself a faint change, so the key's own pixel changes nothing there; over a blurred backdrop
//   (a dialog left open) this floor is then a frame drawn over it.
// - A key that recolours one 2×2 px dot in a corner of the screen: how soon a frame that changes
//   anything is painted. Every frame that draws something new is composited whole; where that is
//   slow, no action that changes the screen is painted sooner either. WebKitGTK with accelerated
//   compositing composited in software GL here (Mesa's llvmpipe: no GPU), so this floor followed
//   the screen's composited layers; on a machine without a GPU it now runs without compositing,
//   as the host does (support/webkit.mjs), and paints only what changed: 32-33/32-37 ms p50/p95 on
//   the calendar's benches, the same two frames as the key that changed nothing (36-59/44-98
//   ms with compositing, back to back, load 1-14).
export const FLOOR_LABEL = 'a key that changes one pixel (the floor)';
export const CHANGE_FLOOR_LABEL = 'a key that recolours a dot (change floor)';

/** A floor more than this much below the harness's own (FLOOR_LABEL, same engine, p50 or p95) is invalid. */
export const FLOOR_TOLERANCE = 0.1;
