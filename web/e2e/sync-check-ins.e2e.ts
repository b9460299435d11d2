// A check-in made while another device deletes its habit survives the checking-in device
// deleting the habit and bringing it back from its own history while the other is asked — also
// where that device's clock was stepped back minutes since it last replaced its copy: the
// restore brings back the newest version it held, not the one its clock calls newest. And a
// check-in kept over another device's deletion survives a third device bringing the habit back
// while the checking-in device is still asked: the question ends, the check-in joins the copy.
import { afterAll, beforeAll, describe, expect, it, vi } from 'vitest';
import { isTombstone } from '../core/db/types';
import { DELETE_FIELD } from '../core/sync/merge';
import { createVerifiedAccount, type TestAccount } from './support/account';
import { openDevice, type Device } from './support/devices';
import { restoreFromLocalHistory } from './support/restores';
import { startServer, type RunningServer } from './support/server';
import { storedRecord } from './support/serverRecords';

let server: RunningServer;
let account: TestAccount;
let asker: Device;
let checker: Device;
let restorer: Device;

const habits = (device: Device) => device.m.habits.useHabitStore.getState();
const shownHabit = (device: Device, id: string) => habits(device).habits.find((h) => h.id === id);
const deletionAsked = (device: Device, id: string) =>
  device.m.conflicts.useConflictStore.getState().list.find((e) => e.recordId === id && e.fields.some((f) => f.field === DELETE_FIELD));

async function settle(): Promise<void> {
  for (let round = 0; round < 3; round++) for (const device of [asker, checker, restorer]) await device.sync();
}

describe('a check-in and a deletion of its habit', () => {
  beforeAll(async () => {
    server = await startServer();
    account = await createVerifiedAccount(server);
    asker = await openDevice(() => server, account);
    checker = await openDevice(() => server, account);
    restorer = await openDevice(() => server, account);
  });

  afterAll(async () => {
    vi.restoreAllMocks();
    for (const device of [asker, checker, restorer]) device?.close();
    await server?.stop();
  });

  it.each([
    ['a steady clock', 0],
    ['a clock stepped back ten minutes since the checking-in device last replaced its copy', 10 * 60_000],
  ])('the check-in stays through a delete and a restore from history, on %s', async (_clock, steppedBack) => {
    const realNow = Date.now.bind(Date);
    let offset = steppedBack;
    const clock = vi.spyOn(Date, 'now').mockImplementation(() => realNow() + offset);
    try {
      await habits(asker).create({ name: `跑步 ${steppedBack}` });
      const id = habits(asker).habits.find((h) => h.name === `跑步 ${steppedBack}`)!.id;
      await settle();
      // A rename the checking-in device pulls, keeping its old copy in its history, minutes ahead.
      await habits(asker).update(id, { name: `晨跑 ${steppedBack}` });
      await settle();
      expect(shownHabit(checker, id)?.name).toBe(`晨跑 ${steppedBack}`);
      offset = 0;

      // One device deletes the habit while the other checks in; the check-in reaches the server
      // first, so the deletion is asked about.
      await habits(asker).remove(id);
      await habits(checker).toggle(id, '2026-12-17');
      await checker.sync();
      await asker.sync();
      expect(deletionAsked(asker, id)).toBeDefined();

      // While it is asked, the checking-in device deletes the habit and brings it back from its
      // own history.
      await checker.sync();
      await habits(checker).remove(id);
      await checker.sync();
      expect(await restoreFromLocalHistory(checker, 'habit', id)).toBe(true);
      await checker.sync();
      await asker.sync();
      await asker.m.conflicts.useConflictStore.getState().resolve(deletionAsked(asker, id)!.id, 'theirs');
      await settle();

      const stored = await storedRecord(server, account.accessToken, 'habits', id);
      expect(isTombstone(stored)).toBe(false);
      expect(stored.records).toEqual({ '2026-12-17': 1 });
      expect(stored.name).toBe(`晨跑 ${steppedBack}`);
      for (const device of [asker, checker]) expect(shownHabit(device, id)?.records).toEqual({ '2026-12-17': 1 });
    } finally {
      clock.mockRestore();
    }
  });

  it('a check-in kept over a deletion joins the copy a third device brings back while it is asked', async () => {
    await habits(asker).create({ name: '读书' });
    const id = habits(asker).habits.find((h) => h.name === '读书')!.id;
    await settle();

    // The checking-in device has not heard of the deletion yet; its push meets the tombstone.
    await habits(checker).toggle(id, '2026-12-17');
    await habits(asker).remove(id);
    await asker.sync();
    await restorer.sync();
    await checker.sync();
    expect(deletionAsked(checker, id)).toBeDefined();

    // A third device brings the habit back from its own history, without the check-in it never
    // held, and the asked device pulls that copy before answering.
    expect(await restoreFromLocalHistory(restorer, 'habit', id)).toBe(true);
    await restorer.sync();
    await checker.sync();
    expect(deletionAsked(checker, id)).toBeUndefined();
    await settle();

    const stored = await storedRecord(server, account.accessToken, 'habits', id);
    expect(isTombstone(stored)).toBe(false);
    expect(stored.records).toEqual({ '2026-12-17': 1 });
    for (const device of [asker, checker, restorer]) expect(shownHabit(device, id)?.records).toEqual({ '2026-12-17': 1 });
  });
});
