// The years the page can show and reckon in, 1583 to 9999, and the instants whose local day
// falls in them.
//
// The lower end is where the lunar library and the page agree on days: the library counts
// days before 15 October 1582 in the Julian calendar (and refuses the ten days the Gregorian
// reform skipped) while Date counts them in the Gregorian one, so the almanac and the lunar
// dates of earlier days would be wrong. The upper end is the last year a YYYY-MM-DD text can
// hold. Birthdays, anniversaries and every other day a user means lie between; a time or day
// outside is damage from another writer, and nothing schedules or counts from it.

export const CALENDAR_YEARS = Object.freeze({ first: 1583, last: 9999 });

/** Milliseconds from the first local instant of the first year to the last of the last year. */
export const CALENDAR_TIMES = Object.freeze({
  first: new Date(CALENDAR_YEARS.first, 0, 1).getTime(),
  last: new Date(CALENDAR_YEARS.last + 1, 0, 1).getTime() - 1,
});

export function isCalendarYear(year: number): boolean {
  return Number.isInteger(year) && year >= CALENDAR_YEARS.first && year <= CALENDAR_YEARS.last;
}

/** A number of milliseconds whose local day lies within the calendar's years. */
export function isCalendarTime(v: unknown): v is number {
  return typeof v === 'number' && v >= CALENDAR_TIMES.first && v <= CALENDAR_TIMES.last;
}
