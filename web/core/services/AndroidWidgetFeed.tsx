// Keeps the mobile host's home-screen widget current. Renders nothing.
import { useEffect } from 'react';
import { getPlatform } from '../platform/platform';
import { useAnniversaryStore } from '../stores/anniversaryStore';
import { useTaskStore } from '../stores/taskStore';
import { scheduleWidgetUpdate, WIDGET_REFRESH_MS } from './widgetFeed';

export function AndroidWidgetFeed(): null {
  useEffect(() => {
    if (getPlatform() !== 'android') return;
    const stopTasks = useTaskStore.subscribe(() => scheduleWidgetUpdate());
    const stopCountdowns = useAnniversaryStore.subscribe(() => scheduleWidgetUpdate());
    // Follows the change of day and the countdowns even when nothing is edited.
    const timer = setInterval(scheduleWidgetUpdate, WIDGET_REFRESH_MS);
    const onVisibility = () => {
      if (document.visibilityState === 'visible') scheduleWidgetUpdate();
    };
    document.addEventListener('visibilitychange', onVisibility);
    return () => {
      stopTasks();
      stopCountdowns();
      clearInterval(timer);
      document.removeEventListener('visibilitychange', onVisibility);
    };
  }, []);
  return null;
}
