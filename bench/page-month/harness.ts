// Runs inside the browser on the sync server's origin: logs the page in, opens it in a frame of
// 1440×900 and times switching months and opening a day's task panel, the same way in every
// engine (WebKitGTK has no remote control here). Each figure runs from the click to the next
// frame after the DOM changed. The parameters come in the address's hash.
import { reportToDriver } from '../support/report';

interface Params {
  session: string;
  first: string;
  nextFirst: string;
  day: string;
  rounds: number;
}

const params = JSON.parse(decodeURIComponent(location.hash.slice(1))) as Params;
localStorage.setItem('calendar.auth', params.session);
localStorage.setItem('calendar.onboarding.done.v1', '1');
const frame = document.createElement('iframe');
frame.style.cssText = 'width:1440px;height:900px;border:0;display:block';
document.body.style.margin = '0';
document.body.append(frame);
frame.src = '/';

const inFrame = () => frame.contentWindow!;
const find = (selector: string) => inFrame().document?.querySelector<HTMLElement>(selector) ?? null;
const nextFrame = () => new Promise<void>((resolve) => inFrame().requestAnimationFrame(() => resolve()));

/** Resolves once `selector` matches (or, with `gone`, no longer matches) in the frame. */
async function until(selector: string, gone = false, timeoutMs = 120_000): Promise<void> {
  const t0 = performance.now();
  while (!!find(selector) === gone) {
    if (performance.now() - t0 > timeoutMs) throw new Error(`waited ${timeoutMs} ms for ${gone ? 'no ' : ''}${selector}`);
    await new Promise((r) => setTimeout(r, 20));
  }
}

/** Clicks, then waits for `done` to appear and for the frame after it. */
function clickAndTime(selector: string, done: string): Promise<number> {
  return new Promise<number>((resolve, reject) => {
    const target = find(selector);
    if (!target) return reject(new Error(`no ${selector}`));
    const t0 = performance.now();
    target.click();
    const check = () => {
      if (find(done)) inFrame().requestAnimationFrame(() => inFrame().setTimeout(() => resolve(performance.now() - t0), 0));
      else inFrame().requestAnimationFrame(check);
    };
    check();
  });
}

function stats(samples: number[]) {
  const sorted = [...samples].sort((a, b) => a - b);
  return { median: sorted[Math.floor(sorted.length / 2)], max: sorted[sorted.length - 1] };
}

async function run() {
  const { first, nextFirst, day, rounds } = params;
  // The first sync has filled the grid: the 1st of the month shows its overflow line.
  await new Promise((r) => frame.addEventListener('load', r, { once: true }));
  await until(`[data-calendar-grid]:not([data-skeleton]) [data-date="${first}"] [data-task-more]`);
  await nextFrame();
  const toHeavy: number[] = [];
  const toEmpty: number[] = [];
  const panel: number[] = [];
  for (let r = 0; r < rounds; r++) {
    toEmpty.push(await clickAndTime('button[aria-label="下月"]', `[data-date="${nextFirst}"][data-in-month="true"]`));
    toHeavy.push(await clickAndTime('button[aria-label="上月"]', `[data-date="${first}"][data-in-month="true"] [data-task-more]`));
  }
  for (let r = 0; r < rounds; r++) {
    panel.push(await clickAndTime(`[data-date="${day}"]`, `[data-day-panel="${day}"] [data-task-row]`));
    const doc = inFrame().document;
    (doc.activeElement ?? doc.body).dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true }));
    await until('[data-day-panel]', true);
  }
  find(`[data-date="${day}"]`)!.click();
  await until(`[data-day-panel="${day}"] [data-task-row]`);
  await nextFrame();
  const rows = inFrame().document.querySelectorAll('[data-task-row]').length;
  return { toHeavy: stats(toHeavy), toEmpty: stats(toEmpty), panel: stats(panel), rows, agent: navigator.userAgent };
}

reportToDriver(run);
