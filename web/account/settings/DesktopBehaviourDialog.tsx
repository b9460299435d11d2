// What the desktop window does on close and which key brings up quick add. The dialog only
// changes the two settings; the desktop bridge passes them to the host and reports back
// whether the key could be registered.
import type { HotkeyId } from '../../core/settings/displaySettings';
import { HOTKEY_IDS } from '../../core/settings/displaySettings';
import { useHotkeyStatus } from '../../core/services/hotkeyStatus';
import { useDisplaySettingsStore } from '../../core/stores/displaySettingsStore';
import { Icon } from '../../screens/ui/Icon';
import { DoneButton, SettingsDialogFrame } from './SettingsDialogFrame';
import { ToggleRow } from './SettingRows';

export const hotkeyLabels: Readonly<Record<HotkeyId, string>> = {
  'alt+shift+c': 'Alt + Shift + C',
  'alt+shift+d': 'Alt + Shift + D',
  'ctrl+shift+c': 'Ctrl + Shift + C',
  'ctrl+shift+d': 'Ctrl + Shift + D',
};

export function DesktopBehaviourDialog({ onClose }: { onClose: () => void }) {
  const closeToQuit = useDisplaySettingsStore((st) => st.closeToQuit);
  const hotkey = useDisplaySettingsStore((st) => st.quickAddHotkey);
  const update = useDisplaySettingsStore((st) => st.updateDisplaySettings);
  const hotkeyError = useHotkeyStatus((st) => st.hotkeyError);

  return (
    <SettingsDialogFrame title="桌面行为" onClose={onClose} footer={<DoneButton onClose={onClose} />}>
      <ToggleRow
        icon="monitor"
        label="关闭窗口即退出"
        desc="默认关闭到系统托盘，托盘图标与热键可随时唤回"
        checked={closeToQuit}
        onChange={(on) => update({ closeToQuit: on })}
      />
      <div className="rounded-xl border border-slate-200 px-3 py-2.5">
        <label className="block">
          <span className="flex items-center gap-2 text-sm font-medium text-slate-700">
            <Icon name="sliders" size={15} className="shrink-0 text-slate-400" />
            快速添加全局热键
          </span>
          <select
            className="input mt-2 py-2"
            value={hotkey}
            onChange={(e) => {
              // The same entry again sends nothing: the bridge reacts only to a change.
              if (e.target.value !== hotkey) update({ quickAddHotkey: e.target.value as HotkeyId });
            }}
          >
            {HOTKEY_IDS.map((id) => (
              <option key={id} value={id}>
                {hotkeyLabels[id]}
              </option>
            ))}
          </select>
        </label>
        {hotkeyError ? (
          <p className="mt-2 text-xs leading-5 text-red-600" role="alert" data-hotkey-error="">
            {hotkeyError}
          </p>
        ) : null}
        <p className="mt-2 text-xs leading-5 text-slate-500">
          任意应用前台按热键唤起主窗并直接打开「今日任务」输入；若被其它软件占用请换候选。
        </p>
      </div>
      <p className="text-xs leading-5 text-slate-400">
        应用常驻系统托盘（macOS 菜单栏 / Windows 系统托盘），左键托盘图标即可显示主窗口。
      </p>
    </SettingsDialogFrame>
  );
}
