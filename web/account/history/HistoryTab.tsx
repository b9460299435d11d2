import type { ReactNode } from 'react';

export function HistoryTab({ active, onClick, children }: { active: boolean; onClick: () => void; children: ReactNode }) {
  return (
    <button
      type="button"
      role="tab"
      aria-selected={active}
      className={`flex-1 rounded-lg border px-3 py-1.5 text-sm transition-colors max-sm:min-h-11 ${
        active ? 'border-brand-500 bg-brand-50 font-medium text-brand-700 dark:text-brand-300' : 'border-slate-200 text-slate-500 hover:bg-slate-50'
      }`}
      onClick={onClick}
    >
      {children}
    </button>
  );
}
