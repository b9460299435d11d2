// The browser side of the input-to-paint benches: loads the real page in a frame of 1440×900 on
// the sync server's origin (signed in by the session in the address's hash), runs each action
// many times and reports every action's samples to the driver (see driver.ts).
//
// What one sample is: from the input event to the paint of the first frame that shows the
// action's result.
// - The input: in Chromium a trusted event, sent by the driver through the browser's input
//   pipeline (mouse or keyboard) at the page's request; the sample starts at that event's own
//   timestamp, when the browser received it. WebKitGTK has no remote control here, so there
//   the harness dispatches the same event itself and the sample starts right before it.
// - The paint: a requestAnimationFrame loop, started before the input, looks for the result
//   (a marker in the DOM, a computed style) at the start of each frame; the frame whose start
//   first sees it is the one that paints it. Where the engine has Element Timing (Chromium),
//   a probe (a faint dot of text) joins that frame and the probe's render time is when the
//   frame was presented, so the sample ends when the compositor has drawn it. Elsewhere the
//   start of the frame after it (the second requestAnimationFrame) is when that paint is done.
//   The second frame alone would not do in Chromium: it may start while the compositor is still
//   drawing the first one, so a slow compositor (a blurred backdrop drawn in software) would
//   go uncounted.
// - An opening (an action with a `card`) ends at the first frame that shows the card at least
//   half visible (see halfVisible), not at the first one holding its rows: a card that fades in
//   is drawn at opacity 0 in that frame. The sample to the first frame holding the rows is kept
//   beside it.
// - Before the input: the page has drawn whatever the untimed steps left behind (see settled).
import { SOFTWARE_COMPOSITING_ATTRIBUTE } from '../../../web/screens/ui/softwareCompositing';
import { reportToDriver } from '../report';
import type { Fade } from './fades';
import { CHANGE_FLOOR_LABEL, FLOOR_LABEL } from './floor';
import { halfVisible } from './visible';

export interface FramesParams {
  session: string;
  /** Local storage items set beside the session (display settings, say). */
  storage: Record<string, string>;
  /** The page's path the actions start at. */
  path: string;
  rounds: number;
  /**
   * Rows the local database must hold (by table) before the timing starts: the first sync's
   * filing is waited out and the page loaded again, so the actions run on a page that starts
   * from its stored data with nothing left to file, as a user's usually does.
   */
  stored: Record<string, number>;
  /** Whatever the bench's actions need (days, counts). */
  data: Record<string, string | number>;
  /** When not empty, only the actions whose label holds it are timed (beside the floor). */
  only: string;
}

/** How an action's input reaches the page: trusted (Chromium, through the driver) or dispatched here. */
export interface Input {
  click(el: Element): Promise<void>;
  press(el: HTMLElement, key: string): Promise<void>;
  /** Types one character into a focused text field. */
  type(el: HTMLInputElement | HTMLTextAreaElement, char: string): Promise<void>;
  /** One step of a range input, up or down. */
  step(el: HTMLInputElement, up: boolean): Promise<void>;
}

export interface Action {
  /** What the user does, e.g. "open the day panel". */
  label: string;
  /** The DOM event the input produces, whose timestamp starts the sample. */
  event: 'click' | 'keydown' | 'input' | 'popstate';
  /** Untimed preparation before each sample (selecting a row, opening an editor). */
  before?: (ctx: Ctx) => Promise<void>;
  fire: (ctx: Ctx) => Promise<void>;
  /** Whether the frame shows the result. */
  done: (ctx: Ctx) => boolean;
  /**
   * For an opening: the card it brings up. The sample ends at the first frame after `done` in
   * which the card is at least half visible; the sample to the first `done` frame is kept too.
   */
  card?: (ctx: Ctx) => Element | null;
  /** The entrance fades the card waits for (its own and its ancestors'): its floor, see fades.ts. */
  fades?: Fade[];
  /** Untimed clean-up after each sample, so the next one starts alike. */
  after?: (ctx: Ctx) => Promise<void>;
  /** A floor the bench's other actions are set beside: timed whichever actions `only` picks. */
  floor?: boolean;
}

export interface Ctx {
  params: FramesParams;
  input: Input;
  win: () => Window & typeof globalThis;
  doc: () => Document;
  $: <E extends Element = HTMLElement>(selector: string) => E | null;
  /** The element or an error naming it. */
  must: <E extends Element = HTMLElement>(selector: string) => E;
  until: (test: () => boolean, what: string, timeoutMs?: number) => Promise<void>;
  /** Navigates the page's router in place, as its links do. */
  go: (path: string) => void;
  round: number;
}

export interface ActionSamples {
  label: string;
  samples: number[];
  /** For an opening: the samples to the first frame holding its rows, the card not yet half visible. */
  rows?: number[];
  /** For an opening: the fades its card waits for. */
  fades?: Fade[];
  /** A floor: checked against the harness's own floor (see floor.ts). */
  floor?: boolean;
  /** How many samples end at the frame's presentation (Element Timing) rather than the second frame. */
  presented: number;
}

export interface FramesReport {
  agent: string;
  actions: ActionSamples[];
  /** What the bench's setup found on the page (rows drawn and the like). */
  found: Record<string, number>;
  /** Whether the page drew itself in its software look: nothing fading in, no blur. */
  softwareLook: boolean;
}

declare global {
  interface Window {
    /** Present in Chromium: sends a trusted input event through the driver. */
    benchInput?: (cmd: { kind: 'click' | 'press' | 'type'; x?: number; y?: number; key?: string; text?: string }) => Promise<void>;
  }
}

function mountFrame(params: FramesParams): HTMLIFrameElement {
  localStorage.setItem('calendar.auth', params.session);
  localStorage.setItem('calendar.onboarding.done.v1', '1');
  for (const [key, value] of Object.entries(params.storage)) localStorage.setItem(key, value);
  const frame = document.createElement('iframe');
  frame.style.cssText = 'position:absolute;left:0;top:0;width:1440px;height:900px;border:0;display:block';
  document.body.style.margin = '0';
  document.body.append(frame);
  // Every page the frame loads, the reload before the timing and any the page does itself.
  frame.addEventListener('load', () => countHistoryEntries(frame.contentWindow as Window));
  frame.src = params.path;
  return frame;
}

// WebKit refuses a page more than 100 history entries pushed or replaced within 10 s, with a
// SecurityError. The benches navigate many times faster than anyone clicks (the statistics page
// and back, four times a second): past that limit the router loaded the page afresh, the new
// page's own first entry was refused, and the app was gone while the run waited on it. Each
// round now starts once the last 10 s hold few enough entries; the wait is outside the samples.
const HISTORY_SPAN_MS = 10_000;
const HISTORY_ROOM = 80;
let historyEntries: number[] = [];

/** Counts the entries the frame's window pushes or replaces, the page's own and the harness's. */
function countHistoryEntries(win: Window): void {
  const history = win.history;
  for (const method of ['pushState', 'replaceState'] as const) {
    const original = history[method].bind(history);
    history[method] = (...args: Parameters<History['pushState']>) => {
      historyEntries.push(performance.now());
      original(...args);
    };
  }
}

function recentHistoryEntries(): number {
  const since = performance.now() - HISTORY_SPAN_MS;
  historyEntries = historyEntries.filter((at) => at > since);
  return historyEntries.length;
}

function contextFor(frame: HTMLIFrameElement, params: FramesParams): Ctx {
  const win = () => frame.contentWindow as Window & typeof globalThis;
  const doc = () => win().document;
  const $ = <E extends Element = HTMLElement>(selector: string) => doc()?.querySelector<E>(selector) ?? null;
  const must = <E extends Element = HTMLElement>(selector: string) => {
    const el = $<E>(selector);
    if (!el) throw new Error(`no ${selector}`);
    return el;
  };
  const until = async (test: () => boolean, what: string, timeoutMs = 180_000) => {
    const t0 = performance.now();
    while (!test()) {
      if (performance.now() - t0 > timeoutMs) throw new Error(`waited ${timeoutMs} ms for ${what}`);
      await new Promise((r) => setTimeout(r, 20));
    }
  };
  const go = (path: string) => {
    win().history.pushState({}, '', path);
    win().dispatchEvent(new (win().PopStateEvent)('popstate'));
  };
  return { params, input: inputFor(win), win, doc, $, must, until, go, round: 0 };
}

function centre(el: Element): { x: number; y: number } {
  // The frame sits at the top left corner of the harness page, so its coordinates are the page's.
  const r = el.getBoundingClientRect();
  return { x: r.left + r.width / 2, y: r.top + r.height / 2 };
}

function describe(el: Element): string {
  const label = el.getAttribute('aria-label');
  return `<${el.tagName.toLowerCase()}${label ? ` aria-label="${label}"` : ''}>`;
}

/**
 * Where a click on `el` is sent: its centre, which must show `el` itself (or what is inside it).
 * A click sent elsewhere reaches another element, or lands outside the frame and never reaches
 * the page at all, which would only show as an input that never came.
 */
function clickPoint(doc: Document, el: Element): { x: number; y: number } {
  const at = centre(el);
  const hit = doc.elementFromPoint(at.x, at.y);
  if (hit && el.contains(hit)) return at;
  throw new Error(`a click at the centre of ${describe(el)} would land on ${hit ? describe(hit) : 'no element of the page (outside its window)'}`);
}

function inputFor(win: () => Window & typeof globalThis): Input {
  const send = window.benchInput;
  if (send) {
    // Keys go to the focused frame: the app's frame takes the focus first, then the element.
    const focus = (el: HTMLElement) => {
      win().focus();
      el.focus();
    };
    return {
      click: async (el) => send({ kind: 'click', ...clickPoint(win().document, el) }),
      press: async (el, key) => {
        focus(el);
        await send({ kind: 'press', key });
      },
      type: async (el, text) => {
        focus(el);
        await send({ kind: 'type', text });
      },
      step: async (el, up) => {
        focus(el);
        await send({ kind: 'press', key: up ? 'ArrowRight' : 'ArrowLeft' });
      },
    };
  }
  const w = win;
  return {
    click: async (el) => (el as HTMLElement).click(),
    press: async (el, key) => {
      el.focus();
      el.dispatchEvent(new (w().KeyboardEvent)('keydown', { key, bubbles: true, cancelable: true }));
    },
    type: async (el, text) => {
      el.focus();
      // What a key does to a text field: the value changes, then the input event (React reads it).
      const proto = el instanceof w().HTMLTextAreaElement ? w().HTMLTextAreaElement.prototype : w().HTMLInputElement.prototype;
      const end = el.selectionEnd ?? el.value.length;
      Object.getOwnPropertyDescriptor(proto, 'value')!.set!.call(el, el.value.slice(0, end) + text + el.value.slice(end));
      el.dispatchEvent(new (w().InputEvent)('input', { bubbles: true, data: text, inputType: 'insertText' }));
    },
    step: async (el, up) => {
      el.focus();
      const next = Number(el.value) + (up ? 1 : -1) * Number(el.step || 1);
      Object.getOwnPropertyDescriptor(w().HTMLInputElement.prototype, 'value')!.set!.call(el, String(next));
      el.dispatchEvent(new (w().Event)('input', { bubbles: true }));
    },
  };
}

/** How long the harness waits for a frame or a probe's presentation before it names the page gone. */
const DRAWN_WITHIN_MS = 60_000;

/**
 * Rejects once `ms` have passed without `promise` settling: a window that navigated away or
 * stopped drawing never runs its frame callbacks again, and the run would wait for good.
 */
function within<T>(promise: Promise<T>, what: string, ms = DRAWN_WITHIN_MS): Promise<T> {
  let timer: ReturnType<typeof setTimeout> | undefined;
  const gone = new Promise<never>((_, reject) => {
    timer = setTimeout(() => reject(new Error(`no ${what} within ${ms / 1000} s: the page navigated away or stopped drawing`)), ms);
  });
  return Promise.race([promise, gone]).finally(() => clearTimeout(timer));
}

const frameStart = (w: Window) =>
  within(new Promise<number>((resolve) => w.requestAnimationFrame((t) => resolve(t || w.performance.now()))), 'frame');

interface ElementTimingEntry extends PerformanceEntry {
  identifier: string;
  renderTime: number;
}

let probes = 0;

/** Probes whose frame was presented, taken away with the next probe's frame. */
let spentProbes: HTMLElement[] = [];

/**
 * Where the engine has Element Timing (Chromium): the presentation time of the frame being made,
 * by a probe (a faint dot of text) added to it. Called at the start of a frame, the probe is
 * painted with whatever that frame shows. A probe is left in place once its frame is presented,
 * as taking it away alone would draw a frame of its own, and goes with the next probe's frame:
 * left for good, every round's probes piled up (some 900 fixed elements by the month bench's last
 * actions) and the page's layout, hit tests and pre-paint walked them all, so a bench's later
 * actions were timed slower than its first ones (page-month/driver.ts has the figures). Null where
 * the engine has no Element Timing.
 */
function presentation(w: Window & typeof globalThis): Promise<number> | null {
  if (!('PerformanceElementTiming' in w)) return null;
  const id = `bench-probe-${++probes}`;
  const probe = w.document.createElement('span');
  probe.setAttribute('elementtiming', id);
  probe.textContent = '.';
  probe.style.cssText = 'position:fixed;left:0;top:0;font-size:1px;line-height:1px;color:rgba(0,0,0,0.01);pointer-events:none';
  const presented = new Promise<number>((resolve) => {
    const observer = new w.PerformanceObserver((list) => {
      const entry = (list.getEntries() as ElementTimingEntry[]).find((e) => e.identifier === id);
      if (!entry) return;
      observer.disconnect();
      spentProbes.push(probe);
      resolve(entry.renderTime);
    });
    observer.observe({ type: 'element', buffered: false });
  });
  for (const spent of spentProbes) spent.remove();
  spentProbes = [];
  w.document.body.append(probe);
  return within(presented, "probe's presentation");
}

/**
 * One sample of `action`: input event to the end of the first paint that shows its result (for
 * an opening, the result with its card half visible; `rowsMs` to the first paint holding it).
 */
async function sample(ctx: Ctx, action: Action): Promise<{ ms: number; rowsMs: number; presented: boolean }> {
  const w = ctx.win();
  let t0: number | null = null;
  const onInput = (e: Event) => {
    if (t0 === null) t0 = e.timeStamp;
  };
  w.addEventListener(action.event, onInput, { capture: true });
  try {
    // The frame loop starts before the input, so a result committed while the input's round trip
    // through the driver is still settling is seen in the first frame that has it.
    let presented = false;
    const shown = (async (): Promise<{ end: number; rowsEnd: number }> => {
      const started = w.performance.now();
      // The end of the first frame holding the result: its presentation, or (no Element Timing)
      // the start of the frame after it, which this loop reads as it comes.
      let rowsEnd: Promise<number> | null = null;
      let rowsEndsNextFrame = false;
      for (;;) {
        const frame = await frameStart(w);
        if (rowsEndsNextFrame) {
          rowsEnd = Promise.resolve(frame);
          rowsEndsNextFrame = false;
        }
        if (t0 === null) {
          if (w.performance.now() - started > 60_000) throw new Error(`${action.label}: no ${action.event} event within 60 s`);
          continue;
        }
        const done = action.done(ctx);
        const visible = done && (!action.card || halfVisible(w, action.card(ctx)));
        if (done && !rowsEnd && !rowsEndsNextFrame) {
          const probed = presentation(w);
          presented = !!probed;
          if (visible) {
            const end = await (probed ?? frameStart(w));
            return { end, rowsEnd: end };
          }
          if (probed) rowsEnd = probed;
          else rowsEndsNextFrame = true;
        } else if (visible) {
          const end = await (presentation(w) ?? frameStart(w));
          return { end, rowsEnd: await rowsEnd! };
        }
        if (w.performance.now() - t0 > 60_000) throw new Error(`${action.label}: no ${done ? 'card half visible' : 'result'} within 60 s`);
      }
    })();
    // Names the input in a trace (MERIVANE_BENCH_TRACE) so a profile can be cut per action.
    w.performance.mark(`bench: ${action.label}`);
    await action.fire(ctx);
    const painted = await shown;
    const input = t0 as unknown as number;
    return { ms: painted.end - input, rowsMs: painted.rowsEnd - input, presented };
  } finally {
    w.removeEventListener(action.event, onInput, { capture: true });
  }
}

/** Whether an animation or transition of the page is still under way (endless ones aside). */
function animating(doc: Document): boolean {
  return doc.getAnimations().some((a) => a.playState === 'running' && Number.isFinite(a.effect?.getComputedTiming().endTime ?? 0));
}

/**
 * Waits until the page has drawn what the untimed steps before the input left behind (the last
 * action's clean-up, the next one's preparation): its animations ended and its frames drawn (in
 * Chromium a probe's frame presented, see presentation; elsewhere two frames begun since, as a
 * frame begins there only once the one before it is drawn). Then the input comes as a task of its
 * own, as a user's does: fired from a frame's callbacks, its change would be drawn by that very
 * frame, one frame sooner than a user ever sees it. Without this wait a sample also paid for
 * the frames of the step before it (the month grid drawn again after a switch back, say).
 */
async function settled(ctx: Ctx): Promise<void> {
  await ctx.until(() => !animating(ctx.doc()), "the page's animations to end");
  await frameStart(ctx.win());
  // In Chromium a frame may begin while the compositor still draws the one before it: there a
  // probe's frame presented says that every frame before it was drawn.
  const probed = presentation(ctx.win());
  if (probed) await probed;
  else await frameStart(ctx.win());
  await new Promise((r) => ctx.win().setTimeout(r, 0));
}

async function storedRows(table: string): Promise<number> {
  const db = await new Promise<IDBDatabase>((resolve, reject) => {
    const req = indexedDB.open('calendar-local');
    req.onsuccess = () => resolve(req.result);
    req.onerror = () => reject(req.error);
  });
  try {
    if (!db.objectStoreNames.contains(table)) return 0;
    return await new Promise<number>((resolve) => {
      const req = db.transaction(table).objectStore(table).count();
      req.onsuccess = () => resolve(req.result);
      req.onerror = () => resolve(0);
    });
  } finally {
    db.close();
  }
}

async function waitStored(params: FramesParams): Promise<void> {
  for (const [table, want] of Object.entries(params.stored)) {
    const t0 = performance.now();
    while ((await storedRows(table)) < want) {
      if (performance.now() - t0 > 600_000) throw new Error(`the local ${table} never reached ${want} rows`);
      await new Promise((r) => setTimeout(r, 500));
    }
  }
}

/**
 * The floor of an action taken over a dialog: a key that changes one pixel inside the dialog
 * (`inside`), from its event to the end of the paint that shows it. No action over the dialog
 * paints sooner: the smallest change there still draws a frame, and a frame that changes anything
 * under a blurred backdrop has the blur worked out again (Chromium keeps a blurred page that is one
 * layer while it doesn't change, and blurs it again in every frame when it holds more than one).
 * `open` brings the dialog up and `close` takes it down again (both untimed).
 */
export function onePixelFloor(
  label: string,
  inside: (ctx: Ctx) => HTMLElement,
  open: (ctx: Ctx) => Promise<void>,
  close: (ctx: Ctx) => Promise<void>,
): Action {
  // One dot for all the rounds, its colour flipped by each round's key: adding or removing it
  // would draw frames of its own.
  let dot: HTMLElement | null = null;
  let want = '';
  const flip = (e: KeyboardEvent) => {
    if (e.key !== 'Shift' || !dot) return;
    dot.dataset.shade = want;
    dot.style.background = `rgb(${want},${want},${want})`;
  };
  return {
    label,
    event: 'keydown',
    floor: true,
    before: async (ctx) => {
      await open(ctx);
      if (!dot?.isConnected) {
        dot = ctx.doc().createElement('span');
        dot.dataset.shade = '1';
        dot.style.cssText = 'position:absolute;left:0;top:0;width:1px;height:1px;background:rgb(1,1,1)';
        inside(ctx).append(dot);
      }
      want = dot.dataset.shade === '1' ? '2' : '1';
      ctx.win().addEventListener('keydown', flip, { capture: true });
    },
    // The key goes to whatever has the focus, so the focus does not move (a frame of its own).
    fire: (ctx) => ctx.input.press((ctx.doc().activeElement as HTMLElement | null) ?? ctx.doc().body, 'Shift'),
    done: () => dot?.dataset.shade === want,
    after: async (ctx) => {
      ctx.win().removeEventListener('keydown', flip, { capture: true });
      if (ctx.round < ctx.params.rounds) return;
      dot?.remove();
      dot = null;
      await close(ctx);
    },
  };
}

/**
 * The floor of opening or closing a dialog over the page: a key that lays a dim layer over the
 * whole window (`lays`), or takes one away, from its event to the end of the paint that shows it.
 * The layer is the dialogs' own dim colour and stacking, with no card on it. Every pixel of the
 * window changes, so where the engine paints on the CPU the whole page beneath is painted again
 * (WebKitGTK without compositing), or the window is composited anew (Chromium): no dialog opens
 * or closes sooner than that frame.
 */
export function dimLayerFloor(label: string, lays: boolean): Action {
  const LAYER = 'data-bench-dim';
  const layer = (ctx: Ctx) => ctx.$(`[${LAYER}]`);
  const lay = (ctx: Ctx) => {
    const dim = ctx.doc().createElement('div');
    dim.setAttribute(LAYER, '');
    dim.style.cssText = 'position:fixed;inset:0;z-index:50;background:rgb(15 23 42 / 0.4)';
    ctx.doc().body.append(dim);
  };
  return {
    label,
    event: 'keydown',
    floor: true,
    before: async (ctx) => {
      if (!lays) lay(ctx);
      ctx.doc().body.addEventListener('keydown', () => (lays ? lay(ctx) : layer(ctx)?.remove()), { once: true });
    },
    fire: (ctx) => ctx.input.press(ctx.doc().body, 'Shift'),
    done: (ctx) => !!layer(ctx) === lays,
    after: async (ctx) => layer(ctx)?.remove(),
  };
}

/**
 * A square of the harness's own in the window's bottom right corner, recoloured by the input:
 * a key pressed anywhere (`key`, a 2 px dot) or a click on the square itself (`click`, 16 px, so
 * the pointer lands on it). Timed from the input's event to the end of the paint of its new colour.
 */
function recolouredSquare(label: string, input: 'key' | 'click'): Action {
  const SQUARE = 'data-bench-square';
  const square = (ctx: Ctx) => ctx.$(`[${SQUARE}]`);
  const side = input === 'key' ? 2 : 16;
  return {
    label,
    event: input === 'key' ? 'keydown' : 'click',
    floor: true,
    before: async (ctx) => {
      const el = ctx.doc().createElement('div');
      el.setAttribute(SQUARE, '');
      el.style.cssText = `position:fixed;right:0;bottom:0;width:${side}px;height:${side}px;z-index:2147483647;background:#00f`;
      ctx.doc().body.append(el);
      const recolour = () => {
        el.style.background = '#f00';
        el.setAttribute(SQUARE, 'red');
      };
      if (input === 'key') ctx.doc().body.addEventListener('keydown', recolour, { once: true });
      else el.addEventListener('click', recolour, { once: true });
    },
    fire: (ctx) => (input === 'key' ? ctx.input.press(ctx.doc().body, 'Shift') : ctx.input.click(square(ctx)!)),
    done: (ctx) => square(ctx)?.getAttribute(SQUARE) === 'red',
    after: async (ctx) => square(ctx)?.remove(),
  };
}

/**
 * The floor of an opening made by a click (a link, a button): a click on a small square of the
 * harness's own that recolours it. Before the click itself the page is handed the press and the
 * release (hit-tested, with their pointer and mouse events, the press moving the focus); here that
 * came to about what a key costs: 25/28 ms p50/p95 in Chromium, 32/32 in WebKitGTK. No opening by
 * a click paints sooner.
 */
export function clickFloor(label: string): Action {
  return recolouredSquare(label, 'click');
}

/** See floor.ts: one pixel of the page's own, changed by the key. */
const floorAction = onePixelFloor(FLOOR_LABEL, (ctx) => ctx.doc().body, async () => {}, async () => {});

/** See floor.ts: the dot is the harness's own, added before the key and removed after it. */
const changeFloorAction = recolouredSquare(CHANGE_FLOOR_LABEL, 'key');

/**
 * Loads the page, waits for `ready`, runs `setup` once and then each action `params.rounds`
 * times (its before, input and after), reporting every sample.
 */
export function runFrames(spec: {
  ready: (ctx: Ctx) => boolean;
  setup?: (ctx: Ctx) => Promise<Record<string, number>>;
  actions: Action[];
}): void {
  reportToDriver(async (): Promise<FramesReport> => {
    const params = JSON.parse(decodeURIComponent(location.hash.slice(1))) as FramesParams;
    const frame = mountFrame(params);
    await new Promise((r) => frame.addEventListener('load', r, { once: true }));
    const ctx = contextFor(frame, params);
    await ctx.until(() => spec.ready(ctx), 'the page to be ready', 600_000);
    await waitStored(params);
    const reloaded = new Promise((r) => frame.addEventListener('load', r, { once: true }));
    ctx.win().location.reload();
    await reloaded;
    await ctx.until(() => spec.ready(ctx), 'the page to be ready again', 600_000);
    // The load's own sync and late effects settle before the first input.
    await new Promise((r) => setTimeout(r, 3000));
    await frameStart(ctx.win());
    const found = spec.setup ? await spec.setup(ctx) : {};
    const actions: ActionSamples[] = [];
    for (const action of [floorAction, changeFloorAction, ...spec.actions.filter((a) => a.floor || a.label.includes(params.only))]) {
      const samples: number[] = [];
      const rows: number[] = [];
      let presented = 0;
      // Round 0 warms the action up (its code compiled, its first-time work done) and is not kept.
      for (let r = 0; r <= params.rounds; r++) {
        ctx.round = r;
        await ctx.until(() => recentHistoryEntries() <= HISTORY_ROOM, 'room in the history for a round', 30_000);
        await action.before?.(ctx);
        await settled(ctx);
        const s = await sample(ctx, action);
        if (r > 0) {
          samples.push(s.ms);
          rows.push(s.rowsMs);
          if (s.presented) presented++;
        }
        await action.after?.(ctx);
      }
      actions.push({
        label: action.label,
        samples,
        presented,
        ...(action.card ? { rows, fades: action.fades ?? [] } : {}),
        ...(action.floor ? { floor: true } : {}),
      });
    }
    const softwareLook = ctx.doc().documentElement.hasAttribute(SOFTWARE_COMPOSITING_ATTRIBUTE);
    return { agent: navigator.userAgent, actions, found, softwareLook };
  });
}
