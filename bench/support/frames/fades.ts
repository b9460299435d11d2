// The page's entrance fades as the style sheet's rules define them (their durations and easings,
// written here and not read from the page, so a page that drifted from them cannot set its own
// floor): an opening whose card fades in cannot show the card half visible sooner than the fade
// takes from its first frame to half opacity, however fast the page draws.
export type Fade = 'overlay-in' | 'dialog-in' | 'fade-up';

const FADES: Record<Fade, { ms: number; easing: [number, number, number, number] }> = {
  // `ease`
  'overlay-in': { ms: 180, easing: [0.25, 0.1, 0.25, 1] },
  'dialog-in': { ms: 240, easing: [0.22, 1, 0.36, 1] },
  'fade-up': { ms: 320, easing: [0.22, 1, 0.36, 1] },
};

/** A CSS cubic-bezier easing: the eased progress at time fraction `x` (0..1). */
function eased([x1, y1, x2, y2]: [number, number, number, number], x: number): number {
  const at = (a: number, b: number, s: number) => 3 * (1 - s) * (1 - s) * s * a + 3 * (1 - s) * s * s * b + s * s * s;
  let lo = 0;
  let hi = 1;
  for (let i = 0; i < 40; i++) {
    const mid = (lo + hi) / 2;
    if (at(x1, x2, mid) < x) lo = mid;
    else hi = mid;
  }
  return at(y1, y2, (lo + hi) / 2);
}

/**
 * How long after their first frame the fades, started together on a card and its ancestors, show
 * the card at half opacity (the product of their opacities reaching 0.5), in ms.
 */
export function halfOpacityMs(fades: readonly Fade[]): number {
  for (let ms = 0; ; ms += 0.1) {
    const opacity = fades.reduce((o, f) => o * eased(FADES[f].easing, Math.min(1, ms / FADES[f].ms)), 1);
    if (opacity >= 0.5) return ms;
  }
}

/** The fades as the style sheet defines them, for a printed floor. */
export function fadesText(fades: readonly Fade[]): string {
  return fades.map((f) => `${f} ${FADES[f].ms} ms, cubic-bezier(${FADES[f].easing.join(', ')})`).join(' inside ');
}
