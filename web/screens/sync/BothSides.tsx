import type { ReactNode } from 'react';

/** A value asked about, as this device has it ("我的") beside the server's, in every question that asks one. */
export function BothSides({ mine, theirs }: { mine: ReactNode; theirs: ReactNode }) {
  return (
    <div className="grid grid-cols-2 gap-2 text-xs">
      <div className="min-w-0">
        <div className="mb-0.5 text-slate-400">我的</div>
        <div className="rounded bg-brand-50 px-1.5 py-0.5 break-words whitespace-pre-line text-brand-700 dark:text-brand-400" data-conflict-side="mine">
          {mine}
        </div>
      </div>
      <div className="min-w-0">
        <div className="mb-0.5 text-slate-400">服务器</div>
        <div className="rounded bg-slate-100 px-1.5 py-0.5 break-words whitespace-pre-line text-slate-700" data-conflict-side="theirs">
          {theirs}
        </div>
      </div>
    </div>
  );
}
