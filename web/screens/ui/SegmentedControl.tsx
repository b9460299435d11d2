import { Icon, type IconName } from './Icon';

export interface SegmentOption<V extends string = string> {
  value: V;
  label: string;
  icon?: IconName;
}

export interface SegmentedControlProps<V extends string = string> {
  options: readonly SegmentOption<V>[];
  value: V;
  onChange: (value: V) => void;
  className?: string;
  /** Classes of each label, to hide the labels visually where room is short (the icons stay). */
  labelClassName?: string;
}

export function SegmentedControl<V extends string = string>({ options, value, onChange, className = '', labelClassName }: SegmentedControlProps<V>) {
  return (
    <div className={`flex w-full gap-1 rounded-xl bg-slate-100 p-1 ${className}`}>
      {options.map((o) => {
        const active = o.value === value;
        return (
          <button
            key={o.value}
            type="button"
            aria-pressed={active}
            onClick={() => onChange(o.value)}
            // A title rather than the sheet's tooltip: that one is drawn as content, which
            // would join the button's name.
            title={labelClassName ? o.label : undefined}
            className={`flex min-h-11 flex-1 items-center justify-center gap-1.5 rounded-lg px-2 text-sm transition-colors sm:min-h-0 sm:py-1.5 ${
              active ? 'bg-white font-medium text-slate-800 shadow-sm' : 'text-slate-500 hover:text-slate-700'
            }`}
          >
            {o.icon ? <Icon name={o.icon} size={16} /> : null}
            {labelClassName ? <span className={labelClassName}>{o.label}</span> : o.label}
          </button>
        );
      })}
    </div>
  );
}
