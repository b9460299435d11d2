// A card's shadow drawn by an element of its own, on a layer of its own (see the
// `data-card-shadow` styles). As the card's own box-shadow its blur is painted again with every
// change inside the card, and where the engine paints in software (WebKitGTK here) that blur is
// much of such a frame: half the cost of a month switch on the month grid. The element lies over
// the card, not under it: a shadow falls only outside its box, so it covers nothing of the card,
// and the card itself stays on the page's own layer. Beneath a dialog's blur the layer goes.
//
// The shadow is drawn four times, each copy clipped to one band around the card: above it and
// below it (the rounded corners with them), left and right of it between those. Each band also
// reaches a corner's depth into the card, where a shadow draws nothing, so that no band's edge
// lies on the card's edge and cuts into the shadow's own antialiased edge there. The bands meet
// without overlapping and together show the one shadow, but each copy's blur is worked out over
// its band only: drawn whole, WebKitGTK painting in software worked it out over the card's whole
// area, though the card covers all of it but the rim. Where two bands meet on a fraction of a
// pixel, that row differs from the whole shadow by a level or two.

/** Beyond the shadow's farthest reach (its wide part: 16px of blur, 6px down, 6px in). */
const REACH = '32px';
/** The card's corner radius (rounded-2xl): the top and bottom bands take the corners. */
const CORNER = '16px';

/** The four bands each copy is clipped to, measured on the copy's own box. */
export const shadowBands = [
  `inset(-${REACH} -${REACH} calc(100% - ${CORNER}) -${REACH})`,
  `inset(calc(100% - ${CORNER}) -${REACH} -${REACH} -${REACH})`,
  `inset(${CORNER} calc(100% - ${CORNER}) ${CORNER} -${REACH})`,
  `inset(${CORNER} -${REACH} ${CORNER} calc(100% - ${CORNER}))`,
];

/** The card's own style beside a CardShadow: no box-shadow of its own. */
export const cardNoShadow = { boxShadow: 'none' } as const;

/**
 * The shadow of the card it sits beside, inside a relatively positioned box of the card's size.
 * `beneath`: drawn before a positioned card, under it as the card's own box-shadow was, and
 * painted with the page (no layer of its own).
 */
export function CardShadow({ beneath = false }: { beneath?: boolean } = {}) {
  const copy = beneath ? copyBeneath : copyOver;
  return (
    <div aria-hidden="true" className="pointer-events-none absolute inset-0" data-card-shadow={beneath ? undefined : ''}>
      {shadowBands.map((clipPath) => (
        <div key={clipPath} className={copy.className} style={{ boxShadow: copy.boxShadow, clipPath }} />
      ))}
    </div>
  );
}

/** Over the card: each copy is the card's box with the card's shadow. */
const copyOver = { className: 'absolute inset-0 rounded-2xl', boxShadow: 'var(--shadow-card)' };

/**
 * Beneath the card: each copy is a box 1px inside the card casting the same shadow (each part
 * 1px wider). A card with an opaque background has the engines cut its own shadow out 1px inside
 * its edge, so that the shadow runs on under the antialiased edge of its rounded corners; a copy
 * of the card's size, with no background, would cut it out on the edge and leave the corners a
 * few levels lighter.
 */
const copyBeneath = { className: 'absolute inset-px rounded-[15px]', boxShadow: 'var(--shadow-card-beneath)' };
