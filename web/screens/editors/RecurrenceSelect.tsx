// The repeat choice of the task and reminder forms: the five plain rules, and a last option
// that opens the custom picker and reads the current parameterised rule while one is set.
import type { RecurrenceRule } from '../../core/db/types';
import { isCustomRecurrence, recurrenceLabel } from '../../core/domain/recurrence';

const PLAIN_RULES: ReadonlyArray<{ value: RecurrenceRule; label: string }> = [
  { value: '', label: '不重复' },
  { value: 'daily', label: '每天' },
  { value: 'weekly', label: '每周' },
  { value: 'monthly', label: '每月' },
  { value: 'yearly', label: '每年' },
];
const CUSTOM = 'custom';
// A browser fires no change when the option already selected is chosen again, so a set custom
// rule is shown by a hidden copy of the last option: choosing the visible one is then always a
// change, and reopens the picker on the rule.
const SHOWN_CUSTOM = '__shown_custom__';

export interface RecurrenceSelectProps {
  rule: RecurrenceRule;
  label: string;
  className: string;
  /** A plain rule was chosen. */
  onRule: (rule: RecurrenceRule) => void;
  /** The last option was chosen: open the custom picker. */
  onCustom: () => void;
}

export function RecurrenceSelect({ rule, label, className, onRule, onCustom }: RecurrenceSelectProps) {
  const plain = PLAIN_RULES.some((r) => r.value === rule);
  const customLabel = isCustomRecurrence(rule) ? recurrenceLabel(rule) : '自定义…';
  return (
    <select
      className={className}
      aria-label={label}
      value={plain ? rule : SHOWN_CUSTOM}
      onChange={(e) => {
        if (e.target.value === CUSTOM) onCustom();
        else if (e.target.value !== SHOWN_CUSTOM) onRule(e.target.value as RecurrenceRule);
      }}
    >
      {PLAIN_RULES.map((r) => (
        <option key={r.value || 'none'} value={r.value}>
          {r.label}
        </option>
      ))}
      <option value={CUSTOM}>{customLabel}</option>
      {plain ? null : (
        <option value={SHOWN_CUSTOM} hidden>
          {customLabel}
        </option>
      )}
    </select>
  );
}
