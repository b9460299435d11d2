import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { FakeAudioContext, type FakeSource } from './fakeAudio';

type Sounds = typeof import('./reminderSounds');

async function freshSounds(): Promise<Sounds> {
  vi.resetModules();
  return import('./reminderSounds');
}

function enterDesktopHost(): void {
  (window as unknown as Record<string, unknown>).__MERIVANE_INTERNALS__ = { invoke: vi.fn() };
}

describe('reminder sound choice', () => {
  beforeEach(() => localStorage.clear());

  it.each([
    [null, 'bubble.wav'],
    ['notification-piano.mp3', 'notification-piano.mp3'],
    ['ringtone.mp3', 'bubble.wav'],
  ])('reads the stored %j as %j', async (stored, expected) => {
    if (stored !== null) localStorage.setItem('calendar.reminderSound', stored);
    expect((await freshSounds()).getReminderSound()).toBe(expected);
  });

  it.each([
    ['soft-bell-ding.mp3', 'soft-bell-ding.mp3', 'soft-bell-ding.mp3'],
    ['ringtone.mp3', 'bubble.wav', 'bubble.wav'],
    ['', 'bubble.wav', null],
    [undefined, 'bubble.wav', null],
  ])('setReminderSound(%j) answers %j and stores %j', async (file, answer, stored) => {
    localStorage.setItem('calendar.reminderSound', 'notification.mp3');
    const s = await freshSounds();
    expect(s.setReminderSound(file)).toBe(answer);
    expect(localStorage.getItem('calendar.reminderSound')).toBe(stored);
  });
});

describe('playing a reminder sound in the browser', () => {
  let made: Array<{ src: string; currentTime: number; play: ReturnType<typeof vi.fn> }>;

  beforeEach(() => {
    localStorage.clear();
    made = [];
    vi.stubGlobal(
      'Audio',
      vi.fn(function (this: unknown, src: string) {
        const element = { src, currentTime: 7, play: vi.fn(() => Promise.resolve()) };
        made.push(element);
        return element;
      }),
    );
  });
  afterEach(() => vi.unstubAllGlobals());

  it('reuses one element and restarts it from the beginning for each request', async () => {
    const s = await freshSounds();
    localStorage.setItem('calendar.reminderSound', 'notification.mp3');
    s.playReminderSound();
    made[0].currentTime = 0.4;
    s.playReminderSound('bubble.wav');
    expect(made).toHaveLength(1);
    expect(made[0].src).toBe('bubble.wav');
    expect(made[0].currentTime).toBe(0);
    expect(made[0].play).toHaveBeenCalledTimes(2);
  });

  it('ignores a refused start and a throwing element', async () => {
    const s = await freshSounds();
    s.playReminderSound();
    made[0].play.mockReturnValueOnce(Promise.reject(new DOMException('blocked', 'NotAllowedError')));
    expect(() => s.playReminderSound()).not.toThrow();
    made[0].play.mockImplementationOnce(() => {
      throw new Error('no media');
    });
    expect(() => s.playReminderSound()).not.toThrow();
    await Promise.resolve();
  });
});

describe('playing a reminder sound in the desktop host', () => {
  let fetched: string[];

  beforeEach(() => {
    localStorage.clear();
    FakeAudioContext.instances = [];
    fetched = [];
    enterDesktopHost();
    vi.stubGlobal('AudioContext', FakeAudioContext);
    vi.stubGlobal('Audio', vi.fn(() => { throw new Error('the element path must not be used here'); }));
    vi.stubGlobal(
      'fetch',
      vi.fn(async (url: string) => {
        fetched.push(url);
        return { ok: true, status: 200, arrayBuffer: async () => new TextEncoder().encode(url).buffer };
      }),
    );
  });
  afterEach(() => {
    vi.unstubAllGlobals();
    delete (window as unknown as Record<string, unknown>).__MERIVANE_INTERNALS__;
  });

  async function settle(): Promise<void> {
    for (let i = 0; i < 10; i++) await Promise.resolve();
  }

  it('decodes the file once and starts each request afresh, stopping the one before', async () => {
    const s = await freshSounds();
    s.playReminderSound();
    await settle();
    const ctx = FakeAudioContext.instances[0];
    const [first] = ctx.of<FakeSource>('source');
    expect(fetched).toEqual(['bubble.wav']);
    expect(first.started).toBe(1);
    expect(first.outputs).toEqual([ctx.destination]);
    expect(ctx.resumes).toBe(1);

    s.playReminderSound();
    await settle();
    const sources = ctx.of<FakeSource>('source');
    expect(sources).toHaveLength(2);
    expect(first.stopped).toBe(1);
    expect(sources[1].started).toBe(1);
    expect(fetched).toEqual(['bubble.wav']);
    expect(ctx.decoded).toHaveLength(1);
  });

  it('plays only the newest of requests made while a file is still loading', async () => {
    const s = await freshSounds();
    s.playReminderSound('notification.mp3');
    s.playReminderSound('bubble.wav');
    await settle();
    const ctx = FakeAudioContext.instances[0];
    const sources = ctx.of<FakeSource>('source');
    expect(sources).toHaveLength(1);
    expect((sources[0].buffer as { decodedFrom: ArrayBuffer }).decodedFrom).toEqual(
      new TextEncoder().encode('bubble.wav').buffer,
    );
  });

  it('stays silent on a missing file and tries again next time', async () => {
    const s = await freshSounds();
    vi.mocked(fetch).mockResolvedValueOnce({ ok: false, status: 404 } as Response);
    s.playReminderSound();
    await settle();
    const ctx = FakeAudioContext.instances[0];
    expect(ctx.of('source')).toHaveLength(0);
    s.playReminderSound();
    await settle();
    expect(fetch).toHaveBeenCalledTimes(2);
    expect(ctx.of<FakeSource>('source')[0].started).toBe(1);
  });
});
