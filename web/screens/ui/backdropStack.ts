// The blur behind open dialogs, drawn as a `filter` on what lies beneath them rather than as a
// `backdrop-filter` on their dim layers. Where the engine composites in software (Chromium
// without a GPU, WebKitGTK), a backdrop filter is worked out again over its whole rectangle in
// every frame that changes anything over or under it, so each action in an open dialog cost a
// full-window blur; a filtered element is blurred once and reused until it changes itself.
//
// Blur is linear, so blurring the page and the cards of the dialogs beneath, and leaving every
// uniform dim layer sharp, gives the same picture inside the window as stacked backdrop filters:
// with two dialogs open the page is blurred twice and the lower card once. A dim layer covering
// the window is never blurred: that would fade it out towards the window's edges.
//
// Where the engine composites in software (softwareCompositing) nothing is blurred: the dim layer
// alone lies over the page, as the narrow layout's bottom bar goes without its backdrop blur
// there. Even blurred once and kept, the page was blurred over the whole window on the CPU in
// every frame of the blur's fade-in, of the card's fade beside it, and again whenever the page
// beneath changed; the cards of the dialogs came half visible only after several of those frames.
import { ENTRANCE_ANIMATIONS } from './afterEntrances';
import { afterNextPaint } from './afterNextPaint';
import { prefersReducedMotion } from './gestures';
import { compositesInSoftware } from './softwareCompositing';

/** One layer's blur, the same radius as the backdrop blur it stands for. */
export const BACKDROP_BLUR = 'blur(8px)';

/** The fade-in of the blur, in step with the dim layer's `overlay-in` animation. */
export const BACKDROP_BLUR_TRANSITION = 'filter 180ms ease';

/**
 * Marks the element that lies beneath every dialog in place of the page's root, for a page that
 * keeps something of its own above the dialogs (the pinned title bar).
 */
export const BENEATH_DIALOGS_ATTRIBUTE = 'data-beneath-dialogs';

/**
 * Set on every element this module blurs, for the styles that differ beneath a dialog (a layer
 * of its own inside a blurred element has the whole blur worked out again in every frame).
 */
export const BLURRED_ATTRIBUTE = 'data-blurred';

const backdrops: HTMLElement[] = [];
/** Told when the last open backdrop goes: the page beneath is in sight again. */
const clearedListeners = new Set<() => void>();
/** The elements this module has filtered, with their blur count, to undo what is no longer due. */
let filtered = new Map<HTMLElement, number>();

function beneathDialogs(): HTMLElement | null {
  return document.querySelector<HTMLElement>(`[${BENEATH_DIALOGS_ATTRIBUTE}]`) ?? document.getElementById('root');
}

function zIndexOf(backdrop: HTMLElement): number {
  const layer = backdrop.parentElement;
  const z = layer ? Number.parseInt(getComputedStyle(layer).zIndex, 10) : Number.NaN;
  return Number.isNaN(z) ? 0 : z;
}

/** The open backdrops from the bottom up: by their layers' z-index, then by document order. */
function stackOrder(): HTMLElement[] {
  const z = new Map(backdrops.map((b) => [b, zIndexOf(b)]));
  return [...backdrops].sort((a, b) => {
    const byZ = z.get(a)! - z.get(b)!;
    if (byZ !== 0) return byZ;
    return a.compareDocumentPosition(b) & Node.DOCUMENT_POSITION_FOLLOWING ? -1 : 1;
  });
}

function blurOf(count: number): string {
  return Array.from({ length: count }, () => BACKDROP_BLUR).join(' ');
}

/** How many times each element beneath an open dialog is to be blurred. */
function dueBlurs(): Map<HTMLElement, number> {
  const due = new Map<HTMLElement, number>();
  const stack = stackOrder();
  const page = beneathDialogs();
  if (page && stack.length > 0) due.set(page, stack.length);
  stack.forEach((backdrop, at) => {
    const above = stack.length - 1 - at;
    if (above === 0) return;
    for (const part of Array.from(backdrop.parentElement?.children ?? [])) {
      if (part !== backdrop && part instanceof HTMLElement) due.set(part, above);
    }
  });
  return due;
}

/**
 * Takes the entrance animations inside a blurred element away once they have ended. An ended
 * animation that holds its last frame keeps its element on a layer of its own in Chromium (the
 * account menu the settings dialog was opened from, say), and a filtered element holding such a
 * layer has its whole blur worked out again by the compositor in every frame. With one layer
 * the filter is painted with the page's tiles and kept while the page doesn't change. The last
 * frame is the element's own look, so taking the animation away changes nothing on screen, and
 * a cancelled animation does not run again.
 */
function dropEndedEntrances(element: HTMLElement): void {
  for (const animation of element.getAnimations?.({ subtree: true }) ?? []) {
    if (!('animationName' in animation) || !ENTRANCE_ANIMATIONS.has(animation.animationName as string)) continue;
    if (animation.playState === 'finished') animation.cancel();
    else animation.finished.then(() => filtered.has(element) && animation.cancel(), () => undefined);
  }
}

/** Works the blur out afresh: after the page has moved its mark of what lies beneath the dialogs. */
export function restackBackdrops(): void {
  const due = dueBlurs();
  for (const [element] of filtered) {
    if (due.has(element)) continue;
    element.style.removeProperty('filter');
    element.style.removeProperty('transition');
    element.style.removeProperty('isolation');
    element.removeAttribute(BLURRED_ATTRIBUTE);
  }
  const software = compositesInSoftware();
  for (const [element, count] of due) {
    const before = filtered.get(element) ?? 0;
    if (before === count) continue;
    // Left sharp, it still stacks as a filtered element does, so the layers stack alike in either
    // look: nothing inside it can rise above the dialogs' layers by a z-index of its own.
    if (software) {
      element.style.isolation = 'isolate';
      continue;
    }
    element.style.filter = blurOf(count);
    element.setAttribute(BLURRED_ATTRIBUTE, '');
    if (before === 0) dropEndedEntrances(element);
    // Only the page fades its blur in: the cards beneath keep their own transitions. A closing
    // dialog takes its blur away at once, as its backdrop filter went with it.
    if (element === beneathDialogs()) {
      element.style.transition = count > before && !prefersReducedMotion() ? BACKDROP_BLUR_TRANSITION : '';
    }
  }
  filtered = due;
}

/** Whether any dialog's backdrop is open, so the page lies blurred beneath it. */
export function backdropHeld(): boolean {
  return backdrops.length > 0;
}

/** Calls `listener` each time the last open backdrop goes, before that frame is painted; returns the unsubscribe. */
export function onBackdropsCleared(listener: () => void): () => void {
  clearedListeners.add(listener);
  return () => clearedListeners.delete(listener);
}

/**
 * Blurs what lies beneath `backdrop` (a dim layer, a direct child of its dialog's layer) until the
 * returned release runs. Where the blur fades in, it starts once the dialog's first frame is
 * painted: drawing the page blurred for the first time is a pass over the whole window on the
 * CPU, and the dialog shows that much sooner without it. The fade begins from no blur at all and
 * the dim layer from clear, so that frame looks the same either way.
 */
export function holdBackdrop(backdrop: HTMLElement): () => void {
  let held = false;
  const hold = () => {
    held = true;
    backdrops.push(backdrop);
    restackBackdrops();
  };
  // Without the fade the blur is there with the dim layer's first frame, as it always was. In
  // software there is no blur to put off, and the page's isolation set a frame later would have
  // the whole window painted once more after the dialog's first frame.
  if (prefersReducedMotion() || compositesInSoftware()) hold();
  const cancel = held ? () => {} : afterNextPaint(hold);
  return () => {
    cancel();
    if (!held) return;
    backdrops.splice(backdrops.indexOf(backdrop), 1);
    restackBackdrops();
    if (backdrops.length === 0) for (const listener of [...clearedListeners]) listener();
  };
}
