// The typed date of the almanac and the picker: digits only, applied once it names a real day.

/** Keeps the first `max` digits of what was typed. */
export function digitsOnly(text: string, max: number): string {
  return text.replace(/[^0-9]/g, '').slice(0, max);
}

/** A year the entries accept. */
export function isEntryYear(year: number): boolean {
  return year >= 1900 && year <= 2100;
}

/** The local day the three texts name, or null while they name none (yet). */
export function enteredDay(yearText: string, monthText: string, dayText: string): Date | null {
  if (!yearText || !monthText || !dayText) return null;
  const y = Number(yearText);
  const m = Number(monthText);
  const d = Number(dayText);
  if (!isEntryYear(y) || m < 1 || m > 12 || d < 1 || d > 31) return null;
  const date = new Date(y, m - 1, d);
  if (date.getFullYear() !== y || date.getMonth() !== m - 1 || date.getDate() !== d) return null;
  return date;
}
