// Finding a city of the built-in table by its own name, for the picker's label and highlight.
import type { CityNode } from './cityNode';
import { cityTable } from './cityTable';

export interface CityChain {
  /** From the first-level entry down to the match. */
  chain: CityNode[];
  leaf: CityNode;
}

export function findChildByName(list: readonly CityNode[] | undefined, name: string): CityNode | undefined {
  return list?.find((entry) => entry.n === name);
}

/**
 * Province by province: a second-level match before any third-level one of the same province,
 * yet a third-level match of an earlier province before a second-level one of a later province.
 * First-level names are never matched.
 */
export function findCityChain(name: string, table: readonly CityNode[] = cityTable): CityChain | undefined {
  for (const province of table) {
    const city = findChildByName(province.d, name);
    if (city) return { chain: [province, city], leaf: city };
    for (const child of province.d ?? []) {
      const district = findChildByName(child.d, name);
      if (district) return { chain: [province, child, district], leaf: district };
    }
  }
  return undefined;
}
