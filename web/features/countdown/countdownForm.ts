// What the countdown editor offers and how its choices combine.
import type { AnniversaryRuleKind, CalendarKind } from '../../core/db/types';
import { lunarDateText, lunarYmdOf } from '../../core/domain/almanac';
import { parseYmd } from '../../core/domain/dates';

export interface CountdownRuleOption {
  value: AnniversaryRuleKind;
  label: string;
  hint: string;
}

export const countdownRuleOptions: readonly CountdownRuleOption[] = [
  { value: 'monthly', label: '整月', hint: '每月同一天提醒' },
  { value: 'hundred_day', label: '百天', hint: '每满 100 天提醒' },
  { value: 'yearly', label: '整年', hint: '每年周年提醒' },
];

export const countdownColors = ['#f43f5e', '#f59e0b', '#10b981', '#3b82f6', '#8b5cf6'] as const;

/** Why a lunar countdown offers no monthly reminder. */
export const lunarMonthlyTooltip = '农历月长 29/30 天浮动，不支持整月提醒';

/**
 * The rules after the user switches one: count-up excludes every other rule; the others
 * are kept in the order they were switched on.
 */
export function toggleRule(rules: readonly AnniversaryRuleKind[], rule: AnniversaryRuleKind): AnniversaryRuleKind[] {
  if (rule === 'countup') return rules.includes('countup') ? [] : ['countup'];
  return rules.includes(rule) ? rules.filter((r) => r !== rule) : [...rules, rule];
}

/** The rules a countdown keeps on the calendar: a lunar month has no fixed length. */
export function rulesForCalendar(rules: readonly AnniversaryRuleKind[], calendar: CalendarKind): AnniversaryRuleKind[] {
  return calendar === 'lunar' ? rules.filter((r) => r !== 'monthly') : [...rules];
}

/** Whether a rule button can be used now. */
export function ruleEnabled(rule: AnniversaryRuleKind, rules: readonly AnniversaryRuleKind[], calendar: CalendarKind): boolean {
  if (rules.includes('countup')) return false;
  return !(rule === 'monthly' && calendar === 'lunar');
}

/** The lunar reading of a YYYY-MM-DD day, such as 农历2025年正月初一. */
export function lunarDateLabel(ymd: string): string {
  return `农历${lunarYmdOf(parseYmd(ymd)).year}年${lunarDateText(ymd)}`;
}
