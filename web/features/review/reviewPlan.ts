// Spaced review after the forgetting curve: one review 1, 2, 4, 7, 15 and 30 days after the
// first study day.
import { addDays, formatYmd, parseYmd } from '../../core/domain/dates';

export const reviewIntervals: readonly number[] = [1, 2, 4, 7, 15, 30];

export interface ReviewRow {
  round: number;
  offset: number;
  date: string;
}

/**
 * The plan counted in calendar days from `firstDay` (YYYY-MM-DD); from today when the field
 * was emptied. Local calendar days, so a daylight-saving change moves no review.
 */
export function reviewPlan(firstDay: string, now: Date = new Date()): ReviewRow[] {
  const base = /^\d{4}-\d{2}-\d{2}$/.test(firstDay) ? parseYmd(firstDay) : now;
  return reviewIntervals.map((offset, i) => ({ round: i + 1, offset, date: formatYmd(addDays(base, offset)) }));
}

export function reviewContent(round: number, topic: string): string {
  return `【复习·第${round}轮】${topic.trim()}`;
}
