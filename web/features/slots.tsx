// Parts of the feature screens that other screens provide. Until a screen exists its place
// holds a stand-in here; the screen then replaces the import in its users and its entry
// here is deleted.
import { ConfirmDialog } from '../screens/ui/ConfirmDialog';

export interface HistoryFilter {
  entity: string;
  recordId: string;
}

/** Stand-in of the record history: an empty "历史版本" dialog that closes again. */
export function HistoryDialog({ onClose }: { filter: HistoryFilter; onClose: () => void }) {
  return <ConfirmDialog open title="历史版本" message="" confirmText="关闭" cancelText={null} onConfirm={onClose} onCancel={onClose} />;
}
