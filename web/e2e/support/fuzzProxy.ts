/**
 * A proxy in front of the sync fuzz's server that now and then answers pushes itself, as a deploy,
 * a web application firewall, a body limit or a rate limit does: nginx's 404 page while a backend
 * is missing, a firewall's 403 page, a 413 page, a 429 or a 503 page. Each refusal is an episode
 * armed between two steps of the run: for a moment (one push, whoever sends it) or for a while
 * (every push until some steps have passed). It may begin only after a few more pushes have
 * passed, in the middle of a sync (the first pieces of a push taken, the rest refused), as a deploy
 * starts whenever it starts. Every other request, and every push outside an episode, passes on
 * unchanged.
 *
 *   const proxy = fuzzProxy(seededRandom(seed * 104_729 + 5), note);
 *   proxy.step();                                  // before each step: an episode may begin or end
 *   device.intercept = (request, send) => proxy.pass(request, send);
 *   proxy.stop();                                  // before the devices sync until quiet
 */
import type { OutgoingRequest, ServerReply, Send } from './devices';
import { FIREWALL_PAGE, nginxPage } from './frontPages';

/** What the proxy answers a push with in an episode. */
const REFUSALS: readonly ServerReply[] = [
  { status: 404, data: nginxPage(404, 'Not Found') },
  { status: 403, data: FIREWALL_PAGE },
  { status: 413, data: nginxPage(413, 'Request Entity Too Large') },
  { status: 429, data: nginxPage(429, 'Too Many Requests') },
  { status: 503, data: nginxPage(503, 'Service Temporarily Unavailable') },
];

/**
 * How often an episode begins at a step where none runs, how long one for a while lasts, and how
 * many pushes may pass before it begins.
 */
const EPISODE_CHANCE = 0.05;
const WHILE_STEPS = { least: 2, most: 12 };
const MOST_PASSING_FIRST = 3;

export interface FuzzProxy {
  /** Called before each step: an episode that has run its course ends, and a new one may begin. */
  step(): void;
  /** The proxy's answer to `request`: its own refusal, or the server's through `send`. */
  pass(request: OutgoingRequest, send: Send): Promise<ServerReply>;
  /**
   * Runs `work` with every push passed on, the episode under way kept for after it: for rounds of
   * syncs that must settle a merge, which an outage would only put off.
   */
  passingDuring<T>(work: () => Promise<T>): Promise<T>;
  /** Ends the episode under way and begins none again. */
  stop(): void;
  /** How many episodes of each length began, and how many pushes the proxy refused. */
  played(): { moments: number; whiles: number; refused: number };
}

export function fuzzProxy(rand: () => number, note: (text: string) => void): FuzzProxy {
  /**
   * The episode under way: its answer, the steps it has left (0: one push only), and how many
   * pushes pass before it begins.
   */
  let episode: { answer: ServerReply; steps: number; passing: number } | null = null;
  let stopped = false;
  let passing = false;
  const counts = { moments: 0, whiles: 0, refused: 0 };
  return {
    step() {
      if (episode && episode.steps > 0 && --episode.steps === 0) {
        note(`the proxy passes pushes on again`);
        episode = null;
      }
      if (episode || stopped || rand() >= EPISODE_CHANCE) return;
      const answer = REFUSALS[Math.floor(rand() * REFUSALS.length)];
      const moment = rand() < 0.5;
      const steps = moment ? 0 : WHILE_STEPS.least + Math.floor(rand() * (WHILE_STEPS.most - WHILE_STEPS.least + 1));
      const passing = Math.floor(rand() * (MOST_PASSING_FIRST + 1));
      episode = { answer, steps, passing };
      if (moment) counts.moments += 1;
      else counts.whiles += 1;
      const after = passing > 0 ? ` after ${passing} more pass` : '';
      note(`the proxy answers ${moment ? 'one push' : `pushes for ${steps} steps`} with ${answer.status}${after}`);
    },
    async pass(request, send) {
      if (!episode || passing || request.path !== '/sync/push') return send();
      if (episode.passing > 0) {
        episode.passing -= 1;
        return send();
      }
      const { answer } = episode;
      if (episode.steps === 0) episode = null;
      counts.refused += 1;
      return answer;
    },
    async passingDuring(work) {
      passing = true;
      try {
        return await work();
      } finally {
        passing = false;
      }
    },
    stop() {
      stopped = true;
      episode = null;
    },
    played: () => ({ ...counts }),
  };
}
