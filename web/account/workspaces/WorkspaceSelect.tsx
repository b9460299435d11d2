// The "归属工作空间" field of a record editor. It holds no state: the caller keeps the
// value (the empty text for the main workspace) and decides when the record is saved.
import { useId } from 'react';
import { useWorkspaceStore } from '../../core/stores/workspaceStore';

export interface WorkspaceSelectProps {
  value: string;
  onChange: (value: string) => void;
  className?: string;
}

export function WorkspaceSelect({ value, onChange, className }: WorkspaceSelectProps) {
  const list = useWorkspaceStore((s) => s.list);
  const id = useId();
  // No workspace at all (or the list not loaded yet): the editor offers no choice.
  if (list.length === 0) return null;
  // A workspace that is gone shows as the main one, yet the caller's value stays as it was
  // until the user picks; a controlled select would otherwise report nothing and look stale.
  const known = value === '' || list.some((w) => w.id === value);
  return (
    <div className={className}>
      <label htmlFor={id} className="mb-1 block text-xs text-slate-500">
        归属工作空间
      </label>
      <select id={id} className="input w-full" value={known ? value : ''} onChange={(e) => onChange(e.target.value)}>
        <option value="">主工作空间</option>
        {list.map((w) => (
          <option key={w.id} value={w.id}>
            {w.name}
          </option>
        ))}
      </select>
    </div>
  );
}

/** The stored form of the field's value: the main workspace is null, never the empty text. */
export function workspaceIdOf(value: string): string | null {
  return value === '' ? null : value;
}
