// Dialogs, sheets and panels are drawn into one element kept at the end of the body, never into
// the body itself. WebKit (the desktop window's engine) restyles the whole page each time the
// body's own list of children changes: with a full month grid on screen, opening or closing any
// dialog cost a WebKitGTK window 150–250 ms before its first frame. Inside this element only its
// own children change. It takes no room and makes no stacking context, so layers stack as
// before: in the order they were opened, above the page. The page shell holds it from the
// start, so not even the first dialog changes the body.
const ATTRIBUTE = 'data-overlay-root';

let root: HTMLElement | null = null;

/** The element every dialog, sheet and panel portals into; created on first use. */
export function overlayRoot(): HTMLElement {
  // A document whose body was replaced (tests reset it) gets a new one.
  if (!root || !root.isConnected) {
    root = document.querySelector<HTMLElement>(`body > [${ATTRIBUTE}]`);
    if (!root) {
      root = document.createElement('div');
      root.setAttribute(ATTRIBUTE, '');
      document.body.append(root);
    }
  }
  return root;
}
