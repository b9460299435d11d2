// The desktop host's side of the settings (close-to-quit, quick-add hot key) and its
// quick-add event. Renders nothing; does nothing outside the desktop host.
import { useEffect, useRef } from 'react';
import { useNavigate } from 'react-router-dom';
import { formatYmd } from '../domain/dates';
import { getPlatform } from '../platform/platform';
import { invoke, listen, type UnlistenFn } from '../shell/invoke';
import { useAuthStore } from '../stores/authStore';
import { useDisplaySettingsStore, type DisplaySettings } from '../stores/displaySettingsStore';
import { useUiStore } from '../stores/uiStore';
import { trackHotkeyAnswer } from './hotkeyStatus';

export const QUICK_ADD_EVENT = 'quick-add';

type HostSettings = Pick<DisplaySettings, 'closeToQuit' | 'quickAddHotkey'>;

// The host keeps only what it was last told, so both values always go together. A refused
// hot key (held by another program) is kept for the desktop settings to show; the close
// setting cannot fail.
function sendHostSettings(settings: HostSettings): void {
  invoke('set_close_to_quit', { enabled: settings.closeToQuit }).catch(() => undefined);
  trackHotkeyAnswer(() => invoke('set_quick_add_hotkey', { hotkeyId: settings.quickAddHotkey }));
}

export function DesktopBridge(): null {
  const navigate = useNavigate();
  const navigateRef = useRef(navigate);
  navigateRef.current = navigate;

  useEffect(() => {
    if (getPlatform() !== 'desktop') return;
    sendHostSettings(useDisplaySettingsStore.getState());
    const stopWatching = useDisplaySettingsStore.subscribe((now, before) => {
      if (now.closeToQuit !== before.closeToQuit || now.quickAddHotkey !== before.quickAddHotkey) {
        sendHostSettings(now);
      }
    });

    let unmounted = false;
    let unlisten: UnlistenFn | null = null;
    listen(QUICK_ADD_EVENT, () => {
      const token = useAuthStore.getState().accessToken;
      if (typeof token !== 'string' || token === '') return;
      navigateRef.current('/');
      useUiStore.getState().setCmdTaskDate(formatYmd(new Date()));
    })
      .then((stop) => {
        // Registration may finish after the unmount; the listener must not outlive it.
        if (unmounted) stop();
        else unlisten = stop;
      })
      .catch(() => undefined);

    return () => {
      unmounted = true;
      stopWatching();
      unlisten?.();
    };
  }, []);
  return null;
}
