import { useSyncStore } from '../../core/stores/syncStore';
import { useUiStore } from '../../core/stores/uiStore';
import { Icon } from '../ui/Icon';

/** Stands under the header while the sync engine has stopped for a reason; opens the account centre. */
export function SyncBanner() {
  const reason = useSyncStore((s) => s.syncReason);
  const openAccount = useUiStore((s) => s.openAccount);
  if (!reason) return null;
  return (
    <button
      type="button"
      onClick={openAccount}
      data-sync-banner=""
      className="flex w-full shrink-0 items-center gap-2 rounded-xl border border-amber-200 bg-amber-50 px-3 py-2 text-left text-sm text-amber-700"
    >
      <Icon name="alert" size={16} className="shrink-0" />
      <span className="min-w-0 flex-1">
        {reason}（点击查看账户）
      </span>
    </button>
  );
}
