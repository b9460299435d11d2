// The one way into every setting and data tool: a collapsible "设置" section that the account
// menu and the phone's more sheet embed. Each entry opens its dialog as a child of this menu,
// so the host menu stays open (and counts the dialog as inside) until the dialog closes.
import { useState, type ComponentType } from 'react';
import { getPlatform } from '../../core/platform/platform';
import { Icon, type IconName } from '../../screens/ui/Icon';
import { AutoPostponeDialog } from './AutoPostponeDialog';
import { DesktopBehaviourDialog } from './DesktopBehaviourDialog';
import { DisplaySettingsDialog } from './DisplaySettingsDialog';
import { ExportDialog } from './ExportDialog';
import { ModulesDialog } from './ModulesDialog';
import { ReminderSoundDialog } from './ReminderSoundDialog';
import { LocationWeatherDialog } from '../../location/LocationWeatherDialog';
import { HistoryDialog } from '../history/HistoryDialog';
import { ImportDialog } from '../import/ImportDialog';

interface SettingsEntry {
  label: string;
  /** null: the letters "Aa" stand in the icon's place. */
  icon: IconName | null;
  Dialog: ComponentType<{ onClose: () => void }>;
  desktopOnly?: boolean;
}

const ENTRIES: readonly SettingsEntry[] = [
  { label: '提醒音', icon: 'volume', Dialog: ReminderSoundDialog },
  { label: '日历显示', icon: null, Dialog: DisplaySettingsDialog },
  { label: '功能模块', icon: 'grid', Dialog: ModulesDialog },
  { label: '自动延期', icon: 'refresh', Dialog: AutoPostponeDialog },
  { label: '历史记录', icon: 'clock', Dialog: HistoryDialog },
  { label: '数据导出', icon: 'folder', Dialog: ExportDialog },
  { label: '数据导入', icon: 'folder', Dialog: ImportDialog },
  { label: '天气', icon: 'sun', Dialog: LocationWeatherDialog },
  { label: '桌面行为', icon: 'monitor', Dialog: DesktopBehaviourDialog, desktopOnly: true },
];

export interface SettingsMenuProps {
  /** Drawn as a section inside the host's own menu (the only form the hosts use). */
  embedded: boolean;
}

export function SettingsMenu({ embedded }: SettingsMenuProps) {
  const [listOpen, setListOpen] = useState(false);
  const [openDialog, setOpenDialog] = useState<string | null>(null);
  const desktop = getPlatform() === 'desktop';
  const entries = ENTRIES.filter((entry) => desktop || !entry.desktopOnly);
  const shown = entries.find((entry) => entry.label === openDialog);

  return (
    <div data-settings-menu={embedded ? 'embedded' : ''}>
      <button
        type="button"
        className={`flex w-full items-center gap-2.5 px-4 py-2.5 text-left text-sm max-sm:min-h-11 ${
          listOpen ? 'bg-brand-50 text-brand-700' : 'text-slate-700 hover:bg-slate-50'
        }`}
        aria-expanded={listOpen}
        onClick={() => setListOpen((open) => !open)}
      >
        <Icon name="sliders" size={15} className="shrink-0" />
        <span className="flex-1">设置</span>
        <Icon name={listOpen ? 'chevronUp' : 'chevronDown'} size={15} className="shrink-0 text-slate-400" />
      </button>
      {listOpen ? (
        <div className="border-y border-slate-100 bg-slate-50/60 py-1" role="group" aria-label="设置">
          {entries.map((entry) => (
            <button
              key={entry.label}
              type="button"
              className="flex w-full items-center gap-2.5 py-2 pr-4 pl-6 text-left text-sm text-slate-600 hover:bg-slate-100 max-sm:min-h-11"
              onClick={() => {
                setListOpen(false);
                setOpenDialog(entry.label);
              }}
            >
              {entry.icon ? (
                <Icon name={entry.icon} size={15} className="shrink-0 text-slate-400" />
              ) : (
                <span className="w-[15px] shrink-0 text-center text-[11px] leading-none font-semibold text-slate-400" aria-hidden="true">
                  Aa
                </span>
              )}
              {entry.label}
            </button>
          ))}
        </div>
      ) : null}
      {shown ? <shown.Dialog onClose={() => setOpenDialog(null)} /> : null}
    </div>
  );
}
