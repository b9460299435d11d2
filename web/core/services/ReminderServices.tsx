// Reminder engine and daily digest. Renders nothing.
export function ReminderServices(): null {
  return null;
}
