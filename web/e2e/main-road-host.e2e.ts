// The main road in the desktop host (WebKitGTK on its own Xvfb display) against the real server
// on the origin compiled into the host's page: log in on the host's sign-in page, skip the
// guide, open today's task panel from the month grid, paste 明天下午3点开会 and add it once the
// host shows the whole text recognised (field, chip, reminder box), drag the task line to another day, complete it in that day's panel,
// then restart the host with the server stopped and find the completed task in the grid from
// the host's own database.
//
// The host is driven with X events (xdotool) at the places where a Chromium mirror of the same
// account lays the page out at the window's size (support/host.ts); the mirror repeats every
// step that changes only what is on screen, never one that writes. What the host did is checked
// on the server (a pull with the account's token) and on the Xvfb framebuffer.
import { mkdirSync } from 'node:fs';
import path from 'node:path';
import type { Page } from 'playwright-core';
import { beforeAll, describe, expect, it } from 'vitest';
import { createVerifiedAccount, uniqueEmail, type TestAccount } from './support/account';
import {
  boxOf,
  centreOf,
  corner,
  fieldTextEnd,
  inkIn,
  inkRight,
  hostAndMirrorSignedIn,
  mirrorColour,
  pause,
  showsColour,
  until,
  waitForColour,
  waitForStill,
  type Box,
  type Spot,
} from './support/host';
import { hostRigForFile } from './support/hostRig';
import { pageDays } from './support/pageDays';
import { shotsDir } from './support/screenshots';
import type { RunningServer } from './support/server';
import { liveRecords } from './support/serverRecords';

const button = (page: Page, name: string) => page.getByRole('button', { name, exact: true });
const cell = (page: Page, ymd: string) => page.locator(`[data-calendar-grid] [data-date="${ymd}"]`);
const gridReady = (page: Page) => page.locator('[data-calendar-grid]:not([data-skeleton])').waitFor();

/** The server's copy of the account's live tasks and reminders. */
async function serverRecords(server: RunningServer, account: TestAccount) {
  return { tasks: await liveRecords(server, account.accessToken, 'tasks'), reminders: await liveRecords(server, account.accessToken, 'reminders') };
}

describe('main road in the desktop host', () => {
  const rig = hostRigForFile('main-road-host');

  beforeAll(() => {
    mkdirSync(shotsDir, { recursive: true });
  });

  it('adds by smart recognition, drags, completes and keeps a task', { timeout: 300_000 }, async (ctx) => {
    const srv = await rig.serve(ctx);
    const account = await createVerifiedAccount(srv, { email: uniqueEmail('host-road'), password: 'road1234' });
    const h = await rig.startHost();
    const shot = (name: string) => h.shot(path.join(shotsDir, name));
    const { step, failShot } = rig;

    // The mirror: Chromium as the host, logged in to the same account as another device.
    rig.mirror = await step(hostAndMirrorSignedIn(h, srv, account, failShot));
    const page = rig.mirror.page;

    // The grid after the first sync: today's filled circle.
    const { today, tomorrow, tomorrow15 } = await pageDays(page);
    const todayMark = await centreOf(cell(page, today).locator('[data-today]'));
    todayMark.x -= 8; // beside the digits, inside the circle
    const todayBlue = await mirrorColour(page, todayMark);
    h.rest();
    await step(waitForColour(h, 'the month grid', todayMark, todayBlue));
    // The header's filled "倒数日" button shows plainly only when no panel covers the page.
    const headerMark = await corner(page.getByRole('button', { name: '倒数日', exact: true }));
    const headerColour = await mirrorColour(page, headerMark);
    const gridShown = () => step(waitForColour(h, 'the page without a panel', headerMark, headerColour));

    // Near a month's end a day may lie beyond the grid: then both go on to the next month. The
    // mirror follows the host's month after each reload, and the host starts on this month.
    let hostAhead = false;
    const follow = async (ymd: string) => {
      await gridReady(page);
      if (hostAhead) {
        await button(page, '下月').click();
        await cell(page, ymd).waitFor();
        return;
      }
      if ((await cell(page, ymd).count()) > 0) return;
      h.click(await centreOf(button(page, '下月')));
      h.rest();
      await button(page, '下月').click();
      hostAhead = true;
      await cell(page, ymd).waitFor();
    };

    // Today's panel, opened from the grid; its new-task field takes the typing.
    h.click(await centreOf(cell(page, today)));
    await cell(page, today).click();
    const panel = page.getByRole('dialog', { name: `${today} 的任务` });
    await panel.waitFor();
    const newTask = panel.getByRole('textbox', { name: '新任务' });
    const add = panel.getByRole('button', { name: '添加', exact: true });
    const addMark = await corner(add);
    await step(waitForColour(h, "today's panel", addMark, await mirrorColour(page, addMark)));
    // The text goes in as one paste from the clipboard. Typed through GTK's Unicode entry on a
    // busy machine the keys arrive in bursts, and a gap longer than the recognition's pause lets
    // it read half the text (明天 alone, the rest left as the content).
    const text = '明天下午3点开会';
    // The panel is centred: it grows with the chip's row, so the field's place is taken before.
    const fieldAt = await centreOf(newTask);
    await newTask.click();
    await page.keyboard.insertText(text);
    const chip = panel.locator('[data-smart-chip]');
    await chip.waitFor();
    expect(await chip.innerText()).toContain(`${tomorrow} 15:00`);
    const reminderBox = panel.getByText('同时创建提醒', { exact: true });
    await reminderBox.waitFor();
    expect(await newTask.inputValue()).toBe('开会');
    // What the host must show before "添加" is pressed, as the mirror shows it: the field left with
    // 开会 (where its text ends), the chip's whole text (its far end), the reminder box.
    const chipBox = await boxOf(chip);
    const chipStart = { x: chipBox.x + 3, y: chipBox.y + chipBox.height / 2 };
    // The engines' digits differ in width (the host's chip is a little narrower): the far end is
    // looked for well inside, still past where the date alone would end.
    const chipEnd = { x: chipBox.x + chipBox.width * 0.85, y: chipStart.y };
    const chipColour = await mirrorColour(page, chipStart);
    const fieldBox = await boxOf(newTask);
    const textEnd = await fieldTextEnd(newTask);
    const fieldGround = await mirrorColour(page, { x: fieldBox.x + fieldBox.width - 8, y: fieldBox.y + fieldBox.height / 2 });
    const labelBox = await boxOf(reminderBox);
    const labelGround = await mirrorColour(page, { x: labelBox.x + labelBox.width + 6, y: labelBox.y + labelBox.height / 2 });
    const onHost = (box: Box): Box => ({ ...box, x: box.x + h.x, y: box.y + h.y });
    const chipAt = (spot: Spot, screen = h.screen()) => showsColour(h, spot, chipColour, 2, screen);
    let formSeen = {};
    const formReady = () => {
      const screen = h.screen();
      // The text's middle rows (the host may lay the panel out a few pixels higher or lower), from
      // the field's start to a little past where 开会 ends: more text would reach the far end.
      const band = { x: fieldBox.x + 4, y: fieldBox.y + fieldBox.height / 2 - 5, width: textEnd + 40 - fieldBox.x - 4, height: 10 };
      const end = inkRight(screen, onHost(band), fieldGround);
      const seen = {
        textEnd: end === null ? null : end - h.x,
        chip: [chipAt(chipStart, screen), chipAt(chipEnd, screen)],
        label: inkIn(screen, onHost(labelBox), labelGround),
      };
      formSeen = seen;
      return seen.textEnd !== null && Math.abs(seen.textEnd - textEnd) <= 6 && seen.chip.every(Boolean) && seen.label > 20;
    };
    await h.offerClipboard(text);
    // A paste the field did not take (the first keys after a click can be lost) leaves it empty,
    // with nothing recognised: paste again.
    let pasted = false;
    for (let attempt = 0; attempt < 3 && !pasted; attempt++) {
      h.click(fieldAt);
      h.key('ctrl+a', 'ctrl+v');
      h.rest();
      pasted = await until('the recognition chip', 8_000, () => chipAt(chipStart)).then(
        () => true,
        () => false,
      );
    }
    if (!pasted) await step(Promise.reject(new Error('the paste was not taken')));
    await step(
      until('the whole text recognised in the host', 20_000, formReady).catch((e: Error) => {
        throw new Error(`${e.message}: ${JSON.stringify({ ...formSeen, expected: { textEnd, chipColour } })}`);
      }),
    );
    // A click the page did not take leaves the form as it was: click again.
    let taken = false;
    for (let attempt = 0; attempt < 3 && !taken; attempt++) {
      h.click(await centreOf(add));
      taken = await until('the form to empty', 5_000, () => !chipAt(chipStart) && !chipAt(chipEnd)).then(
        () => true,
        () => false,
      );
    }
    h.rest();

    // The host pushes it: the server holds 开会 tomorrow at 15:00 with its reminder.
    let seen = {};
    const added = await step(
      until('the task on the server', 30_000, async () => {
        const records = await serverRecords(srv, account);
        seen = records;
        return records.tasks.some((t) => t.content === '开会') && records.reminders.length > 0 && records;
      }).catch((e: Error) => {
        throw new Error(`${e.message}: ${JSON.stringify(seen)}\n${srv.stderr()}`);
      }),
    );
    expect(added.tasks).toEqual([expect.objectContaining({ content: '开会', date: tomorrow, time: '15:00', completed: false })]);
    const taskId = added.tasks[0].id;
    expect(added.reminders).toEqual([expect.objectContaining({ content: '开会', trigger_at: tomorrow15 })]);

    // Close the panel; the mirror fetches the task to know where the host draws it.
    h.key('Escape');
    await page.keyboard.press('Escape');
    await panel.waitFor({ state: 'detached' });
    await gridShown();
    await page.reload();
    await follow(tomorrow);
    const lineIn = (ymd: string) => cell(page, ymd).locator('[data-task-summary]', { hasText: '开会' });
    await lineIn(tomorrow).waitFor();
    expect(await lineIn(tomorrow).innerText()).toContain('15:00');
    const cellGround = async (ymd: string) => {
      const box = await boxOf(cell(page, ymd));
      return mirrorColour(page, { x: box.x + box.width - 6, y: box.y + box.height - 6 });
    };
    const inkAt = (box: Box, ground: Awaited<ReturnType<typeof cellGround>>) => inkIn(h.screen(), { ...box, x: box.x + h.x, y: box.y + h.y }, ground);
    const tomorrowLine = await boxOf(lineIn(tomorrow));
    const tomorrowGround = await cellGround(tomorrow);
    await step(until('the task line in the host', 10_000, () => inkAt(tomorrowLine, tomorrowGround) > 20));
    shot('main-road-host-added.png');

    // Drag the line to another shown day (the next one, or the one before at the grid's end).
    const target = await page.evaluate((from) => {
      const all = Array.from(document.querySelectorAll<HTMLElement>('[data-calendar-grid] [data-date]')).map((c) => c.dataset.date!);
      const i = all.indexOf(from);
      return all[i + 1] ?? all[i - 1];
    }, tomorrow);
    const from = await centreOf(lineIn(tomorrow));
    const to = await centreOf(cell(page, target));
    h.xdo('mousemove', ...h.at(from), 'mousedown', '1');
    for (let i = 1; i <= 12; i++) {
      h.xdo('mousemove', ...h.at({ x: from.x + ((to.x - from.x) * i) / 12, y: from.y + ((to.y - from.y) * i) / 12 }));
      await pause(30);
    }
    h.xdo('mouseup', '1');
    h.rest();
    await step(
      until('the moved task on the server', 30_000, async () =>
        (await serverRecords(srv, account)).tasks.some((t) => t.id === taskId && t.date === target),
      ),
    );
    await page.reload();
    await follow(target);
    await lineIn(target).waitFor();
    const targetLine = await boxOf(lineIn(target));
    const targetGround = await cellGround(target);
    await step(until('the line on its new day', 10_000, () => inkAt(targetLine, targetGround) > 20 && inkAt(tomorrowLine, tomorrowGround) === 0));

    // Complete it in its day's panel: select the row, then "完成（1）".
    h.click(await centreOf(cell(page, target)));
    await cell(page, target).click();
    const targetPanel = page.getByRole('dialog', { name: `${target} 的任务` });
    const row = targetPanel.locator('[data-task-row]', { hasText: '开会' });
    await row.waitFor();
    const panelMark = await corner(targetPanel.getByRole('button', { name: '添加', exact: true }));
    await step(waitForColour(h, "the day's panel", panelMark, await mirrorColour(page, panelMark)));
    await step(waitForStill(h, "the day's panel to settle", await boxOf(targetPanel)));
    // Select it with "全选" above the list: inside the host the list has scroll bars (Chromium
    // hides them), which moves the rows a little against the mirror.
    const selectAll = targetPanel.getByRole('button', { name: '全选', exact: true });
    const selectAllAt = await centreOf(selectAll);
    await selectAll.click();
    const tick = row.locator('span[aria-hidden="true"]').first();
    const tickMark = await centreOf(tick);
    const tickColour = await mirrorColour(page, { x: tickMark.x - 5, y: tickMark.y });
    // A click the page did not take leaves the box empty: click again.
    let ticked = false;
    for (let attempt = 0; attempt < 3 && !ticked; attempt++) {
      h.click(selectAllAt);
      ticked = await waitForColour(h, 'the selected row', tickMark, tickColour, 4_000, 12).then(
        () => true,
        () => false,
      );
    }
    if (!ticked) await step(Promise.reject(new Error('the row was not selected')));
    const complete = button(page, '完成（1）');
    h.click(await centreOf(complete));
    h.rest();
    const done = await step(
      until('the completed task on the server', 30_000, async () => {
        const records = await serverRecords(srv, account);
        return records.tasks.some((t) => t.id === taskId && t.completed === true) && records;
      }),
    );
    expect(done.tasks).toEqual([expect.objectContaining({ id: taskId, content: '开会', date: target, time: '15:00', completed: true })]);
    expect(done.reminders).toHaveLength(1);
    h.key('Escape');
    await page.keyboard.press('Escape');
    await gridShown();
    shot('main-road-host.png');

    // The host keeps it: started again while the server is down, it shows the completed task on
    // its new day from its own database.
    await page.reload();
    await follow(target);
    // The reload shows the local copy first; the pull then brings the completion.
    const completedLine = cell(page, target).locator('[data-task-summary]', { hasText: '✓' });
    await completedLine.waitFor();
    expect(await completedLine.innerText()).toContain('开会');
    const completedBox = await boxOf(completedLine);
    await srv.stop();
    const size = { width: h.width, height: h.height };
    await step(h.restart());
    expect({ width: h.width, height: h.height }).toEqual(size);
    h.rest();
    await step(waitForColour(h, 'the month grid after the restart', todayMark, todayBlue, 30_000));
    if (hostAhead) {
      h.click(await centreOf(button(page, '下月')));
      h.rest();
    }
    await step(until('the kept task line', 10_000, () => inkAt(completedBox, targetGround) > 20 && inkAt(tomorrowLine, tomorrowGround) === 0));
    shot('main-road-host-restarted.png');
  });
});
