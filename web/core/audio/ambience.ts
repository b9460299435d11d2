// Background sound for focus phases, synthesised from noise on the shared audio context:
// no sound files to ship, and each ambience loops without a seam.
import { resumeIfSuspended, sharedAudioContext, existingAudioContext } from './audioContext';

export type AmbienceId = 'rain' | 'waves' | 'fire' | 'white';

export interface AmbienceOption {
  id: AmbienceId;
  label: string;
}

export const ambienceOptions: readonly AmbienceOption[] = [
  { id: 'rain', label: '雨声' },
  { id: 'waves', label: '海浪' },
  { id: 'fire', label: '篝火' },
  { id: 'white', label: '白噪音' },
];

export const AMBIENCE_KEY = 'calendar.pomodoro.ambience';
export const AMBIENCE_VOLUME_KEY = 'calendar.pomodoro.ambienceVolume';
export const AMBIENCE_AUTO_KEY = 'calendar.pomodoro.ambienceAuto';
export const DEFAULT_AMBIENCE_VOLUME = 0.6;

const NOISE_SECONDS = 2;
const VOLUME_TIME_CONSTANT = 0.05;

function isAmbienceId(value: unknown): value is AmbienceId {
  return ambienceOptions.some((o) => o.id === value);
}

function readKey(key: string): string | null {
  try {
    return window.localStorage.getItem(key);
  } catch {
    return null;
  }
}

function writeKey(key: string, value: string | null): void {
  try {
    if (value === null) window.localStorage.removeItem(key);
    else window.localStorage.setItem(key, value);
  } catch {
    // The choice then lasts for this page only.
  }
}

export function getAmbience(): AmbienceId | '' {
  const stored = readKey(AMBIENCE_KEY);
  return isAmbienceId(stored) ? stored : '';
}

export function setAmbience(id: AmbienceId | ''): void {
  writeKey(AMBIENCE_KEY, id === '' ? null : id);
}

export function getAmbienceVolume(): number {
  const stored = readKey(AMBIENCE_VOLUME_KEY);
  if (stored === null || stored.trim() === '') return DEFAULT_AMBIENCE_VOLUME;
  const value = Number(stored);
  return Number.isFinite(value) && value >= 0 && value <= 1 ? value : DEFAULT_AMBIENCE_VOLUME;
}

export function getAmbienceAuto(): boolean {
  return readKey(AMBIENCE_AUTO_KEY) !== '0';
}

export function setAmbienceAuto(on: boolean): void {
  writeKey(AMBIENCE_AUTO_KEY, on ? '1' : '0');
}

// Module state: one master gain, one noise buffer per sample rate, what plays and how to stop it.
let master: GainNode | null = null;
let noise: { rate: number; buffer: AudioBuffer } | null = null;
let playing: AmbienceId | '' = '';
let stoppable: AudioScheduledSourceNode[] = [];

function audio(): { ctx: AudioContext; out: GainNode } | null {
  const ctx = sharedAudioContext();
  if (!ctx) return null;
  try {
    if (!master) {
      const gain = ctx.createGain();
      gain.gain.value = getAmbienceVolume();
      gain.connect(ctx.destination);
      master = gain;
    }
  } catch {
    return null;
  }
  resumeIfSuspended(ctx);
  return { ctx, out: master };
}

function noiseBuffer(ctx: AudioContext): AudioBuffer {
  if (noise && noise.rate === ctx.sampleRate) return noise.buffer;
  const length = Math.max(1, Math.round(NOISE_SECONDS * ctx.sampleRate));
  const buffer = ctx.createBuffer(1, length, ctx.sampleRate);
  const data = buffer.getChannelData(0);
  for (let i = 0; i < length; i++) data[i] = Math.random() * 2 - 1;
  noise = { rate: ctx.sampleRate, buffer };
  return buffer;
}

interface FilterSpec {
  type: BiquadFilterType;
  frequency: number;
  q?: number;
}

/** Looping noise through a filter into a gain node that feeds `out`; answers the gain node. */
function noiseLayer(ctx: AudioContext, out: AudioNode, filter: FilterSpec, gainValue: number): GainNode {
  const source = ctx.createBufferSource();
  source.buffer = noiseBuffer(ctx);
  source.loop = true;
  const biquad = ctx.createBiquadFilter();
  biquad.type = filter.type;
  biquad.frequency.value = filter.frequency;
  if (filter.q !== undefined) biquad.Q.value = filter.q;
  const gain = ctx.createGain();
  gain.gain.value = gainValue;
  source.connect(biquad);
  biquad.connect(gain);
  gain.connect(out);
  stoppable.push(source);
  source.start();
  return gain;
}

/** Makes `param` swing as offset + depth × sin(2π f t); the last modulator attached sets the offset. */
function modulate(ctx: AudioContext, param: AudioParam, frequency: number, depth: number, offset: number): void {
  const osc = ctx.createOscillator();
  osc.type = 'sine';
  osc.frequency.value = frequency;
  const amount = ctx.createGain();
  amount.gain.value = depth;
  osc.connect(amount);
  amount.connect(param);
  param.value = offset;
  stoppable.push(osc);
  osc.start();
}

function build(ctx: AudioContext, out: AudioNode, id: AmbienceId): void {
  switch (id) {
    case 'white':
      noiseLayer(ctx, out, { type: 'lowpass', frequency: 9000 }, 0.35);
      return;
    case 'rain': {
      const g = noiseLayer(ctx, out, { type: 'bandpass', frequency: 2600, q: 0.5 }, 0.5);
      modulate(ctx, g.gain, 0.07, 0.12, 0.5);
      return;
    }
    case 'waves': {
      const g = noiseLayer(ctx, out, { type: 'lowpass', frequency: 420 }, 0.4);
      modulate(ctx, g.gain, 0.1, 0.32, 0.4);
      return;
    }
    case 'fire': {
      noiseLayer(ctx, out, { type: 'lowpass', frequency: 260 }, 0.5);
      const crackle = noiseLayer(ctx, out, { type: 'highpass', frequency: 3500 }, 0.06);
      modulate(ctx, crackle.gain, 3.1, 0.05, 0.06);
      modulate(ctx, crackle.gain, 7.7, 0.04, 0);
      return;
    }
  }
}

export function stopAmbience(): void {
  for (const node of stoppable) {
    try {
      node.stop();
    } catch {
      // Already stopped.
    }
    try {
      node.disconnect();
    } catch {
      // Already disconnected.
    }
  }
  stoppable = [];
  playing = '';
}

export function playAmbience(id: AmbienceId | ''): void {
  if (id === '') {
    stopAmbience();
    return;
  }
  if (!isAmbienceId(id)) return;
  const graph = audio();
  if (!graph || id === playing) return;
  stopAmbience();
  try {
    build(graph.ctx, graph.out, id);
    playing = id;
  } catch {
    // A half-built graph would keep sounding with nobody to stop it.
    stopAmbience();
  }
}

export function currentAmbience(): AmbienceId | '' {
  return playing;
}

export function setAmbienceVolume(volume: number): void {
  const value = Math.min(1, Math.max(0, Number.isFinite(volume) ? volume : DEFAULT_AMBIENCE_VOLUME));
  writeKey(AMBIENCE_VOLUME_KEY, String(value));
  const ctx = existingAudioContext();
  if (ctx && master) {
    try {
      master.gain.setTargetAtTime(value, ctx.currentTime, VOLUME_TIME_CONSTANT);
    } catch {
      // The stored value applies at the next page start.
    }
  }
}
