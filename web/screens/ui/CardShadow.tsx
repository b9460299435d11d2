// A card's shadow drawn by an element of its own, on a layer of its own (see the
// `data-card-shadow` styles). As the card's own box-shadow its blur is painted again with every
// change inside the card, and where the engine paints in software (WebKitGTK here) that blur is
// much of such a frame: half the cost of a month switch on the month grid. The element lies over
// the card, not under it: a shadow falls only outside its box, so it covers nothing of the card,
// and the card itself stays on the page's own layer. Beneath a dialog's blur the layer goes.

const shadowStyle = { boxShadow: 'var(--shadow-card)' } as const;

/** The card's own style beside a CardShadow: no box-shadow of its own. */
export const cardNoShadow = { boxShadow: 'none' } as const;

/** The shadow of the card it sits beside, inside a relatively positioned box of the card's size. */
export function CardShadow() {
  return <div aria-hidden="true" className="pointer-events-none absolute inset-0 rounded-2xl" style={shadowStyle} data-card-shadow="" />;
}
