// The one way the page tells the user something in the background: the chosen reminder
// sound, plus a system notification when one may be shown.
import { playReminderSound } from '../audio/reminderSounds';
import { isInsideShell } from '../platform/platform';
import { loadShellNotification } from '../shell/bindings';

export const NOTIFY_TITLE = 'Merivane 提醒';

// The browser's permission question is put at most once per page life.
let askedWebPermission = false;

function browserNotification(): typeof Notification | undefined {
  return typeof window !== 'undefined' && typeof window.Notification === 'function'
    ? window.Notification
    : undefined;
}

export async function ensureWebNotificationPermission(): Promise<boolean> {
  const facility = browserNotification();
  if (!facility) return false;
  try {
    const permission = (): NotificationPermission => facility.permission;
    if (permission() === 'granted') return true;
    if (permission() === 'denied') return false;
    // No second question; only an answer given since (e.g. in the site settings) counts.
    if (askedWebPermission) return permission() === 'granted';
    askedWebPermission = true;
    return (await facility.requestPermission()) === 'granted';
  } catch {
    return false;
  }
}

export async function ensureShellNotificationPermission(): Promise<boolean> {
  try {
    const plugin = await loadShellNotification();
    if (await plugin.isPermissionGranted()) return true;
    return (await plugin.requestPermission()) === 'granted';
  } catch {
    return false;
  }
}

async function sendThroughShell(body: string): Promise<boolean> {
  if (!isInsideShell() || !(await ensureShellNotificationPermission())) return false;
  try {
    const plugin = await loadShellNotification();
    await plugin.sendNotification({ title: NOTIFY_TITLE, body });
    return true;
  } catch {
    // No notification service on this desktop: the browser facility may still show one.
    return false;
  }
}

/** Sound at once, then a notification by the first way that works; never fails. */
export async function notify(body: string): Promise<void> {
  playReminderSound();
  try {
    if (await sendThroughShell(body)) return;
    const facility = browserNotification();
    if (facility && (await ensureWebNotificationPermission())) {
      new facility(NOTIFY_TITLE, { body });
    }
  } catch {
    // Without any notification the sound alone has to do.
  }
}
