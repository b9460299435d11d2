// One verdict line per aim, in the form scripts/bench counts:
//   AIM met    <what is measured>: <figure> (aim <aim>)
//   AIM MISSED <what is measured>: <figure> (aim <aim>)
// The label says what the figure measures (a median, a p95, per edit or in total), so a reader
// never has to guess which of two numbers the aim is about.
//
// A bench that missed one of its aims ends with exit status 3 (AIMS_MISSED_EXIT), also when run on
// its own; any other failure keeps its own status (an uncaught error ends Node with 1).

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

/** The exit status of a bench that measured everything and missed an aim (scripts/bench reads it). */
export const AIMS_MISSED_EXIT = 3;

export function aimMet(a: Aim): boolean {
  return a.atLeast ? a.value >= a.aim : a.value < a.aim;
}

export function aimLine(a: Aim): string {
  const figure = `${round(a.value)} ${a.unit}`.trim();
  const bound = `${a.atLeast ? '≥' : '<'} ${round(a.aim)} ${a.unit}`.trim();
  const verdict = aimMet(a) ? 'AIM met   ' : 'AIM MISSED';
  return `${verdict} ${a.label}: ${figure} (aim ${bound})${a.note ? `; ${a.note}` : ''}`;
}

/** Prints the verdict; a miss sets the process's exit status unless a failure set one already. */
export function printAim(a: Aim): boolean {
  console.log(aimLine(a));
  const met = aimMet(a);
  if (!met && !process.exitCode) process.exitCode = AIMS_MISSED_EXIT;
  return met;
}

function round(v: number): string {
  if (!Number.isFinite(v) || Number.isInteger(v)) return String(v);
  return Math.abs(v) >= 100 ? v.toFixed(0) : Math.abs(v) >= 10 ? v.toFixed(1) : v.toFixed(2);
}
