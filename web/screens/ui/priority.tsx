import type { TaskPriority } from '../../core/db/types';

export interface PriorityOption {
  value: TaskPriority;
  label: string;
  /** Background class of the priority's dot. */
  dot: string;
}

export const priorityOptions: readonly PriorityOption[] = [
  { value: '', label: '无', dot: 'bg-slate-300' },
  { value: 'high', label: '高', dot: 'bg-red-500' },
  { value: 'medium', label: '中', dot: 'bg-amber-500' },
  { value: 'low', label: '低', dot: 'bg-slate-400' },
];

/** The dot class of a priority; "" for a value outside the list. */
export function priorityDotClass(value: unknown): string {
  return priorityOptions.find((o) => o.value === value)?.dot ?? '';
}

export interface PrioritySelectProps {
  value: TaskPriority;
  onChange: (value: TaskPriority) => void;
}

export function PrioritySelect({ value, onChange }: PrioritySelectProps) {
  return (
    <div role="group" aria-label="优先级" className="inline-flex gap-1">
      {priorityOptions.map((o) => {
        const active = o.value === value;
        return (
          <button
            key={o.value || 'none'}
            type="button"
            aria-pressed={active}
            onClick={() => onChange(o.value)}
            className={`inline-flex min-h-11 items-center gap-1.5 rounded-lg border px-2.5 text-xs transition-colors sm:min-h-0 sm:py-1.5 ${
              active
                ? 'border-brand-500 bg-brand-50 font-medium text-brand-700'
                : 'border-slate-200 bg-white text-slate-600 hover:bg-slate-50'
            }`}
          >
            <span className={`size-2 rounded-full ${o.dot}`} aria-hidden="true" />
            {o.label}
          </button>
        );
      })}
    </div>
  );
}
