// The actions' labels, shared by the page side (actions.ts) and the driver's aims.
export const REMINDERS = 500;
export const HABITS = 30;
export const OPEN_REMINDERS = `open "闹铃提醒" (${REMINDERS} rows drawn)`;
export const OPEN_HABITS = `open "习惯打卡" (${HABITS} cards drawn)`;
export const CHECK_IN = 'one check-in (button turned)';
