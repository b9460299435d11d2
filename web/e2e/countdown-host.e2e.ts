// A countdown's photo and share card inside the real host (WebKitGTK on Xvfb with a window
// manager) against the real server: "上传照片" takes a JPEG through the host's own file chooser
// and the editor shows it; "保存图片" opens the host's save dialog, which proposes the card's
// name in the host's working folder, and saves the 2160×2700 PNG there; a typed path gets the
// PNG too and the share dialog closes; a cancelled dialog leaves the share dialog open without
// a message.
//
// The host is driven with X events at the places where a Chromium mirror of the same account
// lays out the page (support/host.ts). The mirror takes the same photo through its own file
// input; it has no save dialog (it would show a failure), so it only closes its share dialog.
import { mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import type { Locator, Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { testAnniversary } from '../core/testing/records';
import { createVerifiedAccount, uniqueEmail } from './support/account';
import {
  answerFileDialog,
  centreOf,
  FILE_CHOOSER_TITLE,
  hasTool,
  hostAndMirrorSignedIn,
  hostShows,
  pressBoth,
} from './support/host';
import { hostRigForFile } from './support/hostRig';
import { bigJpeg, pngSize } from './support/images';
import { shotsDir } from './support/screenshots';
import { pushRecords } from './support/serverRecords';

const missing = ['openbox', 'xprop'].filter((t) => !hasTool(t));
const CARD_NAME = 'Merivane-考试_期末-2025-06-20.png';

const button = (scope: Page | Locator, name: string) => scope.getByRole('button', { name, exact: true });

const rig = hostRigForFile('countdown-host');
let workDir = '';

beforeAll(() => {
  mkdirSync(shotsDir, { recursive: true });
  workDir = mkdtempSync(path.join(tmpdir(), 'merivane-card-'));
});

afterAll(() => rmSync(workDir, { recursive: true, force: true }));

describe.skipIf(missing.length > 0)('countdown photo and share card in the host', () => {
  it('takes the photo through the file chooser and saves the card through the save dialog', async (ctx) => {
    const srv = await rig.serve(ctx);
    const account = await createVerifiedAccount(srv, { email: uniqueEmail('host-card'), password: 'card1234' });
    const now = Date.now();
    const exam = {
      ...testAnniversary(crypto.randomUUID(), {
        user_id: account.userId,
        title: '考试: 期末',
        target_date: '2025-06-20',
        category: 'exam',
        created_at: now,
        updated_at: now,
      }),
      deleted_at: null,
    };
    await pushRecords(srv, account, { anniversaries: [exam] });

    const h = await rig.startHost({ desktop: true, cwd: workDir });
    const step = rig.step;
    rig.mirror = await step(hostAndMirrorSignedIn(h, srv, account, rig.failShot));
    const page = rig.mirror.page;

    // The list, then the editor of the pushed countdown.
    await pressBoth(h, button(page, '倒数日列表'));
    const list = page.getByRole('dialog', { name: '倒数日列表' });
    const row = list.locator('[data-countdown-row]', { hasText: '考试: 期末' });
    await step(hostShows(h, 'the countdown list', row));
    await pressBoth(h, button(row, '编辑'));
    const editor = page.getByRole('dialog', { name: '编辑倒数日' });
    const upload = button(editor, '上传照片');
    await step(hostShows(h, 'the editor', editor.getByRole('heading', { name: '编辑倒数日' })));
    // The photo section ends the editor's scrolling body, below the window's fold: both are
    // wheeled to the end, where the section shows whole.
    const inBody = await centreOf(editor.getByText('已选择：2025-06-20'));
    h.xdo('mousemove', ...h.at(inBody), 'click', '--repeat', '15', '5');
    await page.mouse.move(inBody.x, inBody.y);
    await page.mouse.wheel(0, 3000);
    await step(hostShows(h, 'the photo section', editor.locator('[data-photo-section]')));

    // The photo through the host's file chooser; the mirror takes it through its input.
    const photo = path.join(workDir, 'photo.jpg');
    const jpeg = await bigJpeg(page);
    writeFileSync(photo, jpeg);
    const chooser = page.waitForEvent('filechooser');
    await pressBoth(h, upload);
    await (await chooser).setFiles({ name: 'photo.jpg', mimeType: 'image/jpeg', buffer: jpeg });
    await step(answerFileDialog(h, FILE_CHOOSER_TITLE, { open: photo }));
    const preview = editor.getByRole('img', { name: '背景照片预览' });
    await step(hostShows(h, 'the photo in the editor', preview, 30_000));
    h.shot(path.join(shotsDir, 'countdown-host-photo.png'));
    await pressBoth(h, button(editor, '关闭'));
    await editor.waitFor({ state: 'detached' });

    // The share card with the photo; the save dialog proposes the card's name in the working
    // folder, and taking it saves the PNG there.
    const share = page.getByRole('dialog', { name: '分享卡片' });
    const openShare = async () => {
      await step(hostShows(h, 'the countdown list', row));
      await pressBoth(h, button(row, '分享'));
      await share.getByRole('img', { name: '「考试: 期末」分享图预览' }).waitFor();
      await pressBoth(h, button(share, '照片'));
      await step(hostShows(h, 'the share card with the photo', share));
    };
    const shareClosed = async () => {
      await button(share, '关闭').click();
      await share.waitFor({ state: 'detached' });
      await step(hostShows(h, 'the list again', list));
    };

    await openShare();
    h.shot(path.join(shotsDir, 'countdown-host-share.png'));
    h.click(await centreOf(button(share, '保存图片')));
    await step(answerFileDialog(h, '保存文件', 'accept'));
    // The page closes its dialog once the host has written the file.
    await shareClosed();
    expect(pngSize(readFileSync(path.join(workDir, CARD_NAME)))).toEqual({ width: 2160, height: 2700 });

    // A typed path.
    const typed = path.join(workDir, 'card-copy.png');
    await openShare();
    h.click(await centreOf(button(share, '保存图片')));
    await step(answerFileDialog(h, '保存文件', { save: typed }));
    await shareClosed();
    expect(pngSize(readFileSync(typed))).toEqual({ width: 2160, height: 2700 });

    // A cancelled dialog: the share dialog stays as it was, without a message.
    await openShare();
    h.click(await centreOf(button(share, '保存图片')));
    await step(answerFileDialog(h, '保存文件', null));
    await step(hostShows(h, 'the share dialog unchanged', share));
  }, 400_000);
});
