// Seeds one account with 1,000 notes of 2,000 characters, opens "/notes" of the real page build
// in headless Chromium against the real sync server, and times two things, median of 50 each:
// a keystroke in the content field to the next frame, and the list's re-sort after an autosave
// (the edited note, last in the list, moves to the top): from the end of the 400 ms wait to the
// frame after it is first, so the figure holds the save's write and the re-sort.
import { testNote } from '../../web/core/testing/records';
import { apiCall, createVerifiedAccount } from '../../web/e2e/support/account';
import { launchBrowser } from '../../web/e2e/support/browser';
import { startServer } from '../../web/e2e/support/server';
import { loadSignedIn } from '../../web/e2e/support/signedIn';

const NOTES = 1000;
const LENGTH = 2000;
const ROUNDS = 50;
const AUTOSAVE_MS = 400;
const BATCH = 100;
const empty = { tasks: [], anniversaries: [], reminders: [], notes: [], class_schedules: [], habits: [], focus_sessions: [] };

declare global {
  interface Window {
    benchKey(): Promise<number>;
    benchResort(wait: number): Promise<number>;
  }
}

const server = await startServer({ webRoot: process.env.MERIVANE_E2E_WEB_ROOT || undefined });
const browser = await launchBrowser({ viewport: { width: 1400, height: 900 } });
try {
  const acct = await createVerifiedAccount(server);
  const body = '笔记正文，'.repeat(LENGTH / 5);
  for (let from = 0; from < NOTES; from += BATCH) {
    const notes = Array.from({ length: BATCH }, (_, k) => {
      const i = from + k;
      const stamp = 1_700_000_000_000 + i * 1000;
      return {
        ...testNote(`bench-note-${String(i).padStart(4, '0')}`, {
          user_id: acct.userId,
          title: `笔记 ${i}`,
          content: body,
          pinned: false,
          created_at: stamp,
          updated_at: stamp,
        }),
        deleted_at: null,
      };
    });
    const res = await apiCall(server, 'POST', '/sync/push', { ...empty, notes }, acct.accessToken);
    if (res.status !== 200) throw new Error(`seed push failed: ${res.status} ${JSON.stringify(res.body)}`);
  }

  const page = browser.page;
  page.on('pageerror', (e) => console.error('page error:', e.message));
  await loadSignedIn(page, server, acct, '/notes', { storage: { 'calendar.displaySettings': JSON.stringify({ showNotes: true }) } });
  await page.locator('[data-notes-list] [data-note-entry]').nth(NOTES - 1).waitFor({ timeout: 180_000 });
  await page.locator('textarea[aria-label="笔记内容"]').waitFor();

  await page.evaluate(() => {
    const setValue = Object.getOwnPropertyDescriptor(HTMLTextAreaElement.prototype, 'value')!.set!;
    const field = () => document.querySelector<HTMLTextAreaElement>('textarea[aria-label="笔记内容"]')!;
    const entries = () => document.querySelectorAll<HTMLElement>('[data-notes-list] [data-note-entry]');
    const nextFrame = (t0: number, resolve: (ms: number) => void) =>
      requestAnimationFrame(() => setTimeout(() => resolve(performance.now() - t0), 0));
    // React reads typing from the input event; this is what one key does to the field.
    const type = () => {
      const f = field();
      setValue.call(f, f.value.slice(0, 9_990) + String.fromCharCode(0x4e00 + Math.floor(Math.random() * 500)));
      f.dispatchEvent(new Event('input', { bubbles: true }));
    };
    window.benchKey = () =>
      new Promise<number>((resolve) => {
        const t0 = performance.now();
        type();
        nextFrame(t0, resolve);
      });
    window.benchResort = (wait) =>
      new Promise<number>((resolve) => {
        const all = entries();
        const last = all[all.length - 1];
        const id = last.dataset.noteEntry;
        last.click();
        requestAnimationFrame(() =>
          setTimeout(() => {
            const t0 = performance.now() + wait;
            type();
            const check = () => {
              if (entries()[0]?.dataset.noteEntry === id) nextFrame(t0, resolve);
              else requestAnimationFrame(check);
            };
            check();
          }, 0),
        );
      });
  });

  const keys: number[] = [];
  for (let r = 0; r < ROUNDS; r++) keys.push(await page.evaluate(() => window.benchKey()));
  const resorts: number[] = [];
  for (let r = 0; r < ROUNDS; r++) resorts.push(await page.evaluate((wait) => window.benchResort(wait), AUTOSAVE_MS));

  const stats = (xs: number[]) => {
    const s = [...xs].sort((a, b) => a - b);
    return `median ${s[Math.floor(s.length / 2)].toFixed(1).padStart(6)} ms   max ${s[s.length - 1].toFixed(1).padStart(6)} ms`;
  };
  console.log(`${NOTES} notes of ${LENGTH} characters, ${ROUNDS} rounds, Chromium ${browser.context.browser()?.version() ?? ''}`);
  console.log(`keystroke → next frame          ${stats(keys)}   aim < 16 ms`);
  console.log(`autosave → re-sorted, next frame ${stats(resorts)}   aim < 16 ms`);
} finally {
  await browser.close();
  await server.stop();
}
