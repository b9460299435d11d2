// The sync question over the dialog it is about, inside the real host (WebKitGTK on Xvfb): the
// host renames a task in the day panel, which stays open, while its push is held back at a proxy
// on the host's sync port; another device of the account renames it meanwhile. Once the push goes
// through, the host draws the question "同步冲突（1）" whole over the panel, as the Chromium
// mirror (which made the same edit, so asks the same question, on top) draws it, and "用我的"
// pressed in the host sends the host's name, with the panel still open beneath. The host's
// picture is at test-results/question-on-top-host.png.
//
// The host is driven with X events at the places where the mirror lays out the page
// (support/host.ts).
import path from 'node:path';
import type { Locator, Page } from 'playwright-core';
import { describe, expect, it } from 'vitest';
import { createVerifiedAccount } from './support/account';
import { onTop, questionReach } from './support/conflictQuestion';
import { openDevice, type Device } from './support/devices';
import { startHoldingProxy, type HoldingProxy } from './support/holdingProxy';
import { centreOf, hostAndMirrorSignedIn, hostShows, hostSkipReason, pressBoth, pressUntilShown, until } from './support/host';
import { hostRigForFile } from './support/hostRig';
import { pageDays } from './support/pageDays';
import { shotsDir } from './support/screenshots';
import { startServer, type RunningServer } from './support/server';
import { storedRecord } from './support/serverRecords';

const rig = hostRigForFile('question-on-top-host');
/** WebKitGTK draws form controls at other heights, which moves a centred dialog's contents a little. */
const SHIFT = 12;
const button = (scope: Page | Locator, name: string) => scope.getByRole('button', { name, exact: true });

describe('the sync question in the host', () => {
  it('is drawn whole over the day panel, and "用我的" pressed in the host answers it with the dialog kept', { timeout: 300_000 }, async (ctx) => {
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
      const { today } = await pageDays(page);
      const id = (await other.m.tasks.useTaskStore.getState().createTask(today, 'report')).id;
      await other.sync();

      await pressBoth(h, page.locator(`[data-calendar-grid] [data-date="${today}"]`));
      const dialog = page.getByRole('dialog', { name: `${today} 的任务`, exact: true });
      const row = dialog.locator(`[data-task-row="${id}"]`);
      // Both pull the task with their next sync.
      await row.getByText('report', { exact: true }).waitFor();
      h.rest();
      // Where the host draws the panel's contents, against the mirror.
      const dy = await rig.step(hostShows(h, 'the task in the day panel', row, 30_000, SHIFT));
      const pressInPanel = async (locator: Locator) => {
        const at = await centreOf(locator);
        h.click({ x: at.x, y: at.y + dy });
        await locator.click();
      };

      // Both rename it; their pushes wait at the proxy while the other device's rename lands.
      proxy.hold((path) => path.includes('/sync/push'));
      const field = row.getByLabel('修改任务内容', { exact: true });
      await rig.step(pressUntilShown(h, button(row, '修改任务'), field, 'the task editor', { dy, shift: SHIFT }));
      await pressInPanel(field);
      h.key('ctrl+a');
      h.type('report-mine');
      await field.fill('report-mine');
      await rig.step(hostShows(h, 'the typed name', field, 20_000, SHIFT));
      await pressInPanel(button(row, '保存'));
      const held = proxy;
      await rig.step(until('the pushes of the host and the mirror', 30_000, () => held.held() >= 2));
      await other.m.tasks.useTaskStore.getState().updateTask(other.shownTask(id)!, { content: 'report-theirs' });
      await other.sync();
      proxy.release();

      const question = page.getByRole('dialog', { name: '同步冲突（1）' });
      await question.waitFor();
      // On top in the mirror, so the host drawing the same picture has it on top too.
      expect(await questionReach(page)).toEqual(onTop);
      h.rest();
      await rig.step(hostShows(h, 'the question over the day panel', question, 30_000, SHIFT));
      h.shot(path.join(shotsDir, 'question-on-top-host.png'));

      h.click(await centreOf(button(question, '用我的')));
      await expect
        .poll(async () => (await storedRecord(live, account.accessToken, 'tasks', id)).content, { timeout: 30_000 })
        .toBe('report-mine');
      await button(question, '用我的').click();
      await question.waitFor({ state: 'detached' });
      h.rest();
      await rig.step(hostShows(h, 'the day panel with the host\'s name, the question gone', dialog, 30_000, SHIFT));
    } finally {
      other?.close();
      await proxy?.stop();
      await server?.stop();
    }
  });
});
