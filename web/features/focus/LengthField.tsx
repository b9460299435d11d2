import { useState } from 'react';

/** A whole number of minutes from a typed value, or null when the value is no usable length. */
export function lengthMinutes(text: string): number | null {
  if (text.trim() === '') return null;
  const value = Number(text);
  if (!Number.isFinite(value) || value < 1 || value > 120) return null;
  return Math.round(value);
}

interface LengthFieldProps {
  label: string;
  value: number;
  onValid: (minutes: number) => void;
}

/**
 * One phase length. While the user types, the field shows what was typed and passes on every
 * usable value; on leaving it, it shows the stored length again, so a rejected entry reverts.
 */
export function LengthField({ label, value, onValid }: LengthFieldProps) {
  const [draft, setDraft] = useState<string | null>(null);
  return (
    <label className="block text-xs text-slate-500">
      {label}
      <input
        type="number"
        min={1}
        max={120}
        className="input nums mt-1 w-full"
        aria-label={`${label}分钟`}
        value={draft ?? String(value)}
        onChange={(e) => {
          setDraft(e.target.value);
          const minutes = lengthMinutes(e.target.value);
          if (minutes !== null) onValid(minutes);
        }}
        onBlur={() => setDraft(null)}
      />
    </label>
  );
}
