// The one-line field of the sign-in card.
import type { HTMLAttributes, KeyboardEvent } from 'react';
import { PASSWORD_MAX_LENGTH } from './rules';
import { isActingEnter } from '../../screens/ui/enterKey';

export interface TextInputProps {
  value: string;
  onChange: (value: string) => void;
  onEnter?: () => void;
  type?: 'text' | 'password' | 'email';
  inputMode?: HTMLAttributes<HTMLInputElement>['inputMode'];
  placeholder?: string;
  autoComplete?: string;
}

export function TextInput({
  value,
  onChange,
  onEnter,
  type = 'text',
  inputMode,
  placeholder,
  autoComplete,
}: TextInputProps) {
  const onKeyDown = (e: KeyboardEvent<HTMLInputElement>) => {
    if (!isActingEnter(e) || !onEnter) return;
    e.preventDefault();
    onEnter();
  };
  return (
    <input
      className="input"
      type={type}
      value={value}
      inputMode={inputMode}
      placeholder={placeholder}
      aria-label={placeholder}
      autoComplete={autoComplete}
      maxLength={type === 'password' ? PASSWORD_MAX_LENGTH : undefined}
      onChange={(e) => onChange(type === 'password' ? e.target.value.slice(0, PASSWORD_MAX_LENGTH) : e.target.value)}
      onKeyDown={onKeyDown}
    />
  );
}
