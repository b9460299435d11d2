// The statistics page's figures, shared by the page side (actions.ts) and the driver's aims.
/** The click on the header's link to the page drawn with its cards (placeholders while it reads). */
export const STATS_PAGE = 'open the statistics page (placeholders drawn)';
/** The same click to the task cards drawn from every stored task. */
export const STATS_FILLED = 'open the statistics page (cards filled)';
/** What the filled cards cannot beat: every stored task read by one bare getAll, then a paint. */
export const STATS_BARE_READ = 'a key that reads every stored task (bare getAll, floor)';
/** What the page's first frame cannot beat: a click on a square of the harness's own that recolours it. */
export const CLICK_FLOOR = 'a click that recolours a square (click floor)';
