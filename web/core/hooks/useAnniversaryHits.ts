// The countdown hits of one day for the calendar views. Recomputed only when the
// countdown list or the day changes, since a month grid asks for every visible day
// on each render.
import { useMemo } from 'react';
import { anniversaryHitsOn, type AnniversaryHit } from '../domain/countdown';
import { useAnniversaryStore } from '../stores/anniversaryStore';

export function useAnniversaryHits(ymd: string): AnniversaryHit[] {
  const anniversaries = useAnniversaryStore((s) => s.anniversaries);
  return useMemo(() => anniversaryHitsOn(anniversaries, ymd), [anniversaries, ymd]);
}
