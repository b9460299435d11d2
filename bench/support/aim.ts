// One verdict line per aim, in the form scripts/bench counts:
//   AIM met    <what is measured>: <figure> (aim <aim>)
//   AIM MISSED <what is measured>: <figure> (aim <aim>)
// The label says what the figure measures (a median, a p95, per edit or in total), so a reader
// never has to guess which of two numbers the aim is about.

export interface Aim {
  /** What the figure measures, e.g. "push of 1,000 queued edits, median of 5, Chromium". */
  label: string;
  value: number;
  /** The bound: below it (or, with atLeast, at or above it) the aim is met. */
  aim: number;
  unit: string;
  atLeast?: boolean;
  /** Extra words after the figure, e.g. the floor measured beside it. */
  note?: string;
}

export function aimMet(a: Aim): boolean {
  return a.atLeast ? a.value >= a.aim : a.value < a.aim;
}

export function aimLine(a: Aim): string {
  const figure = `${round(a.value)} ${a.unit}`.trim();
  const bound = `${a.atLeast ? '≥' : '<'} ${round(a.aim)} ${a.unit}`.trim();
  const verdict = aimMet(a) ? 'AIM met   ' : 'AIM MISSED';
  return `${verdict} ${a.label}: ${figure} (aim ${bound})${a.note ? `; ${a.note}` : ''}`;
}

export function printAim(a: Aim): boolean {
  console.log(aimLine(a));
  return aimMet(a);
}

function round(v: number): string {
  if (!Number.isFinite(v) || Number.isInteger(v)) return String(v);
  return Math.abs(v) >= 100 ? v.toFixed(0) : Math.abs(v) >= 10 ? v.toFixed(1) : v.toFixed(2);
}
