import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { FakeAudioContext, type FakeFilter, type FakeGain, type FakeOscillator, type FakeSource } from './fakeAudio';

type Ambience = typeof import('./ambience');

// The module keeps the page's one graph, so every case starts from a fresh copy.
async function freshAmbience(): Promise<Ambience> {
  vi.resetModules();
  return import('./ambience');
}

function master(ctx: FakeAudioContext): FakeGain {
  return ctx.of<FakeGain>('gain').find((g) => g.outputs.includes(ctx.destination))!;
}

describe('ambience', () => {
  beforeEach(() => {
    localStorage.clear();
    FakeAudioContext.instances = [];
    vi.stubGlobal('AudioContext', FakeAudioContext);
  });
  afterEach(() => {
    vi.unstubAllGlobals();
  });

  it.each([
    [null, 0.6],
    ['0.25', 0.25],
    ['0', 0],
    ['1', 1],
    ['1.5', 0.6],
    ['-0.1', 0.6],
    ['loud', 0.6],
    ['', 0.6],
  ])('reads the stored volume %j as %d and starts the master gain there', async (stored, expected) => {
    if (stored !== null) localStorage.setItem('calendar.pomodoro.ambienceVolume', stored);
    const a = await freshAmbience();
    expect(a.getAmbienceVolume()).toBe(expected);
    a.playAmbience('white');
    expect(master(FakeAudioContext.instances[0]).gain.value).toBe(expected);
  });

  it('clamps a new volume, stores it and glides the master gain towards it', async () => {
    const a = await freshAmbience();
    a.setAmbienceVolume(3);
    expect(localStorage.getItem('calendar.pomodoro.ambienceVolume')).toBe('1');
    a.playAmbience('rain');
    const ctx = FakeAudioContext.instances[0];
    a.setAmbienceVolume(-2);
    expect(localStorage.getItem('calendar.pomodoro.ambienceVolume')).toBe('0');
    expect(master(ctx).gain.targets).toEqual([[0, ctx.currentTime, 0.05]]);
  });

  it('builds one graph for repeated plays of the same ambience and replaces it on a switch', async () => {
    const a = await freshAmbience();
    a.playAmbience('waves');
    a.playAmbience('waves');
    expect(FakeAudioContext.instances).toHaveLength(1);
    const ctx = FakeAudioContext.instances[0];
    expect(ctx.of('source')).toHaveLength(1);
    expect(ctx.of('oscillator')).toHaveLength(1);
    expect(ctx.resumes).toBe(1);
    expect(a.currentAmbience()).toBe('waves');

    const [wavesNoise] = ctx.of<FakeSource>('source');
    const [wavesMod] = ctx.of<FakeOscillator>('oscillator');
    a.playAmbience('fire');
    expect(wavesNoise.stopped).toBe(1);
    expect(wavesNoise.disconnected).toBe(1);
    expect(wavesMod.stopped).toBe(1);
    expect(a.currentAmbience()).toBe('fire');
    // One noise buffer serves every layer at the same sample rate.
    expect(ctx.buffers).toBe(1);

    a.playAmbience('');
    expect(a.currentAmbience()).toBe('');
    expect(ctx.of<FakeSource>('source').every((s) => s.stopped === 1)).toBe(true);
  });

  it('wires the fire crackle so its gain rests at 0 and swings by both modulators', async () => {
    const a = await freshAmbience();
    a.playAmbience('fire');
    const ctx = FakeAudioContext.instances[0];
    const filters = ctx.of<FakeFilter>('filter');
    expect(filters.map((f) => [f.type, f.frequency.value])).toEqual([
      ['lowpass', 260],
      ['highpass', 3500],
    ]);
    const crackle = filters[1].outputs[0] as FakeGain;
    expect(crackle.gain.value).toBe(0);
    const depths = crackle.gain.inputs.map((g) => (g as FakeGain).gain.value);
    expect(depths).toEqual([0.05, 0.04]);
    expect(ctx.of<FakeOscillator>('oscillator').map((o) => o.frequency.value)).toEqual([3.1, 7.7]);
    const body = filters[0].outputs[0] as FakeGain;
    expect(body.gain.value).toBe(0.5);
    expect(ctx.of<FakeSource>('source').every((s) => s.loop && s.started === 1)).toBe(true);
  });

  it('stays silent without audio support', async () => {
    vi.stubGlobal('AudioContext', undefined);
    const a = await freshAmbience();
    expect(() => a.playAmbience('rain')).not.toThrow();
    expect(a.currentAmbience()).toBe('');
  });

  it('keeps the stored choices', async () => {
    const a = await freshAmbience();
    expect(a.getAmbience()).toBe('');
    a.setAmbience('fire');
    expect(a.getAmbience()).toBe('fire');
    localStorage.setItem('calendar.pomodoro.ambience', 'thunder');
    expect(a.getAmbience()).toBe('');
    a.setAmbience('');
    expect(localStorage.getItem('calendar.pomodoro.ambience')).toBeNull();
    expect(a.getAmbienceAuto()).toBe(true);
    a.setAmbienceAuto(false);
    expect(a.getAmbienceAuto()).toBe(false);
    localStorage.setItem('calendar.pomodoro.ambienceAuto', 'yes');
    expect(a.getAmbienceAuto()).toBe(true);
  });
});
