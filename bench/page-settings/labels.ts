// The actions' labels, shared by the page side (actions.ts) and the driver's aims.
/** The click on "日历显示" in the opened account menu, to the dialog's card half visible. */
export const OPEN_DISPLAY_SETTINGS = 'open "日历显示"';
