// The rows the settings dialogs are built of. All are controlled: they show the value they
// are given, so a value the settings store refuses springs back at once.
import type { ChangeEvent } from 'react';
import { Icon, type IconName } from '../../screens/ui/Icon';

export interface ToggleRowProps {
  icon: IconName;
  label: string;
  desc: string;
  checked: boolean;
  onChange: (checked: boolean) => void;
}

/** A switch with its explanation; the whole row is its label, so any click on it toggles. */
export function ToggleRow({ icon, label, desc, checked, onChange }: ToggleRowProps) {
  return (
    <label className="flex cursor-pointer items-center gap-3 rounded-xl border border-slate-200 px-3 py-2.5 hover:bg-slate-50">
      <span className="min-w-0 flex-1">
        <span className="flex items-center gap-2 text-sm font-medium text-slate-700">
          <Icon name={icon} size={15} className="shrink-0 text-slate-400" />
          {label}
        </span>
        <span className="mt-0.5 block pl-[23px] text-xs leading-5 text-slate-500">{desc}</span>
      </span>
      <input
        type="checkbox"
        className="size-4 shrink-0 cursor-pointer accent-brand-600"
        checked={checked}
        onChange={(e) => onChange(e.target.checked)}
      />
    </label>
  );
}

export interface SliderRowProps {
  label: string;
  value: number;
  min: number;
  max: number;
  onChange: (value: number) => void;
}

export function SliderRow({ label, value, min, max, onChange }: SliderRowProps) {
  return (
    <div>
      <div className="text-sm font-medium text-slate-700">{label}</div>
      <div className="mt-1 flex items-center gap-3">
        <input
          type="range"
          className="min-w-0 flex-1 cursor-pointer accent-brand-600"
          aria-label={label}
          min={min}
          max={max}
          step={1}
          value={value}
          onChange={(e: ChangeEvent<HTMLInputElement>) => onChange(Number(e.target.value))}
        />
        <span className="w-10 shrink-0 text-right text-sm text-slate-600 tabular-nums">{value}px</span>
      </div>
    </div>
  );
}

export interface ColorRowProps {
  label: string;
  /** "#" and six hexadecimal digits. */
  value: string;
  onChange: (color: string) => void;
}

export function ColorRow({ label, value, onChange }: ColorRowProps) {
  return (
    <div>
      <div className="text-sm font-medium text-slate-700">{label}</div>
      <div className="mt-1 flex items-center gap-3">
        <input
          type="color"
          className="h-10 w-12 shrink-0 cursor-pointer rounded-lg border border-slate-200 bg-white p-0.5"
          aria-label={label}
          value={value}
          onChange={(e) => onChange(e.target.value.toLowerCase())}
        />
        <span className="font-mono text-sm text-slate-600">{value.toUpperCase()}</span>
      </div>
    </div>
  );
}
