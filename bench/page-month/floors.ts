// The floor the day panel's actions are set beside (actions.ts measures it, driver.ts prints it).
export const PANEL_FLOOR = 'a key that recolours a dot in the open day panel';
