// The actions' labels, shared by the page side (actions.ts) and the driver's aims.
export const REMINDERS = 500;
export const HABITS = 30;
export const OPEN_REMINDERS = `open "闹铃提醒" (the top of ${REMINDERS} rows drawn)`;
export const OPEN_HABITS = `open "习惯打卡" (the top of ${HABITS} cards drawn)`;
export const CHECK_IN = 'one check-in (button turned)';
export const TYPE_IN_FORM = `type a letter into the form above the ${REMINDERS} rows`;
/** What no change over the open reminders dialog beats: one pixel inside it changed by a key. */
export const REMINDERS_FLOOR = 'a key that changes a pixel over the reminders dialog (floor)';
