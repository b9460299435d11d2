// The sync question over the dialog it is about, inside the real host (WebKitGTK on Xvfb): the
// host renames a reminder in 闹铃提醒, which stays open, while its push is held back at a proxy
// on the host's sync port; another device of the account renames it meanwhile. Once the push goes
// through, the host draws the question "同步冲突（1）" whole over the dialog, as the Chromium
// mirror (which made the same edit, so asks the same question) draws it, and "用我的" pressed in
// the host sends the host's name, with 闹铃提醒 still open beneath.
//
// The host is driven with X events at the places where the mirror lays out the page
// (support/host.ts).
import type { Locator, Page } from 'playwright-core';
import { describe, expect, it } from 'vitest';
import { createVerifiedAccount } from './support/account';
import { openDevice, type Device } from './support/devices';
import { startHoldingProxy, type HoldingProxy } from './support/holdingProxy';
import { centreOf, hostAndMirrorSignedIn, hostShows, hostSkipReason, pressBoth, until } from './support/host';
import { hostRigForFile } from './support/hostRig';
import { startServer, type RunningServer } from './support/server';
import { storedRecord } from './support/serverRecords';

const rig = hostRigForFile('question-on-top-host');
const button = (scope: Page | Locator, name: string) => scope.getByRole('button', { name, exact: true });

describe('the sync question in the host', () => {
  it('is drawn whole over 闹铃提醒, and "用我的" pressed in the host answers it with the dialog kept', { timeout: 300_000 }, async (ctx) => {
    const where = await hostSkipReason();
    if ('reason' in where) return ctx.skip(where.reason);
    let server: RunningServer | undefined;
    let proxy: HoldingProxy | undefined;
    let other: Device | undefined;
    try {
      server = await startServer();
      proxy = await startHoldingProxy(where.port, server.port);
      // The host and the mirror reach the server through the proxy; the other device directly.
      const throughProxy = { ...server, origin: proxy.origin, apiBase: `${proxy.origin}/api/v1` };
      const account = await createVerifiedAccount(server);
      const h = await rig.startHost();
      rig.mirror = await rig.step(hostAndMirrorSignedIn(h, throughProxy, account, rig.failShot));
      const page = rig.mirror.page;
      page.setDefaultTimeout(30_000);

      const live = server;
      other = await openDevice(() => live, account);
      const reminders = () => other!.m.reminders.useReminderStore.getState();
      await reminders().create({ content: 'rent', trigger_at: Date.now() + 3 * 86_400_000 });
      const id = reminders().reminders.find((r) => r.content === 'rent')!.id;
      await other.sync();

      await pressBoth(h, button(page, '闹铃提醒'));
      const dialog = page.getByRole('dialog', { name: '闹铃提醒', exact: true });
      const row = dialog.locator(`[data-reminder-row="${id}"]`);
      // Both pull the reminder with their next sync.
      await row.getByText('rent', { exact: true }).waitFor();
      h.rest();
      await rig.step(hostShows(h, 'the reminder in 闹铃提醒', row, 30_000));

      // Both rename it; their pushes wait at the proxy while the other device's rename lands.
      proxy.hold((path) => path.includes('/sync/push'));
      await pressBoth(h, button(row, '修改'));
      const box = dialog.getByRole('textbox', { name: '修改提醒内容' });
      await box.waitFor();
      h.key('ctrl+a');
      h.type('rent-mine');
      h.key('Return');
      await box.fill('rent-mine');
      await box.press('Enter');
      const held = proxy;
      await rig.step(until('the pushes of the host and the mirror', 30_000, () => held.held() >= 2));
      await reminders().update(id, { content: 'rent-theirs' });
      await other.sync();
      proxy.release();

      const question = page.getByRole('dialog', { name: '同步冲突（1）' });
      await question.waitFor();
      h.rest();
      await rig.step(hostShows(h, 'the question over 闹铃提醒', question, 30_000));

      h.click(await centreOf(button(question, '用我的')));
      await expect
        .poll(async () => (await storedRecord(live, account.accessToken, 'reminders', id)).content, { timeout: 30_000 })
        .toBe('rent-mine');
      await button(question, '用我的').click();
      await question.waitFor({ state: 'detached' });
      h.rest();
      await rig.step(hostShows(h, '闹铃提醒 with the host\'s name, the question gone', dialog, 30_000));
    } finally {
      other?.close();
      await proxy?.stop();
      await server?.stop();
    }
  });
});
