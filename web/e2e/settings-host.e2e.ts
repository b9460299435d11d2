// The desktop settings inside the real host (WebKitGTK on Xvfb, a window manager and a stand-in
// desktop) against the real server: the settings menu offers "桌面行为"; with "Ctrl + Shift + D"
// chosen the host lets go of Alt+Shift+C (another client can take it), closing the window hides
// it to the tray and Ctrl+Shift+D pressed on the X server brings it back with today's task
// panel; a key another client holds shows the host's refusal in red; the JSON export goes
// through the host's save dialog (a cancel leaves the export dialog as it was, a typed path
// gets the backup); "数据导入" takes a backup through the host's file chooser (one record under
// an id another account holds is refused by the server) and its error report goes through the
// save dialog under its proposed name; with "关闭窗口即退出" ticked, closing the window ends a
// fresh host process cleanly.
//
// The host is driven with X events at the places where a Chromium mirror of the same account
// lays out the page (support/host.ts); the mirror repeats each step that only changes the
// screen. It takes the hot key calls as a host would, so its dialog shows no refusal; the
// host's refusal is found by its red.
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import type { Locator, Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { createVerifiedAccount, uniqueEmail, type TestAccount } from './support/account';
import {
  actUntil,
  answerFileDialog,
  boxOf,
  centreOf,
  fakeDesktopBin,
  FILE_CHOOSER_TITLE,
  hasTool,
  holdAltShiftC,
  hostAndMirrorSignedIn,
  hostShows,
  mirrorLook,
  pixelsIn,
  pressUntilShown,
  type Rgb,
  until,
  waitForMirror,
  type RunningHost,
} from './support/host';
import { hostRigForFile } from './support/hostRig';
import type { RunningServer } from './support/server';
import { shotsDir } from './support/screenshots';
import { pushTodaysTask } from './support/serverRecords';
import { todayYmd } from '../core/domain/dates';

const missing = [!existsSync(fakeDesktopBin) && 'the stand-in desktop', ...['openbox', 'xprop', 'xwininfo'].filter((t) => !hasTool(t))].filter(
  Boolean,
);

const button = (scope: Page | Locator, name: string) => scope.getByRole('button', { name, exact: true });

const rig = hostRigForFile('settings-host');
let saveDir = '';
let server: RunningServer;
let account: TestAccount;
/** Why the later cases, which go on from the earlier ones' state, cannot run. */
let skipped = 'the first case did not finish';
/** Why the host has no signed-in profile to start again on, '' once it has. */
let notSignedIn = 'the host did not sign in';

beforeAll(async () => {
  mkdirSync(shotsDir, { recursive: true });
  saveDir = mkdtempSync(path.join(tmpdir(), 'merivane-saves-'));
});

afterAll(() => rmSync(saveDir, { recursive: true, force: true }));

describe.skipIf(missing.length > 0)('desktop settings in the host', () => {
  let h: RunningHost;
  let page: Page;
  const today = todayYmd();
  const step = rig.step;
  const shows = (what: string, locator: Locator) => step(hostShows(h, what, locator));

  const menu = () => page.getByRole('menu', { name: '账户' });
  const dialog = (title: string) => page.getByRole('dialog', { name: title });
  /** Clicks inside a settings dialog, whose contents the host draws `dy` pixels lower. */
  const pressIn = async (locator: Locator, dy: number) => {
    const at = await centreOf(locator);
    h.click({ x: at.x, y: at.y + dy });
    await locator.click();
  };
  /** Opens a settings dialog in both; resolves with it and the host's offset of its contents. */
  async function openSettings(entry: string): Promise<{ d: Locator; dy: number }> {
    const settings = button(menu(), '设置');
    await step(pressUntilShown(h, button(page, '账户菜单'), settings, 'the account menu'));
    const item = page.getByRole('group', { name: '设置' }).getByRole('button', { name: entry });
    await step(pressUntilShown(h, settings, item, 'the settings list'));
    const heading = dialog(entry).getByRole('heading', { name: entry });
    const dy = await step(pressUntilShown(h, item, heading, `the dialog ${entry}`, { shift: 16 }));
    return { d: dialog(entry), dy };
  }
  async function closeSettings(title: string, dy: number): Promise<void> {
    await pressIn(button(dialog(title), '关闭'), dy);
    await dialog(title).waitFor({ state: 'detached' });
    await closeMenu();
  }
  /**
   * The account menu stays open under a settings dialog; a press beside it, in the page's left
   * margin halfway down, closes it (a press in the window's rounded corner does not reach the
   * host's page). The host is pressed there again while it still draws the menu: a press that
   * missed the dialog's close button lands on its backdrop, which closes the dialog only.
   */
  async function closeMenu(): Promise<void> {
    const beside = { x: 6, y: Math.round(h.height / 2) };
    const menuBox = await boxOf(menu());
    const open = await mirrorLook(h, page, menuBox);
    await page.mouse.click(beside.x, beside.y);
    await menu().waitFor({ state: 'detached' });
    const closed = await mirrorLook(h, page, menuBox);
    const shown = () => {
      const screen = h.screen();
      return open.find(screen) === null && closed.find(screen) !== null;
    };
    await step(actUntil('the page without a menu', () => h.click(beside), shown));
  }

  it('offers 桌面行为 in the host and takes a hot key chosen there', async (ctx) => {
    const srv = (server = await rig.serve(ctx));
    account = await createVerifiedAccount(srv, { email: uniqueEmail('host-settings'), password: 'host1234' });
    await pushTodaysTask(srv, account, { content: '交季度报表', time: '09:30' });

    h = await rig.startHost({ desktop: true, cwd: saveDir });
    rig.mirror = await step(hostAndMirrorSignedIn(h, srv, account, rig.failShot));
    page = rig.mirror.page;
    notSignedIn = '';
    const taskLine = page.locator('[data-calendar-grid] [data-task-summary]', { hasText: '交季度报表' });
    await taskLine.waitFor();
    await shows('the synced task in the grid', taskLine);

    const behaviour = await openSettings('桌面行为');
    h.shot(path.join(shotsDir, 'settings-host-desktop-behaviour.png'));
    const hotkeys = behaviour.d.getByRole('combobox');
    // Ctrl+Shift+D is the list's last entry: End. A press on the list's label gives it the focus
    // without opening its menu; it then takes keys. The first key after a press can be lost, and
    // End twice ends on the same entry.
    const label = behaviour.d.getByText('快速添加全局热键');
    const at = await centreOf(label);
    h.click({ x: at.x, y: at.y + behaviour.dy });
    h.key('End', 'End');
    await hotkeys.selectOption('ctrl+shift+d');
    // The host has let go of Alt+Shift+C: another client can take it now.
    const holder = await step(until('Alt+Shift+C to be free', 10_000, () => holdAltShiftC(h).catch(() => null)));
    try {
      await closeSettings('桌面行为', behaviour.dy);

      // Closing hides the window to the tray; the process stays.
      const close = page.locator('[data-window-buttons] [title="关闭"]');
      h.click(await centreOf(close));
      await step(until('the window hidden', 10_000, () => !h.shown()));
      expect(h.exitCode()).toBeNull();

      // The hot key brings it back with today's task panel.
      h.key('ctrl+shift+d');
      await step(until('the window shown again', 10_000, () => h.shown()));
      await page.locator(`[data-calendar-grid] [data-date="${today}"]`).click();
      const panel = dialog(`${today} 的任务`);
      // Form controls are drawn lower in WebKitGTK, which moves the centred panel a little.
      await step(hostShows(h, "today's panel", panel.locator('[data-task-row]', { hasText: '交季度报表' }), undefined, 16));
      h.shot(path.join(shotsDir, 'settings-host-quick-add.png'));
      h.key('Escape');
      await page.keyboard.press('Escape');
      await panel.waitFor({ state: 'detached' });
      await shows('the page without the panel', page.locator('[data-calendar-grid]'));

      // Alt+Shift+C, held by the other client: the host shows its refusal in red.
      const again = await openSettings('桌面行为');
      const label2 = await centreOf(again.d.getByText('快速添加全局热键'));
      h.click({ x: label2.x, y: label2.y + again.dy });
      h.key('Home', 'Home');
      await again.d.getByRole('combobox').selectOption('alt+shift+c');
      // The mirror's key is taken, so it shows no refusal: look for red anywhere on the panel.
      const card = await boxOf(again.d);
      await step(
        until('the refusal in red', 10_000, () => {
          const screen = h.screen();
          let red = 0;
          for (let y = card.y - 20; y < card.y + card.height + 20; y++) {
            for (let x = card.x; x < card.x + card.width; x++) {
              const [r, g, b] = screen.rgb(h.x + Math.round(x), h.y + Math.round(y));
              if (r > g + 80 && r > b + 80) red++;
            }
          }
          return red > 30;
        }),
      );
      h.shot(path.join(shotsDir, 'settings-host-hotkey-refused.png'));
      // The refusal makes the host's dialog taller than the mirror's and both centre theirs, so
      // the host's close button is higher than the mirror's: pressed where the mirror has it,
      // the host would take the press in the row of 关闭窗口即退出 and tick it.
      const heading = again.d.getByRole('heading', { name: '桌面行为' });
      const grownDy = await step(hostShows(h, 'the dialog grown by its refusal', heading, undefined, 48));
      await closeSettings('桌面行为', grownDy);
    } finally {
      await holder.stop();
    }
    skipped = '';
  }, 400_000);

  it('exports the JSON backup through the host save dialog', async (ctx) => {
    if (skipped) return ctx.skip(skipped);
    skipped = 'the export case did not finish';
    const exported = await openSettings('数据导出');
    const json = exported.d.getByRole('button').filter({ hasText: 'JSON 全量备份' });
    const jsonAt = await centreOf(json);
    const before = await boxOf(exported.d);

    // A cancelled save dialog leaves the export dialog as it was, without a word.
    h.click({ x: jsonAt.x, y: jsonAt.y + exported.dy });
    await step(answerFileDialog(h, '保存文件', null));
    await step(waitForMirror(h, page, 'the export dialog unchanged', before, undefined, 16));

    const target = path.join(saveDir, 'backup-copy.json');
    h.click({ x: jsonAt.x, y: jsonAt.y + exported.dy });
    await step(answerFileDialog(h, '保存文件', { save: target }));
    // Saved: the export dialog closes once the host has written the file (the mirror closes
    // its own), and the account menu shows with its settings list folded.
    await button(dialog('数据导出'), '关闭').click();
    await shows('the export dialog closed', menu());
    const backup = JSON.parse(readFileSync(target, 'utf8'));
    expect(backup.tasks).toEqual([expect.objectContaining({ content: '交季度报表', date: today })]);
    await closeMenu();
    skipped = '';
  }, 200_000);
  it('takes a backup through the host file chooser and saves the import report through its save dialog', async (ctx) => {
    if (skipped) return ctx.skip(skipped);
    skipped = 'the import case did not finish';
    // The exported task as a new record twice, once under an id another account's task holds:
    // the preview cannot know it, the server leaves that one out, so the result has a failure
    // and a report to save.
    const [task] = JSON.parse(readFileSync(path.join(saveDir, 'backup-copy.json'), 'utf8')).tasks;
    const other = await createVerifiedAccount(server, { email: uniqueEmail('host-settings-other'), password: 'host1234' });
    await pushTodaysTask(server, other, { id: 'taken-task', content: '别人的任务' });
    const taken = { ...task, id: 'taken-task', content: '他人编号的任务' };
    const file = path.join(saveDir, 'import.json');
    writeFileSync(file, JSON.stringify({ tasks: [{ ...task, id: 'imported-task', content: '买菜' }, taken] }));
    const imported = await openSettings('数据导入');
    const d = imported.d;

    // The file through the host's chooser; the mirror takes it through its own input.
    const choose = d.getByRole('button', { name: /选择文件/ });
    const chooser = page.waitForEvent('filechooser');
    const chooseAt = await centreOf(choose);
    await choose.click();
    await (await chooser).setFiles(file);
    h.click({ x: chooseAt.x, y: chooseAt.y + imported.dy });
    await step(answerFileDialog(h, FILE_CHOOSER_TITLE, { open: file }));
    await d.locator('[data-import-counts]').getByText('共 2 条 · 已选 2 条').waitFor();
    // Waited for on the big filled buttons: their white text on the brand colour matches the
    // mirror's surely, where small grey text differs between the two engines' smoothing.
    const start = button(d, '导入 2 条');
    const dy = await step(hostShows(h, 'the preview', start, undefined, 16));

    const confirm = page.getByRole('alertdialog', { name: '确认导入' });
    const go = button(confirm, '确认导入');
    const confirmDy = await step(pressUntilShown(h, start, go, 'the confirmation', { dy, shift: 16 }));
    const done = button(d, '完成');
    const resultDy = await step(pressUntilShown(h, go, done, 'the result', { dy: confirmDy, shift: 16 }));

    // The report through the save dialog, under its proposed name in the host's folder (the
    // mirror has no save dialog: it is not pressed there).
    const report = path.join(saveDir, 'calendar-import-errors.txt');
    const saveAt = await centreOf(button(d, '导出错误报告'));
    h.click({ x: saveAt.x, y: saveAt.y + resultDy });
    await step(answerFileDialog(h, '保存文件', 'accept'));
    const text = await step(
      until('the report file', 15_000, () => existsSync(report) && readFileSync(report, 'utf8').includes('他人编号的任务') && readFileSync(report, 'utf8')),
    );
    expect(text.split('\n').slice(2)).toEqual(['成功 1 条，失败 1 条', '', expect.stringMatching(/^他人编号的任务（[^）]*）：编号已被另一个账户的记录使用.+/), '']);
    h.shot(path.join(shotsDir, 'settings-host-import.png'));
    await step(pressUntilShown(h, done, menu(), 'the import dialog closed', { dy: resultDy }));
    await closeMenu();
    skipped = '';
  }, 200_000);

  it('ends the host when its window is closed with 关闭窗口即退出 ticked', async (ctx) => {
    if (notSignedIn) return ctx.skip(notSignedIn);
    // A fresh host process on the signed-in profile: no menu, dialog or hidden window is left
    // from the cases before; the mirror loads the page again to match.
    await step(h.restart());
    await page.reload();
    const grid = page.locator('[data-calendar-grid]:not([data-skeleton])');
    await grid.waitFor();
    h.rest();
    await step(hostShows(h, 'the month grid after the restart', grid, 30_000));

    const behaviour = await openSettings('桌面行为');
    const toggle = behaviour.d.getByRole('checkbox');
    expect(await toggle.isChecked()).toBe(false);
    // The row's description ticks the box; the host fills it in the brand colour (a teal).
    const box = await boxOf(toggle);
    const around = { x: h.x + box.x - 3, y: h.y + box.y + behaviour.dy - 3, width: box.width + 6, height: box.height + 6 };
    const teal = ([r, g, b]: Rgb) => g > r + 60 && b > r + 40;
    expect(pixelsIn(h.screen(), around, teal)).toBe(0);
    await pressIn(behaviour.d.getByText('默认关闭到系统托盘', { exact: false }), behaviour.dy);
    expect(await toggle.isChecked()).toBe(true);
    await step(until('the box ticked in the host', 10_000, () => pixelsIn(h.screen(), around, teal) > 20));
    h.shot(path.join(shotsDir, 'settings-host-close-to-quit.png'));
    await closeSettings('桌面行为', behaviour.dy);

    // The title bar's close button now ends the process, cleanly.
    h.click(await centreOf(page.locator('[data-window-buttons] [title="关闭"]')));
    const code = await step(until('the host to exit', 15_000, () => (h.exitCode() ?? null) !== null && { code: h.exitCode() }));
    expect(code).toEqual({ code: 0 });
  }, 200_000);
});
