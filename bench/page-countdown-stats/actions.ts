// The page side of the countdown and statistics bench (driver.ts). The statistics page opens by
// its header link; the countdown page has no link on a desktop's calendar (the palette and the
// phone's bar lead there), so it opens by the router's own navigation, as those do.
import { clickFloor, runFrames, type Action, type Ctx } from '../support/frames/page';
import { CLICK_FLOOR, STATS_BARE_READ, STATS_FILLED, STATS_PAGE } from './labels';

const GRID = '[data-calendar-grid]:not([data-skeleton])';
const backToCalendar = async (ctx: Ctx) => {
  ctx.go('/');
  await ctx.until(() => !!ctx.$(GRID), 'the calendar');
};

/**
 * The floor of the filled statistics page: a key whose handler reads every row of the local task
 * table in one bare IndexedDB getAll (no library, no filing) and then recolours a dot, from the
 * key's event to the paint of the dot. The page cannot show cards drawn from every task sooner.
 */
let dot: HTMLElement | null = null;
let conn: IDBDatabase | null = null;
const bareReadFloor: Action = {
  label: STATS_BARE_READ,
  event: 'keydown',
  floor: true,
  before: async (ctx) => {
    conn ??= await new Promise<IDBDatabase>((resolve, reject) => {
      const req = ctx.win().indexedDB.open('calendar-local');
      req.onsuccess = () => resolve(req.result);
      req.onerror = () => reject(req.error);
    });
    const db = conn;
    const mark = ctx.doc().createElement('div');
    mark.style.cssText = 'position:fixed;right:0;bottom:0;width:2px;height:2px;z-index:2147483647;background:#00f';
    ctx.doc().body.append(mark);
    dot = mark;
    ctx.doc().body.addEventListener(
      'keydown',
      () => {
        const req = db.transaction('tasks', 'readonly').objectStore('tasks').getAll();
        req.onsuccess = () => {
          if (req.result.length === 0) return;
          mark.style.background = '#f00';
          mark.dataset.read = String(req.result.length);
        };
      },
      { once: true },
    );
  },
  fire: (ctx) => ctx.input.press(ctx.doc().body, 'Shift'),
  done: () => !!dot?.dataset.read,
  after: async (ctx) => {
    dot?.remove();
    dot = null;
    if (ctx.round === ctx.params.rounds) {
      conn?.close();
      conn = null;
    }
  },
};

runFrames({
  ready: (ctx) => !!ctx.$(`${GRID} [data-date="${ctx.params.data.first}"] [data-task-more]`),
  actions: [
    {
      label: 'open the countdown page',
      event: 'popstate',
      fire: async (ctx) => ctx.go('/anniversaries'),
      done: (ctx) => !!ctx.$('[data-countdown-rows] [data-countdown-row]'),
      // Its rows fade up as they come.
      card: (ctx) => ctx.$('[data-countdown-rows] [data-countdown-row]'),
      fades: ['fade-up'],
      after: backToCalendar,
    },
    bareReadFloor,
    clickFloor(CLICK_FLOOR),
    {
      label: STATS_PAGE,
      event: 'click',
      fire: (ctx) => ctx.input.click(ctx.must('a[aria-label="统计"]')),
      done: (ctx) => !!ctx.$('[data-screen="stats"]'),
      // The page has no entrance fade: it is visible in its first frame.
      card: (ctx) => ctx.$('[data-screen="stats"]'),
      // The page's reads run on after its first frame: the next sample starts once they are in,
      // not while the database still hands over this opening's tasks.
      after: async (ctx) => {
        await ctx.until(() => !!ctx.$('[data-heat-cell]'), 'the filled cards');
        await backToCalendar(ctx);
      },
    },
    {
      label: STATS_FILLED,
      event: 'click',
      fire: (ctx) => ctx.input.click(ctx.must('a[aria-label="统计"]')),
      done: (ctx) => !!ctx.$('[data-heat-cell]'),
      card: (ctx) => ctx.$('[data-screen="stats"]'),
      after: backToCalendar,
    },
  ],
});
