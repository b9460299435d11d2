/** One entry of the built-in city table: its name, its point and, on a parent only, its children. */
export interface CityNode {
  /** The Chinese name as shown; never empty, never holds "·" or a space. */
  readonly n: string;
  /** The point: longitude, then latitude, in degrees. */
  readonly g: readonly [number, number];
  /** The children in display order; absent on a leaf, never empty. */
  readonly d?: readonly CityNode[];
}
