// The sound every notification of the page plays, with a way to listen to each first.
// The choice lives on its own key, outside the display settings, so "恢复默认" keeps it.
import { useState } from 'react';
import { getReminderSound, playReminderSound, reminderSounds, setReminderSound } from '../../core/audio/reminderSounds';
import { SettingsDialogFrame } from './SettingsDialogFrame';

export function ReminderSoundDialog({ onClose }: { onClose: () => void }) {
  const [selected, setSelected] = useState(getReminderSound);

  return (
    <SettingsDialogFrame title="提醒音" onClose={onClose} scroll>
      <p className="text-xs leading-5 text-slate-500">选择闹铃到点时播放的提示音，可点击试听。</p>
      <div className="space-y-2">
        {reminderSounds.map((sound) => {
          const chosen = sound.file === selected;
          return (
            <div
              key={sound.file}
              className={`flex items-center gap-2 rounded-xl border pr-2 ${
                chosen ? 'border-brand-500 bg-brand-50' : 'border-slate-200'
              }`}
              data-sound={sound.file}
            >
              <button
                type="button"
                className="flex min-w-0 flex-1 items-center gap-2 py-2.5 pl-3 text-left text-sm text-slate-700 max-sm:min-h-11"
                aria-pressed={chosen}
                onClick={() => setSelected(setReminderSound(sound.file))}
              >
                <span className={chosen ? 'text-brand-600' : 'text-slate-300'} aria-hidden="true">
                  {chosen ? '●' : '○'}
                </span>
                <span className="truncate">{sound.label}</span>
              </button>
              <button
                type="button"
                className="shrink-0 rounded-lg px-2.5 py-1 text-xs font-medium text-brand-600 hover:bg-brand-100 max-sm:min-h-11"
                aria-label={`试听 ${sound.label}`}
                onClick={() => playReminderSound(sound.file)}
              >
                试听
              </button>
            </div>
          );
        })}
      </div>
      <button type="button" className="btn btn-primary w-full py-2" onClick={() => playReminderSound()}>
        试听当前选择
      </button>
    </SettingsDialogFrame>
  );
}
