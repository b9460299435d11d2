// The floors of every input-to-paint figure on this machine and engine, measured on each bench's
// own screen before its actions.
// - A key (Shift) that changes nothing, from its event to the end of the next paint: how soon a
//   frame comes at all. No action is painted sooner. In Chromium the sample ends when the frame
//   holding the harness's timing probe (page.ts) is presented, and that probe is itself a faint
//   change: over a blurred backdrop (a dialog left open) this floor is then a frame drawn over it.
// - A key that recolours one 2×2 px dot in a corner of the screen: how soon a frame that changes
//   anything is painted. Every frame that draws something new is composited whole; where that is
//   slow, no action that changes the screen is painted sooner either. WebKitGTK with accelerated
//   compositing composited in software GL here (Mesa's llvmpipe: no GPU), so this floor followed
//   the screen's composited layers; on a machine without a GPU it now runs without compositing,
//   as the host does (support/webkit.mjs), and paints only what changed: 32-33/32-37 ms p50/p95 on
//   the calendar's benches, the same two frames as the key that changes nothing (36-59/44-98
//   ms with compositing, back to back, load 1-14).
export const FLOOR_LABEL = 'a key that changes nothing (the floor)';
export const CHANGE_FLOOR_LABEL = 'a key that recolours a dot (change floor)';
