// The optional modules and the two helpers. Every switch writes at once and every reader
// follows the store live, so nothing waits for a restart.
import { useShallow } from 'zustand/react/shallow';
import type { DisplaySettings } from '../../core/settings/displaySettings';
import { useDisplaySettingsStore } from '../../core/stores/displaySettingsStore';
import type { IconName } from '../../screens/ui/Icon';
import { Icon } from '../../screens/ui/Icon';
import { DoneButton, SettingsDialogFrame } from './SettingsDialogFrame';
import { ToggleRow } from './SettingRows';

type ModuleKey = 'showReminder' | 'showNotes' | 'showTimetable' | 'showHabits' | 'smartParse' | 'dailyDigest';

const MODULES: ReadonlyArray<{ key: ModuleKey; icon: IconName; label: string; desc: string }> = [
  { key: 'showReminder', icon: 'bell', label: '提醒', desc: '顶部栏入口与到点通知' },
  { key: 'showNotes', icon: 'note', label: '笔记', desc: '顶部栏入口与笔记页' },
  { key: 'showTimetable', icon: 'calendar', label: '课程表', desc: '顶部栏入口与课程表页' },
  { key: 'showHabits', icon: 'check', label: '习惯打卡', desc: '格子徽标、日程打卡与习惯管理' },
  { key: 'smartParse', icon: 'sparkle', label: '智能识别日期时间', desc: '输入「明天下午3点 开会」自动识别日期与时刻' },
  { key: 'dailyDigest', icon: 'list', label: '每日摘要通知', desc: '当天首次打开时推送今日任务 / 提醒 / 纪念日一览' },
];

export function ModulesDialog({ onClose }: { onClose: () => void }) {
  const s = useDisplaySettingsStore(
    useShallow((st): Pick<DisplaySettings, ModuleKey | 'digestTime'> => ({
      showReminder: st.showReminder,
      showNotes: st.showNotes,
      showTimetable: st.showTimetable,
      showHabits: st.showHabits,
      smartParse: st.smartParse,
      dailyDigest: st.dailyDigest,
      digestTime: st.digestTime,
    })),
  );
  const update = useDisplaySettingsStore((st) => st.updateDisplaySettings);

  return (
    <SettingsDialogFrame title="功能模块" onClose={onClose} footer={<DoneButton onClose={onClose} />}>
      <p className="text-xs leading-5 text-slate-500">
        勾选后才会在日历页展示对应入口；未开启的模块不展示，且直达网址也会跳回日历。
      </p>
      {MODULES.map((m) => (
        <ToggleRow
          key={m.key}
          icon={m.icon}
          label={m.label}
          desc={m.desc}
          checked={s[m.key]}
          onChange={(on) => update({ [m.key]: on })}
        />
      ))}
      {s.dailyDigest ? (
        <div className="flex items-center justify-between gap-3 rounded-xl border border-slate-200 px-3 py-2">
          <span className="flex items-center gap-2 text-sm font-medium text-slate-700">
            <Icon name="clock" size={15} className="shrink-0 text-slate-400" />
            推送时间
          </span>
          {/* An emptied field is refused by the store: the stored time shows again at once. */}
          <input
            type="time"
            className="input w-32 py-1.5"
            aria-label="每日摘要推送时间"
            value={s.digestTime}
            onChange={(e) => update({ digestTime: e.target.value })}
          />
        </div>
      ) : null}
    </SettingsDialogFrame>
  );
}
