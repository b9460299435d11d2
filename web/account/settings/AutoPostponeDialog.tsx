// The switch of the daily roll-forward of unfinished one-off tasks. It only changes the
// setting: the roll-forward itself runs at the next start or login.
import { useDisplaySettingsStore } from '../../core/stores/displaySettingsStore';
import { DoneButton, SettingsDialogFrame } from './SettingsDialogFrame';
import { ToggleRow } from './SettingRows';

export function AutoPostponeDialog({ onClose }: { onClose: () => void }) {
  const autoPostpone = useDisplaySettingsStore((st) => st.autoPostpone);
  const update = useDisplaySettingsStore((st) => st.updateDisplaySettings);
  return (
    <SettingsDialogFrame title="未完成任务自动延期" onClose={onClose} footer={<DoneButton onClose={onClose} />}>
      <p className="text-xs leading-5 text-slate-500">
        开启后，每次打开应用会自动把近 3 天内未完成的任务滚到今天；同一条任务连续延期到第 7 天后将停止，避免永远跟着你。
      </p>
      <ToggleRow
        icon="refresh"
        label="自动延期未完成任务"
        desc="近 3 天未完成任务自动滚到今天"
        checked={autoPostpone}
        onChange={(on) => update({ autoPostpone: on })}
      />
      <p className="text-xs leading-5 text-slate-400">仅在打开应用时执行一次，一天内重复打开不会反复改动任务。</p>
    </SettingsDialogFrame>
  );
}
