// Switches the reminder engine and the daily digest with the login and the settings.
// Renders nothing.
import { useEffect } from 'react';
import { useAuthStore } from '../stores/authStore';
import { useDisplaySettingsStore } from '../stores/displaySettingsStore';
import { useReminderStore } from '../stores/reminderStore';
import { useDailyDigest } from './dailyDigest';
import { useReminderEngine } from './reminderEngine';
import { scheduleReminderSync } from './reminderOccurrences';

export function ReminderServices(): null {
  const loggedIn = useAuthStore((s) => typeof s.accessToken === 'string' && s.accessToken !== '');
  const showReminder = useDisplaySettingsStore((s) => s.showReminder);
  const dailyDigest = useDisplaySettingsStore((s) => s.dailyDigest);
  const remindersOn = loggedIn && showReminder;

  useReminderEngine(remindersOn);
  useDailyDigest(loggedIn && dailyDigest);

  useEffect(() => {
    if (remindersOn) {
      useReminderStore
        .getState()
        .fetchAll()
        .catch(() => undefined);
    } else {
      // The mobile host clears its alarms when it gets an empty schedule.
      scheduleReminderSync([]);
    }
  }, [remindersOn]);

  return null;
}
