// Where dialogs, sheets and the palette are put: an element of their own after the page's root
// (index.html), not the body itself. The page's styles hold `:last-child` rules that WebKit
// tries on every element (the `space-y-*` and `divide-*` utilities), and WebKit then works out
// the style of the former last child of a parent again, with everything inside it, whenever a
// child is added after it or the last one goes. Put straight into the body, every dialog opened
// or closed had the whole page restyled: 16-24 ms of a day panel's opening in WebKitGTK.

/** The id of the element the overlays are put in. */
const OVERLAY_ROOT_ID = 'overlays';

/** The element to put an overlay in: the body where the page has none (a test's document). */
export function overlayRoot(): HTMLElement {
  return document.getElementById(OVERLAY_ROOT_ID) ?? document.body;
}
