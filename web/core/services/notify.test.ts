import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { enterHost, leaveHost } from './testing';

const plugin = {
  isPermissionGranted: vi.fn(async () => true),
  requestPermission: vi.fn(async () => 'granted'),
  sendNotification: vi.fn(async () => undefined),
};
const playReminderSound = vi.fn();

vi.mock('../shell/bindings', () => ({ loadShellNotification: vi.fn(async () => plugin) }));
vi.mock('../audio/reminderSounds', () => ({ playReminderSound: () => playReminderSound() }));

class FakeNotification {
  static permission: NotificationPermission = 'default';
  static requestPermission = vi.fn(async () => FakeNotification.permission);
  static shown: Array<[string, NotificationOptions | undefined]> = [];
  constructor(title: string, options?: NotificationOptions) {
    FakeNotification.shown.push([title, options]);
  }
}

// Whether the question was asked lives for the page's life: each case loads a fresh page.
async function freshNotify() {
  vi.resetModules();
  return import('./notify');
}

describe('notify', () => {
  beforeEach(() => {
    playReminderSound.mockClear();
    plugin.isPermissionGranted.mockReset().mockResolvedValue(true);
    plugin.requestPermission.mockReset().mockResolvedValue('granted');
    plugin.sendNotification.mockReset().mockResolvedValue(undefined);
    FakeNotification.permission = 'default';
    FakeNotification.requestPermission.mockReset().mockImplementation(async () => FakeNotification.permission);
    FakeNotification.shown = [];
    vi.stubGlobal('Notification', FakeNotification);
  });
  afterEach(() => {
    vi.unstubAllGlobals();
    leaveHost();
  });

  it('inside the host sends through the notification plug-in with the fixed title', async () => {
    enterHost('desktop', vi.fn());
    const { notify } = await freshNotify();
    await notify('交报告');
    expect(playReminderSound).toHaveBeenCalledTimes(1);
    expect(plugin.sendNotification).toHaveBeenCalledWith({ title: 'Merivane 提醒', body: '交报告' });
    expect(FakeNotification.shown).toEqual([]);
  });

  it('falls back to the browser facility when the host cannot show it', async () => {
    enterHost('desktop', vi.fn());
    plugin.sendNotification.mockRejectedValue('no notification daemon');
    FakeNotification.permission = 'granted';
    const { notify } = await freshNotify();
    await notify('交报告');
    expect(FakeNotification.shown).toEqual([['Merivane 提醒', { body: '交报告' }]]);
  });

  it('asks for the host permission when it is not granted and gives up on refusal', async () => {
    enterHost('desktop', vi.fn());
    plugin.isPermissionGranted.mockResolvedValue(false);
    plugin.requestPermission.mockResolvedValue('denied');
    FakeNotification.permission = 'denied';
    const { notify, ensureShellNotificationPermission } = await freshNotify();
    await notify('交报告');
    expect(plugin.requestPermission).toHaveBeenCalled();
    expect(plugin.sendNotification).not.toHaveBeenCalled();
    expect(FakeNotification.shown).toEqual([]);
    expect(playReminderSound).toHaveBeenCalledTimes(1);
    plugin.isPermissionGranted.mockRejectedValue(new Error('binding failed to load'));
    expect(await ensureShellNotificationPermission()).toBe(false);
  });

  it('in the browser asks the user once per page life', async () => {
    FakeNotification.requestPermission.mockImplementation(async () => 'default');
    const { notify } = await freshNotify();
    await notify('one');
    await notify('two');
    expect(FakeNotification.requestPermission).toHaveBeenCalledTimes(1);
    expect(FakeNotification.shown).toEqual([]);
    expect(plugin.sendNotification).not.toHaveBeenCalled();
    expect(playReminderSound).toHaveBeenCalledTimes(2);
    // Granted later in the site settings: shown without a second question.
    FakeNotification.permission = 'granted';
    await notify('three');
    expect(FakeNotification.shown).toEqual([['Merivane 提醒', { body: 'three' }]]);
  });

  it.each([
    ['granted', true, 0],
    ['denied', false, 0],
  ] as const)('answers a settled browser permission %s without asking', async (permission, answer, asked) => {
    FakeNotification.permission = permission;
    const { ensureWebNotificationPermission } = await freshNotify();
    expect(await ensureWebNotificationPermission()).toBe(answer);
    expect(FakeNotification.requestPermission).toHaveBeenCalledTimes(asked);
  });

  it('plays the sound alone without any notification facility', async () => {
    vi.stubGlobal('Notification', undefined);
    const { notify, ensureWebNotificationPermission } = await freshNotify();
    await expect(notify('x')).resolves.toBeUndefined();
    expect(await ensureWebNotificationPermission()).toBe(false);
    expect(playReminderSound).toHaveBeenCalledTimes(1);
  });
});
