// The countdown page's cards: each countdown with its view model, by next hit, then title.
import type { AnniversaryRecord } from '../../core/db/types';
import { buildCountdownInfo, type CountdownInfo } from '../../core/domain/countdown';

export interface CountdownCard {
  ann: AnniversaryRecord;
  info: CountdownInfo;
}

/**
 * Count-ups stand at their target date, countdowns at their next hit; the same day goes by
 * title in the user's collation, and the sort keeps the store's order for full ties.
 */
export function countdownCards(anniversaries: readonly AnniversaryRecord[], today: Date): CountdownCard[] {
  const collator = new Intl.Collator(undefined);
  return anniversaries
    .map((ann) => ({ ann, info: buildCountdownInfo(ann, today) }))
    .sort((a, b) => {
      if (a.info.hitDate !== b.info.hitDate) return a.info.hitDate < b.info.hitDate ? -1 : 1;
      return collator.compare(a.info.title, b.info.title);
    });
}
