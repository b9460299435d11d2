import { useClassConfigStore } from '../../core/stores/classConfigStore';
import { Icon } from '../ui/Icon';

/** Stands under the header once timetable settings kept offline were refused by the server: names them and why. */
export function KeptSettingsNotice() {
  const line = useClassConfigStore((s) => s.keptRefused);
  const dismiss = useClassConfigStore((s) => s.dismissKeptRefused);
  if (!line) return null;
  return (
    <div
      role="alert"
      data-kept-settings-notice=""
      className="flex w-full shrink-0 items-start gap-2 rounded-xl border border-amber-200 bg-amber-50 px-3 py-2 text-sm text-amber-700"
    >
      <Icon name="alert" size={16} className="mt-0.5 shrink-0" />
      <span className="min-w-0 flex-1 break-words">{line}</span>
      <button type="button" className="shrink-0 font-medium hover:underline" onClick={dismiss}>
        知道了
      </button>
    </div>
  );
}
