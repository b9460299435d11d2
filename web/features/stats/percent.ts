// How the statistics page writes a completion rate.

/** The nearest whole percent, a half going up; "—" without a rate. */
export function percentText(rate: number | null): string {
  if (rate === null) return '—';
  // Rounded on the integer scale: 29/200 × 100 is 14.499… in floating point, yet 14.5 by intent.
  return `${Math.floor(Math.round(rate * 1e6) / 1e4 + 0.5)}%`;
}

/** A bar part's height: its share of the column, at least 2 px when there is anything. */
export function barHeight(value: number, scale: number): string {
  if (value <= 0) return '0';
  return `max(2px, ${Math.min(100, (value / scale) * 100)}%)`;
}
