// The fault notice as the page shows it (development preview only): "?fault=shell" draws the
// page whose shell failed, "?fault=dialog" a dialog whose body failed over the gallery.
import type { ReactNode } from 'react';
import { DialogFrame } from '../ui/DialogFrame';
import { ErrorBoundary } from '../ui/ErrorBoundary';

function Failing(): ReactNode {
  throw new Error('preview of a fault');
}

export function FaultPreview({ where, page }: { where: string; page: ReactNode }) {
  if (where === 'dialog') {
    return (
      <>
        {page}
        <DialogFrame title="提醒" icon="bell" iconClass="text-brand-600" widthClass="max-w-lg" onClose={() => {}}>
          <Failing />
        </DialogFrame>
      </>
    );
  }
  return (
    <div className="h-full bg-canvas" data-preview-root="">
      <ErrorBoundary place="shell">
        <Failing />
      </ErrorBoundary>
    </div>
  );
}
