// The short sound that goes with every reminder notification, chosen from the built-in ones.
//
// One player for the whole page, so two notices in a row never sound over each other: a new
// request restarts the player from the beginning. In the browser the player is an audio
// element. The desktop host's web view cannot load media from the page's own scheme into an
// element, so there the same file is fetched and decoded into the shared Web Audio context.
import { getPlatform } from '../platform/platform';
import { resumeIfSuspended, sharedAudioContext } from './audioContext';

export interface SoundOption {
  file: string;
  label: string;
}

export const reminderSounds: readonly SoundOption[] = [
  { file: 'bubble.wav', label: '气泡叮咚（默认）' },
  { file: 'soft-bell-ding.mp3', label: '柔和铃声' },
  { file: 'notification.mp3', label: '通知音' },
  { file: 'notification-piano.mp3', label: '钢琴通知' },
  { file: 'notification-tone.mp3', label: '通知旋律' },
  { file: 'new-notification-027.mp3', label: '新通知 027' },
  { file: 'new-notification-032.mp3', label: '新通知 032' },
];

export const REMINDER_SOUND_KEY = 'calendar.reminderSound';
export const DEFAULT_REMINDER_SOUND = 'bubble.wav';

function isListed(file: unknown): file is string {
  return reminderSounds.some((s) => s.file === file);
}

export function getReminderSound(): string {
  try {
    const stored = window.localStorage.getItem(REMINDER_SOUND_KEY);
    return isListed(stored) ? stored : DEFAULT_REMINDER_SOUND;
  } catch {
    return DEFAULT_REMINDER_SOUND;
  }
}

/** Stores the choice and answers the one now in force. */
export function setReminderSound(file?: string | null): string {
  const chosen = !file ? null : isListed(file) ? file : DEFAULT_REMINDER_SOUND;
  try {
    if (chosen === null) window.localStorage.removeItem(REMINDER_SOUND_KEY);
    else window.localStorage.setItem(REMINDER_SOUND_KEY, chosen);
  } catch {
    // Blocked storage: the next read falls back to the default; nothing to tell the user here.
  }
  return chosen ?? DEFAULT_REMINDER_SOUND;
}

let element: HTMLAudioElement | null = null;

function playWithElement(file: string): void {
  if (!element) element = new Audio(file);
  else element.src = file;
  element.currentTime = 0;
  const started = element.play();
  if (started && typeof started.catch === 'function') started.catch(() => undefined);
}

// Web Audio player: decoded files are kept (a failed load is forgotten so it is tried again),
// one source plays at a time, and only the newest request may start once its file is ready.
const decoded = new Map<string, Promise<AudioBuffer>>();
let source: AudioBufferSourceNode | null = null;
let latestRequest = 0;

function loadDecoded(ctx: AudioContext, file: string): Promise<AudioBuffer> {
  let pending = decoded.get(file);
  if (!pending) {
    pending = fetch(file)
      .then((response) => {
        if (!response.ok) throw new Error(`sound ${file}: ${response.status}`);
        return response.arrayBuffer();
      })
      .then((bytes) => ctx.decodeAudioData(bytes));
    decoded.set(file, pending);
    pending.catch(() => decoded.delete(file));
  }
  return pending;
}

function stopSource(): void {
  if (!source) return;
  try {
    source.stop();
  } catch {
    // Already ended.
  }
  try {
    source.disconnect();
  } catch {
    // Already disconnected.
  }
  source = null;
}

async function playWithWebAudio(ctx: AudioContext, file: string): Promise<void> {
  const request = ++latestRequest;
  stopSource();
  resumeIfSuspended(ctx);
  const buffer = await loadDecoded(ctx, file);
  if (request !== latestRequest) return;
  const next = ctx.createBufferSource();
  next.buffer = buffer;
  next.connect(ctx.destination);
  next.start(0);
  source = next;
}

/** Plays the given sound, or the chosen one; never fails and never throws. */
export function playReminderSound(file?: string): void {
  try {
    const chosen = file ? file : getReminderSound();
    if (getPlatform() === 'desktop') {
      const ctx = sharedAudioContext();
      if (ctx) {
        playWithWebAudio(ctx, chosen).catch(() => undefined);
        return;
      }
    }
    playWithElement(chosen);
  } catch {
    // A sound that cannot play never stops the notice it belongs to.
  }
}
