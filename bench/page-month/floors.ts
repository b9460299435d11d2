// The floor the day panel's actions are set beside (actions.ts measures it, driver.ts prints it).
export const PANEL_FLOOR = 'a key that recolours a dot in the open day panel';
// The floors of the panel's opening and closing: a dim layer laid over the whole window or taken off it.
export const DIM_ON_FLOOR = 'a key that dims the whole window (open floor)';
export const DIM_OFF_FLOOR = 'a key that takes the dim off the whole window (close floor)';
