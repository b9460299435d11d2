// The page's one Web Audio context, shared by the ambience and the reminder sounds.
// Browsers cap the number of live contexts, and each one holds an audio device.

type AudioContextCtor = new () => AudioContext;

let context: AudioContext | null = null;

function contextCtor(): AudioContextCtor | null {
  if (typeof window === 'undefined') return null;
  const w = window as unknown as { AudioContext?: AudioContextCtor; webkitAudioContext?: AudioContextCtor };
  return w.AudioContext ?? w.webkitAudioContext ?? null;
}

/** The shared context, made on first use; null without audio support or when it cannot be made. */
export function sharedAudioContext(): AudioContext | null {
  if (context) return context;
  const Ctor = contextCtor();
  if (!Ctor) return null;
  try {
    context = new Ctor();
  } catch {
    return null;
  }
  return context;
}

/** Existing shared context, without making one. */
export function existingAudioContext(): AudioContext | null {
  return context;
}

/** A context created suspended (no user gesture yet) starts only after resume(). */
export function resumeIfSuspended(ctx: AudioContext): void {
  try {
    if (ctx.state === 'suspended') ctx.resume().catch(() => undefined);
  } catch {
    // Sound stays off; nothing else depends on it.
  }
}
