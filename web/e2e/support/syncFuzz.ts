/**
 * A seeded run of several devices of one account against the real server: they create, edit,
 * complete, move, delete and restore records of all seven kinds (from the device's history and
 * from the server's), save editors left open across syncs (an edit from the version opened), and
 * settle the conflicts they are shown with "mine" or "theirs" (now and then while another device's
 * version of the record is filed between the click and the answer's write, and the question asked
 * again is answered a second time), while
 * requests and replies get lost, pushes arrive twice or late (deletions above all), edits land in
 * the middle of a sync, clocks differ by minutes and the server is killed (SIGKILL) mid-push and
 * restarted on its database; and three or more devices make one decision at once, or two re-push
 * their merges in turn, and must settle within a few rounds. At the end every device syncs until
 * quiet; then every device must equal the server (as its account sees it), keep no question about
 * a record it no longer holds, and every edit and every "mine" must still be
 * there unless something the oracle (fuzzOracle.ts) names explains it: a later decision of the
 * same field, a conflict shown after it, a deletion made knowing it, or a replacement the
 * restating device never saw; and no "mine" may leave in a field a value its own device had
 * replaced since by one of its own. A seed plays the same steps every run: ids come from it,
 * picks go by id, and a device syncs only when a step says so.
 *
 * With `shares`, two accounts play: the owner of a workspace (every device but the last two) and
 * a member it is shared with (the last two devices). Both file tasks, countdown days and the
 * member its own notes under the workspace, while the owner ends the share now and then and gives
 * it again, accepted on one of the member's devices (or through the API, where that one is
 * offline), also between a device's pull and its look at the share lists (and now and then back
 * again right after that look: the run ends so, the lists back at the stamp a member device's
 * pull named), and a look at the lists is refused as a busy server refuses it. Every device
 * follows the share lists as the page does. A member's edit of the workspace's tasks and
 * countdown days made in a share that ended since is the share's to take away; every other edit
 * must hold, the member's notes under the workspace included.
 *
 * With `proxy`, a proxy stands in front of the server and now and then answers pushes itself
 * (fuzzProxy.ts: a deploy's 404 page, a firewall's 403, a 413, a 429, a 503), for a moment or for a
 * while: a refusal from in front of the server is no record's, and every edit must hold all the
 * same.
 *
 * With `shownCopyEdits`, a device's user drags a task to another day or swipes it complete from
 * the copy on screen while the device's push's reply is filed in the table but not yet shown, now
 * and then right after another device changed the task's tags and completed it and this one,
 * unaware, completed it too (the server then stores its own version again for the completion).
 *
 * The oracle keeps its own log of what each device's user did (read back from the store the
 * user sees) and of when each device sent a request, and never looks inside the engine.
 *
 *   const result = await runSyncFuzz({ seed: 7, steps: 150, devices: 3 });
 *   result.lost      // one line per vanished edit (empty when nothing was lost)
 *   result.restated  // one line per restatement the server's order explains (not a loss)
 *   result.mismatch  // one line per record a device holds differently from the server
 *   result.steps     // the steps of the run, to reproduce a failure
 */
import { isDeepStrictEqual } from 'node:util';
import { vi } from 'vitest';
import { ENTITY_KINDS, ENTITY_TABLE, ENTITY_WIRE_ARRAY, isTombstone, type EntityKind } from '../../core/db/types';
import { DELETE_FIELD, isDeletionConflict, SYNC_FIELDS, type MergeRecord } from '../../core/sync/merge';
import { seededRandom } from '../../core/testing/junk';
import { apiCall, createVerifiedAccount, type TestAccount } from './account';
import { endShare, invite, sharedWorkspace, shareWith } from './sharedWorkspace';
import { openDevice, sendRaw, type Device, type Intercept, type OutgoingRequest, type ServerReply } from './devices';
import { entranceOver, type EditorEntrance } from '../../core/hooks/editorEntrance';
import { fuzzEditors, type EditedKind, type OpenEditor } from './fuzzEditors';
import { EditLog, findLost } from './fuzzOracle';
import { fuzzProxy } from './fuzzProxy';
import { restoreFromLocalHistory, restoreFromServerHistory } from './restores';
import { serverVersions } from './serverVersions';
import { startServer, type RunningServer } from './server';

export interface FuzzOptions {
  seed: number;
  steps: number;
  devices: number;
  /** Kill and restart the server now and then (default true). */
  serverKills?: boolean;
  /** The family "a share ends and comes back while every device edits" (see above; default false). */
  shares?: boolean;
  /** The family "a proxy in front refuses pushes now and then" (see fuzzProxy.ts; default false). */
  proxy?: boolean;
  /**
   * The family "drags and swipes from the copy on screen while a push's reply is filed" (see
   * above; default false): the user drags or swipes a task the device shows while its push's reply
   * is filed in the table but not yet shown, now and then right after another device changed the
   * task's tags and completed it and this one, unaware, completed it too.
   */
  shownCopyEdits?: boolean;
}

export interface FuzzResult {
  seed: number;
  /** User actions that changed data. */
  edits: number;
  /** Conflicts the devices showed. */
  conflicts: number;
  lost: string[];
  /** Restatements explained by another device's replacement they never saw (not losses). */
  restated: string[];
  mismatch: string[];
  /** How often each schedule of a question left open while its record changes was played out. */
  played: Record<Played, number>;
  steps: string[];
  /** Ids the server made that the steps name (the shared workspace's): another run of the seed gets others. */
  serverMade: string[];
  ms: number;
}

export type Played =
  | 'same decisions at once'
  | 're-pushes in turn'
  | 'restored while asked'
  | 'late restores'
  | 'answers after pulls'
  | 'versions filed between click and write'
  | 'asked again'
  | 'second answers'
  | 'editors saved from an older version'
  | 'saves typed on while written'
  | 'records changed under an open editor'
  | 'shares ended'
  | 'shares given again'
  | 'own notes edited as the share ends'
  | 'shares changed between a pull and its look'
  | 'looks at the share lists failed'
  | 'proxy refusals for a moment'
  | 'proxy refusals for a while'
  | 'pushes the proxy refused'
  | 'gestures while a reply is filed'
  | 'same completions before a gesture';

type Rand = () => number;

/** A task's drag to another day in the month grid, or its swipe complete in the agenda. */
type Gesture = 'drag' | 'swipe';

type ListKind = Exclude<EntityKind, 'task' | 'focus'>;

interface Player {
  index: number;
  device: Device;
  /** The member a workspace is shared with (with `shares`), not its owner. */
  member: boolean;
  clockOffset: number;
  offline: boolean;
  /** How the current sync goes wrong (null: every request goes through). */
  fault: Intercept | null;
  /** Editors open with unsaved typing, kept across the syncs since (see fuzzEditors.ts). */
  editors: OpenEditor[];
  /** Runs the device's syncs: only those the run plays, never one a timer starts. */
  driven: (run: () => Promise<void>) => Promise<void>;
}

/** By id: the order the run picks from, whatever order a store keeps by time. */
const byId = <T extends { id: string }>(list: readonly T[]): T[] => [...list].sort((a, b) => (a.id < b.id ? -1 : a.id > b.id ? 1 : 0));

function shownList(device: Device, kind: EntityKind): MergeRecord[] {
  return byId(storeList(device, kind));
}

function storeList(device: Device, kind: EntityKind): MergeRecord[] {
  const m = device.m;
  switch (kind) {
    case 'task':
      return Object.values(m.tasks.useTaskStore.getState().tasksByDate).flat() as unknown as MergeRecord[];
    case 'focus':
      return Object.values(m.focus.useFocusStore.getState().byDate).flat() as unknown as MergeRecord[];
    case 'anniversary':
      return m.anniversaries.useAnniversaryStore.getState().anniversaries as unknown as MergeRecord[];
    case 'reminder':
      return m.reminders.useReminderStore.getState().reminders as unknown as MergeRecord[];
    case 'note':
      return m.notes.useNoteStore.getState().notes as unknown as MergeRecord[];
    case 'class':
      return m.classes.useClassStore.getState().classes as unknown as MergeRecord[];
    case 'habit':
      return m.habits.useHabitStore.getState().habits as unknown as MergeRecord[];
  }
}

function shown(device: Device, kind: EntityKind, id: string): MergeRecord | undefined {
  return shownList(device, kind).find((r) => r.id === id);
}

const TASK_MONTH = '2026-12';
/** 2026-11-29, before the server's clock on any run. */
const DEVICE_CLOCK_START = 1_796_000_000_000;
const day = (rand: Rand) => `${TASK_MONTH}-${String(1 + Math.floor(rand() * 28)).padStart(2, '0')}`;

/**
 * A version 4 UUID from `rand`: every id the devices make comes from the seed, so a seed replays
 * the same steps.
 */
function seededUuid(rand: Rand): `${string}-${string}-${string}-${string}-${string}` {
  const hex = (n: number) => Array.from({ length: n }, () => Math.floor(rand() * 16).toString(16)).join('');
  return `${hex(8)}-${hex(4)}-4${hex(3)}-${'89ab'[Math.floor(rand() * 4)]}${hex(3)}-${hex(12)}`;
}

/**
 * Whether `Date.now` was called by the page's or the fuzz's own code, not from a library. Read in
 * the clock's stand-in: the frames above this call are the stand-in, the spy, then the caller.
 */
function readByPage(): boolean {
  const limit = Error.stackTraceLimit;
  Error.stackTraceLimit = 4;
  const caller = new Error().stack?.split('\n')[4] ?? '';
  Error.stackTraceLimit = limit;
  return !caller.includes('node_modules') && !caller.includes('(node:');
}

/**
 * Makes the device sync only as `driven` asks: the one sync its run starts goes through; a change
 * or retry timer that fires while a step is slow (a loaded machine), and the sync the engine runs
 * after one during which another was asked for, sync nothing, so the run's syncs are only those
 * its steps play.
 */
function syncOnlyWhenDriven(device: Device): (run: () => Promise<void>) => Promise<void> {
  const engine = device.m.engine.useSyncStore;
  const sync = engine.getState().sync;
  let asked = false;
  engine.setState({
    sync: () => {
      if (!asked) return Promise.resolve();
      asked = false;
      return sync();
    },
  });
  return async (run) => {
    asked = true;
    try {
      await run();
    } finally {
      asked = false;
    }
  };
}

export async function runSyncFuzz(options: FuzzOptions): Promise<FuzzResult> {
  const started = performance.now();
  const rand = seededRandom(options.seed);
  // A stream of its own: the ids do not shift the run's choices.
  const idRand = seededRandom(options.seed * 7919 + 17);
  const ids = vi.spyOn(globalThis.crypto, 'randomUUID').mockImplementation(() => seededUuid(idRand));
  const pick = <T>(list: readonly T[]): T => list[Math.floor(rand() * list.length)];
  const chance = (p: number) => rand() < p;
  const steps: string[] = [];
  const log = new EditLog();
  const captured: OutgoingRequest[] = [];
  let server: RunningServer = await startServer();
  let account: TestAccount | null = null;
  const players: Player[] = [];

  // The devices' clock: a fixed start, a millisecond on at every reading of the page's own, so its
  // readings (the stamps, the history's times) are the same in every run of a seed however loaded
  // the machine. The libraries' readings (the HTTP client's timings, the IndexedDB stand-in's event
  // stamps) come in an order the load decides, so they read the clock without moving it.
  // It runs behind the server's, which stamps its own restores: they stay above the devices'.
  let clockOffset = 0;
  let readings = 0;
  const clock = vi.spyOn(Date, 'now').mockImplementation(() =>
    readByPage() ? DEVICE_CLOCK_START + (readings += 1) + clockOffset : DEVICE_CLOCK_START + readings + clockOffset,
  );
  let step = 0;
  const note = (text: string) => steps.push(`#${step} ${text}`);
  const played: Record<Played, number> = {
    'same decisions at once': 0,
    're-pushes in turn': 0,
    'restored while asked': 0,
    'late restores': 0,
    'answers after pulls': 0,
    'versions filed between click and write': 0,
    'asked again': 0,
    'second answers': 0,
    'editors saved from an older version': 0,
    'saves typed on while written': 0,
    'records changed under an open editor': 0,
    'shares ended': 0,
    'shares given again': 0,
    'own notes edited as the share ends': 0,
    'shares changed between a pull and its look': 0,
    'looks at the share lists failed': 0,
    'proxy refusals for a moment': 0,
    'proxy refusals for a while': 0,
    'pushes the proxy refused': 0,
    'gestures while a reply is filed': 0,
    'same completions before a gesture': 0,
  };
  // In a stream of its own: the run's other choices are those of the same seed without it.
  const proxy = options.proxy ? fuzzProxy(seededRandom(options.seed * 104_729 + 5), note) : null;
  /** A request on its way to the server, through the proxy where there is one. */
  const reach = (request: OutgoingRequest, send: () => Promise<ServerReply>) => (proxy ? proxy.pass(request, send) : send());

  // ---- a share that ends and comes back (with `shares`) ----

  let member: TestAccount | null = null;
  let workspace: string | null = null;
  /** When the share was given (true) or ended (false), in step order. */
  const shareLog: Array<{ step: number; active: boolean }> = [];
  /** The tasks and countdown days made under the workspace. */
  const madeInShare = new Set<string>();

  /** Whether an edit at `at` was made in a share that has ended since, or after it had ended. */
  function shareEndedSince(at: number): boolean {
    const then = shareLog.filter((event) => event.step <= at).at(-1);
    return !then?.active || shareLog.some((event) => !event.active && event.step >= then.step);
  }

  /**
   * The owner ends the share, or gives it again, accepted on one of the member's devices. `apart`:
   * a device that neither accepts nor syncs meanwhile (its sync is under way, the step running
   * between its pull and its look at the lists; or it is not to hear of the change yet).
   */
  async function toggleShare(apart?: Player): Promise<void> {
    if (!account || !member || !workspace) return;
    if (shareLog.at(-1)?.active) {
      await endShare(server, account, workspace);
      note(`the owner ends the share of ${workspace}`);
      played['shares ended'] += 1;
      shareLog.push({ step, active: false });
      if (!apart && chance(0.5)) await editOwnNoteAsShareEnds(pick(players.filter((q) => q.member)));
      return;
    }
    const accepter = pick(players.filter((q) => q.member));
    if (accepter.offline || accepter === apart) {
      await shareWith(server, account, member, workspace);
      note(`the owner shares ${workspace} again; the member accepts elsewhere`);
    } else {
      await invite(server, account, member, workspace);
      const store = accepter.device.m.workspaces.useWorkspaceStore;
      await store.getState().refresh();
      const invitation = store.getState().pendingShares.find((share) => share.workspace_id === workspace);
      if (!invitation) throw new Error(`device ${accepter.index} lists no invitation to ${workspace}`);
      await store.getState().respondInvite(invitation.id, true);
      note(`the owner shares ${workspace} again; d${accepter.index} accepts`);
    }
    played['shares given again'] += 1;
    shareLog.push({ step, active: true });
  }

  /**
   * The member edits a note of its own filed under the workspace while the sync that hears the
   * share ended is under way (its push sent, its pull not yet): the note is the member's, and the
   * edit must reach the server.
   */
  async function editOwnNoteAsShareEnds(q: Player): Promise<void> {
    const own = shownList(q.device, 'note').filter((n) => n.sub_account_id === workspace);
    if (q.offline || own.length === 0) return;
    const held = pick(own);
    note(`d${q.index} edits its note ${held.id} under ${workspace} during the sync that hears the share ended`);
    played['own notes edited as the share ends'] += 1;
    q.fault = async (request, send) => {
      if (request.path !== '/sync/pull') return send();
      q.fault = null;
      await edit(q, 'note', held);
      return send();
    };
    try {
      await q.driven(() => q.device.sync());
    } catch {
      // A failed sync is retried by a later one.
    } finally {
      q.fault = null;
    }
  }

  /**
   * Runs a user's action; with `shares`, a write the device refuses as its share ended (the
   * device heard of it before the user's click got there) is what the user meets, not a fault.
   */
  async function refusedAsEnded(run: () => Promise<void>): Promise<void> {
    try {
      await run();
    } catch (error) {
      if (!options.shares || (error as Error | undefined)?.name !== 'EndedWorkspaceError') throw error;
      note(`refused: the share of ${workspace} has ended`);
    }
  }

  /** Where the device files what it makes: under the shared workspace, now and then, while it lists it. */
  function underShare(p: Player, kind: EntityKind): boolean {
    const listed = () => p.device.m.workspaces.useWorkspaceStore.getState().list.some((w) => w.id === workspace);
    return !!options.shares && (kind === 'task' || kind === 'anniversary' || kind === 'note') && listed() && chance(0.5);
  }

  /**
   * The run's last step with a share: the lists come back to the stamp a member device's pull
   * named. The device syncs while the share is active; the share ends; the device's pull names
   * the stamp of the ended share; the share is given again before the device looks at the lists,
   * and ended again right after.
   */
  async function stampComesBack(): Promise<void> {
    step = options.steps + 1;
    const q = pick(players.filter((p) => p.member));
    q.offline = false;
    note(`d${q.index} comes back online; the share's lists come back to the stamp its pull named`);
    if (!shareLog.at(-1)?.active) await toggleShare(q);
    await sync(q, 'none');
    await toggleShare(q);
    await sync(q, 'share changes between pull and look');
  }

  async function restartServer(): Promise<void> {
    await server.kill();
    server = await startServer({ dataDir: server.dataDir });
  }

  // ---- what a user does ----

  async function create(p: Player, kind: EntityKind): Promise<void> {
    const m = p.device.m;
    const tag = `${kind}-${step}-d${p.index}`;
    const before = new Set(shownList(p.device, kind).map((r) => r.id));
    const shared = underShare(p, kind);
    if (shared) m.workspaces.useWorkspaceStore.setState({ currentId: workspace! });
    try {
      await makeOne(p, kind, tag);
    } finally {
      if (shared) m.workspaces.useWorkspaceStore.setState({ currentId: 'all' });
    }
    if (kind === 'focus') return;
    const made = shownList(p.device, kind).find((r) => !before.has(r.id));
    if (!made) throw new Error(`created ${kind} not shown on device ${p.index}`);
    if (shared && kind !== 'note') madeInShare.add(made.id);
    note(`d${p.index} create ${kind} ${made.id}${shared ? ` in ${workspace}` : ''}`);
    log.record(kind, made, undefined, SYNC_FIELDS[kind], step, p.index);
    log.field(kind, made.id, 'deleted', false, undefined, step, p.index);
  }

  async function makeOne(p: Player, kind: EntityKind, tag: string): Promise<void> {
    const m = p.device.m;
    switch (kind) {
      case 'task':
        await m.tasks.useTaskStore.getState().createTask(day(rand), tag, { priority: 'low' });
        break;
      case 'anniversary':
        await m.anniversaries.useAnniversaryStore.getState().create({ title: tag, target_date: '2026-03-01', rules: ['yearly'] });
        break;
      case 'reminder':
        await m.reminders.useReminderStore.getState().create({ content: tag, trigger_at: 1_900_000_000_000 + step });
        break;
      case 'note':
        await m.notes.useNoteStore.getState().create({ title: tag, content: `正文 ${tag}` });
        break;
      case 'class':
        await m.classes.useClassStore.getState().create({ name: tag, weekday: 1, period: 1, start_time: '08:00', end_time: '08:45' });
        break;
      case 'habit':
        await m.habits.useHabitStore.getState().create({ name: tag });
        break;
      case 'focus':
        return appendFocus(p);
    }
  }

  async function appendFocus(p: Player): Promise<void> {
    const date = day(rand);
    const session = { s: 1_800_000_000_000 + step * 10 + p.index, m: 25, t: null };
    await p.device.m.focus.useFocusStore.getState().appendSession(date, session);
    const holder = shownList(p.device, 'focus').find((r) => ((r.sessions as Array<{ s: number }>) ?? []).some((x) => x.s === session.s));
    if (!holder) throw new Error('focus round not shown');
    log.kinds.set(holder.id, 'focus');
    log.rounds.push({ start: session.s, step, device: p.index });
    log.edits += 1;
    note(`d${p.index} focus ${date} +${session.s} in ${holder.id}`);
  }

  /** What an edit form sends back besides the fields changed in it. */
  const FORM_FIELDS: Partial<Record<EntityKind, string[]>> = {
    anniversary: ['title', 'target_date', 'rules'],
    reminder: ['content', 'trigger_at'],
    note: ['title', 'content'],
    class: ['name', 'weekday', 'period', 'start_time', 'end_time'],
  };

  /** Changes of one or two fields of the kind, or, with `aimed`, of one of those fields where the kind has a change of it. */
  function patchFor(kind: EntityKind, tag: string, aimed?: readonly string[]): Record<string, unknown> {
    const options: Record<EntityKind, Array<[string, () => unknown]>> = {
      task: [
        ['content', () => `内容 ${tag}`],
        ['priority', () => pick(['', 'low', 'medium', 'high'])],
        ['time', () => pick(['', '08:00', '09:30', '21:15'])],
        ['tags', () => [`t${tag}`]],
      ],
      anniversary: [
        ['title', () => `纪念 ${tag}`],
        ['target_date', () => `2026-0${1 + Math.floor(rand() * 9)}-1${Math.floor(rand() * 10)}`],
        ['category', () => pick(['default', 'birthday', 'holiday', 'exam'])],
      ],
      reminder: [
        ['content', () => `提醒 ${tag}`],
        ['trigger_at', () => 1_900_000_000_000 + Math.floor(rand() * 1e9)],
        ['advance_days', () => [1 + Math.floor(rand() * 30)]],
      ],
      note: [
        ['title', () => `标题 ${tag}`],
        ['content', () => `正文 ${tag}`],
        ['pinned', () => chance(0.5)],
      ],
      class: [
        ['name', () => `课 ${tag}`],
        ['location', () => `教室 ${tag}`],
        ['teacher', () => `老师 ${tag}`],
        ['weekday', () => 1 + Math.floor(rand() * 7)],
      ],
      habit: [
        ['name', () => `习惯 ${tag}`],
        ['icon', () => pick(['', '🏃', '📚', '💧'])],
        ['archived', () => chance(0.3)],
      ],
      focus: [],
    };
    const aimedAt = aimed && options[kind].filter(([field]) => aimed.includes(field));
    if (aimedAt?.length) {
      const [field, value] = pick(aimedAt);
      return { [field]: value() };
    }
    const patch: Record<string, unknown> = {};
    const count = 1 + Math.floor(rand() * 2);
    for (let i = 0; i < count; i++) {
      const [field, value] = pick(options[kind]);
      patch[field] = value();
    }
    return patch;
  }

  /**
   * An edit of the record through its store: of one of the fields `aimed` where given, a task's
   * drag to another day or its swipe complete where `gesture` says so, else any the user makes.
   */
  async function edit(p: Player, kind: EntityKind, held: MergeRecord, aimed?: readonly string[], gesture?: Gesture): Promise<void> {
    const m = p.device.m;
    const tag = `${step}-d${p.index}`;
    let fields: string[];
    const move = gesture ? gesture === 'drag' : !aimed && kind === 'task' && chance(0.25);
    const complete = gesture ? gesture === 'swipe' : !aimed && kind === 'task' && !move && chance(0.3);
    if (move) {
      fields = ['date'];
      await m.tasks.useTaskStore.getState().moveTask(held as never, day(rand));
    } else if (complete) {
      fields = ['completed'];
      await m.tasks.useTaskStore.getState().completeMany([held as never], !held.completed);
    } else if (!aimed && kind === 'habit' && chance(0.4)) {
      const records = (held.records ?? {}) as Record<string, unknown>;
      const date = day(rand);
      if (records[date]) return;
      await m.habits.useHabitStore.getState().toggle(held.id, date);
      log.days.push({ id: held.id, day: date, step, device: p.index });
      log.edits += 1;
      note(`d${p.index} check in habit ${held.id} ${date}`);
      return;
    } else {
      const patch = patchFor(kind, tag, aimed);
      fields = Object.keys(patch);
      const form = Object.fromEntries((FORM_FIELDS[kind] ?? []).map((f) => [f, held[f]]));
      if (kind === 'task') await m.tasks.useTaskStore.getState().updateTask(held as never, patch);
      else await (listStore(p.device, kind as ListKind).update as (id: string, patch: unknown) => Promise<void>)(held.id, { ...form, ...patch });
    }
    const after = shown(p.device, kind, held.id);
    if (!after) throw new Error(`edited ${kind} ${held.id} not shown on device ${p.index}`);
    // A field saved with the value it showed was not changed by the user.
    fields = fields.filter((f) => !isDeepStrictEqual(after[f], held[f]));
    if (fields.length === 0) return;
    // With what it showed before: tells an edit made knowing another device's from one made without.
    const was = JSON.stringify(Object.fromEntries(fields.map((f) => [f, held[f]])));
    note(`d${p.index} edit ${kind} ${held.id} ${JSON.stringify(Object.fromEntries(fields.map((f) => [f, after[f]])))} (was ${was})`);
    log.record(kind, after, held, fields, step, p.index);
  }

  /** An editor left open with unsaved typing while the device syncs, driven as a screen does. */
  const editors = fuzzEditors<Player>({
    pick,
    chance,
    tag: (p) => `${step}-d${p.index}`,
    note,
    players: () => players,
    shownList: (p, kind) => shownList(p.device, kind),
    shown: (p, kind, id) => shown(p.device, kind, id),
    patchFor,
    entrance: (p, kind) => editorEntrance(p.device, kind),
    record: (p, kind, record, before, fields) => log.record(kind, record, before, fields, step, p.index),
    played: (what) => (played[what] += 1),
    changeElsewhere: (q, kind, held) => refusedAsEnded(() => (chance(0.3) ? remove(q, kind, held) : edit(q, kind, held))),
    // Not within a sync of the device's own (an edit made while it pushes): that one files it.
    sync: (p) => (p.device.m.engine.useSyncStore.getState().syncing ? Promise.resolve() : sync(p, 'none')),
  });
  const editInOpenEditor = (p: Player) => editors.step(p);

  /** The device's editor entrance of the kind, as its screens have it (core/hooks/entrances). */
  function editorEntrance(device: Device, kind: EditedKind): EditorEntrance<MergeRecord> {
    const store = kind === 'task' ? device.m.tasks.useTaskStore : boundListStores(device)[kind];
    return entranceOver(kind, store as unknown as Parameters<typeof entranceOver>[1], (_, id) => shown(device, kind, id));
  }

  function boundListStores(device: Device) {
    const m = device.m;
    return {
      anniversary: m.anniversaries.useAnniversaryStore,
      reminder: m.reminders.useReminderStore,
      note: m.notes.useNoteStore,
      class: m.classes.useClassStore,
      habit: m.habits.useHabitStore,
    };
  }

  function listStore(device: Device, kind: ListKind) {
    return boundListStores(device)[kind].getState();
  }

  async function remove(p: Player, kind: EntityKind, held: MergeRecord): Promise<void> {
    if (kind === 'focus') return;
    if (kind === 'task') await p.device.m.tasks.useTaskStore.getState().deleteMany([held as never]);
    else await listStore(p.device, kind).remove(held.id);
    note(`d${p.index} delete ${kind} ${held.id}`);
    log.deleted(kind, held.id, step, p.index);
  }

  /**
   * Brings a deleted record back from the device's history, or (online) from the server's: one
   * picked at random, of `only.kind` and `only.id` where given, from the device's own history where
   * `only.local`. Whether it did.
   */
  async function restore(p: Player, only: { kind?: EntityKind; id?: string; local?: boolean } = {}): Promise<boolean> {
    const m = p.device.m;
    const kind = only.kind ?? pick(ENTITY_KINDS.filter((k) => k !== 'focus'));
    const dead = (await m.db.getDatabase().table(ENTITY_TABLE[kind]).toArray()).filter(
      (r) => isTombstone(r) && (!only.id || r.id === only.id),
    ) as MergeRecord[];
    if (dead.length === 0) return false;
    const target = pick(dead);
    const fromServer = !only.local && !p.offline && chance(0.5);
    const restored = fromServer
      ? await restoreFromServerHistory(p.device, kind, target.id).catch(() => false)
      : await restoreFromLocalHistory(p.device, kind, target.id);
    if (!restored) return false;
    const after = shown(p.device, kind, target.id);
    if (!after) throw new Error(`restored ${kind} ${target.id} not shown on device ${p.index}`);
    note(`d${p.index} restore ${kind} ${target.id} from ${fromServer ? "the server's" : 'its own'} history`);
    // What the user changed: the fields the old version brings back, and the record's life. A
    // restore from the device's history is a local edit of its tombstone, merged like any other.
    // One from the server's is no merge: the server writes the old version over whatever it
    // holds — maybe no tombstone any more, where another device brought the record back unseen —
    // so it changes the fields where the old version differs from the one it replaced, which the
    // server keeps as its newest history item.
    const replaced = fromServer ? await replacedByServerRestore(p.device, kind, target.id) : target;
    const changed = SYNC_FIELDS[kind].filter((f) => !isDeepStrictEqual(after[f], replaced[f]));
    log.record(kind, after, replaced, changed, step, p.index);
    log.field(kind, target.id, 'deleted', false, isTombstone(replaced), step, p.index);
    if (fromServer && kind === 'habit') {
      const kept = (after.records ?? {}) as Record<string, unknown>;
      for (const day of Object.keys((replaced.records ?? {}) as Record<string, unknown>)) {
        if (!kept[day]) log.removedDays.push({ id: target.id, day, step });
      }
    }
    return true;
  }

  /**
   * The user settles a conflict the device shows. "Mine" is a decision of its own: the record's
   * life, or each conflicting field, as the user chose it must stay unless something later
   * explains otherwise (a question asked again decides nothing yet). "Theirs" only takes what the
   * server holds, so it sets nothing.
   */
  async function resolve(p: Player, id?: string, filedBetween?: boolean): Promise<void> {
    const conflicts = p.device.m.conflicts.useConflictStore;
    // Shown before it is settled, also where it came up in this very step.
    log.seeConflicts(p.index, p.device.m.conflicts.useConflictStore.getState().list, step);
    const list = conflicts.getState().list;
    const entry = list.find((e) => e.id === id) ?? pick(byId(list));
    const choice = filedBetween || chance(0.5) ? 'mine' : 'theirs';
    const kind = entry.entity;
    const before = shown(p.device, kind, entry.recordId);
    note(`d${p.index} resolves ${entry.id} ${JSON.stringify(entry.fields.map((f) => f.field))} with ${choice}`);
    const between = choice === 'mine' && (filedBetween || chance(0.3)) ? fileBetweenClickAndWrite(p, entry) : null;
    try {
      await conflicts.getState().resolve(entry.id, choice);
    } finally {
      between?.mockRestore();
    }
    log.edits += 1;
    if (choice === 'theirs') {
      log.declined.push({ id: entry.recordId, device: p.index, step, ours: structuredClone(entry.ours) });
      return;
    }
    const after = shown(p.device, kind, entry.recordId);
    for (const field of SYNC_FIELDS[kind]) {
      if (after && !isDeepStrictEqual(after[field], before?.[field])) log.answered(entry.recordId, field, after[field], p.index, step);
    }
    // Asked again where the copy changed since the question: those fields (or the deletion, and
    // then nothing at all) are not decided yet.
    const asked = new Set(conflicts.getState().list.find((e) => e.id === entry.id)?.fields.map((f) => f.field) ?? []);
    if (asked.size > 0) {
      note(`d${p.index} is asked again ${JSON.stringify([...asked])}`);
      played['asked again'] += 1;
    }
    // The re-asked question is answered at once, now and then, before anything else happens.
    if (asked.size > 0 && chance(0.5)) {
      played['second answers'] += 1;
      log.seeConflicts(p.index, conflicts.getState().list, step);
      await resolve(p, entry.id);
      if (asked.has(DELETE_FIELD)) return;
    }
    if (asked.has(DELETE_FIELD)) return;
    // What the user chose, not what the screen shows after it: the record's life on a deletion
    // question, else my value of each field not asked again. A value the device already showed
    // is no new decision (another device may have changed it since, knowing it).
    if (entry.fields.some((f) => f.field === DELETE_FIELD)) {
      const deleting = isTombstone(entry.ours);
      if (deleting !== !before) log.field(kind, entry.recordId, 'deleted', deleting, !before, step, p.index);
      return;
    }
    for (const { field } of entry.fields) {
      const chosen = entry.ours[field];
      if (!asked.has(field) && !(before && isDeepStrictEqual(chosen, before[field]))) {
        log.field(kind, entry.recordId, field, chosen, before?.[field], step, p.index);
      }
    }
  }

  /**
   * Makes the answer's write wait, once it is its turn, while another device changes the record
   * (a field the question asks, where it can, or anything of it, or its life) and pushes, and the
   * answering device pulls that version: it is filed between the click and the write. Where no
   * other online device shows the record, or the answering device is offline or within a sync of
   * its own (a pull would wait for that sync, which waits for this answer), nothing is held.
   */
  function fileBetweenClickAndWrite(p: Player, entry: { entity: EntityKind; recordId: string; fields: ReadonlyArray<{ field: string }> }) {
    const { entity: kind, recordId: id } = entry;
    const q = players.find((other) => other !== p && !other.offline && shown(other.device, kind, id));
    if (!q || p.offline || p.device.m.engine.useSyncStore.getState().syncing || kind === 'focus') return null;
    const asked = entry.fields.map((f) => f.field).filter((field) => field !== DELETE_FIELD);
    const deleting = chance(0.2);
    const repo = p.device.m.repository.getRepository();
    const commit = repo.saveEditGroups.bind(repo);
    const answer = (groups: Parameters<typeof commit>[0]) =>
      groups.some((g) => g.entity === kind && g.edits.some((e) => 'make' in e && e.id === id));
    const spy = vi.spyOn(repo, 'saveEditGroups').mockImplementation(async (groups) => {
      if (!answer(groups)) return commit(groups);
      spy.mockRestore();
      // From the copy the server holds, so its push is stored as made.
      await sync(q, 'none');
      const held = shown(q.device, kind, id);
      if (held) {
        note(`d${q.index} changes ${kind} ${id} between d${p.index}'s click and its write`);
        played['versions filed between click and write'] += 1;
        if (deleting) await remove(q, kind, held);
        else await edit(q, kind, held, asked.length > 0 ? asked : undefined);
        await sync(q, 'none');
        await p.device.m.engine.useSyncStore.getState().pull().catch(() => undefined);
      }
      return commit(groups);
    });
    return spy;
  }

  /** A user action on something the device shows. */
  async function act(p: Player): Promise<void> {
    if (p.device.m.conflicts.useConflictStore.getState().list.length > 0 && chance(0.3)) return resolve(p);
    if (chance(0.25)) return editInOpenEditor(p);
    const kind = pick(ENTITY_KINDS);
    const live = shownList(p.device, kind);
    const roll = rand();
    if (kind === 'focus') return appendFocus(p);
    // Few records, many edits: the devices keep meeting on the same ones.
    if (live.length < 2 || roll < 0.06) return create(p, kind);
    const held = pick(live);
    if (roll < 0.1) return remove(p, kind, held);
    if (roll < 0.13) return void (await restore(p));
    return edit(p, kind, held);
  }

  // ---- a question left open while its record changes elsewhere ----

  const openQuestions = (p: Player) => p.device.m.conflicts.useConflictStore.getState().list;

  /**
   * While a device is asked about its deletion of a record, another deletes the record and brings
   * it back from its own history; the asked device pulls that, and answers now and then. Where no
   * device is asked about a deletion, `p` is made to be: it deletes a record another device edits.
   */
  async function restoreWhileDeletionAsked(p: Player): Promise<void> {
    const online = players.filter((q) => !q.offline);
    const deletionAsked = (q: Player) => openQuestions(q).find((e) => e.entity !== 'focus' && isDeletionConflict(e.fields));
    let asker = online.find((q) => deletionAsked(q));
    if (!asker && !p.offline) asker = (await askAboutDeletion(p, online)) ? p : undefined;
    const entry = asker && deletionAsked(asker);
    const others = online.filter((q) => q !== asker);
    if (!asker || !entry || others.length === 0) return;
    const q = pick(others);
    note(`d${q.index} deletes and restores ${entry.entity} ${entry.recordId} while d${asker.index} is asked about its deletion`);
    played['restored while asked'] += 1;
    await sync(q);
    const held = shown(q.device, entry.entity, entry.recordId);
    if (held) {
      await remove(q, entry.entity, held);
      await sync(q);
    }
    if (await restore(q, { kind: entry.entity, id: entry.recordId, local: true })) await sync(q);
    await sync(asker);
    if (chance(0.5) && openQuestions(asker).some((e) => e.id === entry.id)) await resolve(asker, entry.id);
  }

  /** `p` deletes a record that another online device edits and pushes first. Whether `p` is asked. */
  async function askAboutDeletion(p: Player, online: Player[]): Promise<boolean> {
    const editor = pick(online.filter((q) => q !== p));
    if (!editor) return false;
    const kinds = ENTITY_KINDS.filter((k) => k !== 'focus');
    const first = Math.floor(rand() * kinds.length);
    const kind = [...kinds.slice(first), ...kinds.slice(0, first)].find((k) =>
      shownList(p.device, k).some((r) => shown(editor.device, k, r.id)),
    );
    if (!kind) return false;
    const target = pick(shownList(p.device, kind).filter((r) => shown(editor.device, kind, r.id)));
    note(`d${p.index} deletes ${kind} ${target.id} while d${editor.index} edits it`);
    await remove(p, kind, target);
    await edit(editor, kind, shown(editor.device, kind, target.id)!);
    await sync(editor, 'none');
    await sync(p, 'none');
    return openQuestions(p).some((e) => e.recordId === target.id);
  }

  /** A record brought back from the device's history, whose push leaves only later (maybe after the device's own next one). */
  async function latePushOfRestore(p: Player): Promise<void> {
    if (p.offline) return;
    const kinds = ENTITY_KINDS.filter((k) => k !== 'focus');
    const first = Math.floor(rand() * kinds.length);
    let restored = false;
    for (let i = 0; i < kinds.length && !restored; i++) restored = await restore(p, { kind: kinds[(first + i) % kinds.length], local: true });
    if (!restored) return;
    played['late restores'] += 1;
    await sync(p, 'hold push for later');
    if (chance(0.5)) {
      p.offline = true;
      note(`d${p.index} goes offline`);
    }
  }

  /** A question answered "mine" while another device's version of its record is filed between the click and the write. */
  async function answerWhileFiled(p: Player): Promise<void> {
    const asker = [p, ...players].find((q) => !q.offline && openQuestions(q).length > 0);
    if (!asker) return;
    await resolve(asker, pick(byId(openQuestions(asker))).id, true);
  }

  /** A question answered only after its device pulled a few times. */
  async function answerAfterPulls(p: Player): Promise<void> {
    const asker = [p, ...players].find((q) => !q.offline && openQuestions(q).length > 0);
    if (!asker) return;
    const { id } = pick(openQuestions(asker));
    const pulls = 2 + Math.floor(rand() * 3);
    note(`d${asker.index} pulls ${pulls} times before answering ${id}`);
    played['answers after pulls'] += 1;
    for (let i = 0; i < pulls; i++) await sync(asker);
    if (openQuestions(asker).some((e) => e.id === id)) await resolve(asker, id);
  }

  // ---- one decision made on several devices at once ----

  /** Per kind, three text or flag fields of it: one decided alike, the others each device's own. */
  const ALIKE_FIELDS: Partial<Record<ListKind, [string, string, string]>> = {
    note: ['title', 'content', 'pinned'],
    class: ['location', 'teacher', 'name'],
  };

  /** A record every one of `devices` shows, of a kind with fields to decide alike, after each synced. */
  async function heldByAll(devices: Player[]): Promise<{ kind: ListKind; id: string; fields: [string, string, string] } | undefined> {
    for (const q of devices) await sync(q, 'none');
    const kind = pick(Object.keys(ALIKE_FIELDS) as ListKind[]);
    const ids = shownList(devices[0].device, kind).filter((r) => devices.every((q) => shown(q.device, kind, r.id))).map((r) => r.id);
    return ids.length > 0 ? { kind, id: pick(ids), fields: ALIKE_FIELDS[kind]! } : undefined;
  }

  /** `q` sets `patch` on the record it shows, through its store, and the log keeps what it changed. */
  async function setAlike(q: Player, kind: ListKind, id: string, patch: Record<string, unknown>): Promise<void> {
    const held = shown(q.device, kind, id);
    if (!held) return;
    const form = Object.fromEntries((FORM_FIELDS[kind] ?? []).map((f) => [f, held[f]]));
    await (listStore(q.device, kind).update as (id: string, patch: unknown) => Promise<void>)(id, { ...form, ...patch });
    const after = shown(q.device, kind, id)!;
    const fields = Object.keys(patch).filter((f) => !isDeepStrictEqual(after[f], held[f]));
    note(`d${q.index} sets ${kind} ${id} ${JSON.stringify(patch)}`);
    if (fields.length > 0) log.record(kind, after, held, fields, step, q.index);
  }

  const valueFor = (held: MergeRecord | undefined, field: string, tag: string) =>
    typeof held?.[field] === 'boolean' ? !held[field] : `${field} ${tag}`;

  /**
   * Syncs `devices` in turn, round after round, until none has the record queued: within a round
   * per device and two more (each may meet every other's change once, then push its merge), or
   * the run stops (devices that keep re-pushing never settle).
   */
  async function settleWithin(devices: Player[], id: string, what: string): Promise<void> {
    const rounds = devices.length + 2;
    const queued = async (q: Player) => (await q.device.m.db.getDatabase().pending.filter((row) => row.record.id === id).count()) > 0;
    const settle = async () => {
      for (let round = 1; round <= rounds; round++) {
        for (const q of devices) await sync(q, 'none');
        const still = [];
        for (const q of devices) if (await queued(q)) still.push(q);
        if (still.length === 0) return;
      }
      throw new Error(`${what}: ${id} still queued after ${rounds} rounds of syncs`);
    };
    // The merges must settle in so many rounds; a proxy refusing pushes meanwhile only puts it off.
    return proxy ? proxy.passingDuring(settle) : settle();
  }

  /**
   * Three or more online devices, none aware of the others, make one decision about a record:
   * they delete it, or set one field to the same value, one of them now and then a field of its
   * own beside it; another device may have made it already. They push in turn, the network
   * failing as it does, and then settle within a few rounds.
   */
  async function sameDecisionAtOnce(): Promise<void> {
    const online = players.filter((q) => !q.offline);
    if (online.length < 3) return;
    const deciders = online.slice(Math.floor(rand() * (online.length - 2)));
    const held = await heldByAll(online);
    if (!held) return;
    const { kind, id, fields } = held;
    const tag = `${step}`;
    const deleting = chance(0.4);
    const shared = { [fields[0]]: valueFor(shown(deciders[0].device, kind, id), fields[0], tag) };
    note(`${deciders.map((q) => `d${q.index}`).join(', ')} ${deleting ? 'delete' : `set ${JSON.stringify(shared)} on`} ${kind} ${id} at once`);
    played['same decisions at once'] += 1;
    const early = online.find((q) => !deciders.includes(q));
    if (early && chance(0.5)) {
      // Another device made it first and pushed it: the deciders' pushes meet it stored.
      if (deleting) await remove(early, kind, shown(early.device, kind, id)!);
      else await setAlike(early, kind, id, shared);
      await sync(early, 'none');
    }
    for (const [i, q] of deciders.entries()) {
      const mine = shown(q.device, kind, id);
      if (!mine) continue;
      if (deleting) await remove(q, kind, mine);
      else await setAlike(q, kind, id, i === 0 && chance(0.5) ? { ...shared, [fields[1]]: valueFor(mine, fields[1], `${tag}-d${q.index}`) } : shared);
    }
    for (const q of deciders) await sync(q);
    await settleWithin(deciders, id, 'the same decision on several devices');
  }

  /**
   * Two devices, unaware of each other and of a third that already set it, set one field to the
   * same value, each with a field of its own beside it: each push comes back to merge and each
   * re-pushes, in turn. They settle within a few rounds, nothing of either lost.
   */
  async function rePushesInTurn(): Promise<void> {
    const online = players.filter((q) => !q.offline);
    if (online.length < 3) return;
    const from = Math.floor(rand() * online.length);
    const [first, p, q] = [...online.slice(from), ...online.slice(0, from)];
    const held = await heldByAll([first, p, q]);
    if (!held) return;
    const { kind, id, fields } = held;
    const shared = { [fields[0]]: valueFor(shown(first.device, kind, id), fields[0], `${step}`) };
    note(`d${p.index} and d${q.index} set ${JSON.stringify(shared)} on ${kind} ${id}, set by d${first.index} already, and re-push in turn`);
    played['re-pushes in turn'] += 1;
    await setAlike(first, kind, id, shared);
    await sync(first, 'none');
    await setAlike(p, kind, id, { ...shared, [fields[1]]: valueFor(shown(p.device, kind, id), fields[1], `${step}-d${p.index}`) });
    await setAlike(q, kind, id, { ...shared, [fields[2]]: valueFor(shown(q.device, kind, id), fields[2], `${step}-d${q.index}`) });
    await settleWithin([p, q], id, 're-pushes in turn');
  }

  async function schedule(p: Player): Promise<void> {
    if (options.shownCopyEdits && chance(0.4)) return sameCompletionBeforeGesture(p);
    const roll = rand();
    // Played by a device that is online: each needs the server.
    if (p.offline) p = pick(players.filter((q) => !q.offline).concat(p));
    if (roll < 0.1) return sameDecisionAtOnce();
    if (roll < 0.15) return rePushesInTurn();
    if (roll < 0.4) return restoreWhileDeletionAsked(p);
    if (roll < 0.65) return latePushOfRestore(p);
    if (roll < 0.8) return answerWhileFiled(p);
    return answerAfterPulls(p);
  }

  // ---- a gesture on the copy on screen while a push's reply is filed ----

  /**
   * Once the device's push has its reply and the tasks it holds are filed in the table, before the
   * page shows them, the user drags or swipes a task the screen shows (one the reply holds, where
   * it shows any): the edit is made from the copy on screen. `arm` once the reply is in.
   */
  function gestureWhileFiled(p: Player): { arm(): void; restore(): void } {
    const repo = p.device.m.repository.getRepository();
    const file = repo.applyServerVersions.bind(repo);
    let armed = false;
    const spy = vi.spyOn(repo, 'applyServerVersions').mockImplementation(async (entity, versions, ...rest) => {
      const taken = await file(entity, versions, ...rest);
      if (!armed || entity !== 'task') return taken;
      armed = false;
      spy.mockRestore();
      const filed = new Set(versions.map((version) => version.id));
      const live = shownList(p.device, 'task');
      const named = live.filter((task) => filed.has(task.id));
      const held = named.length > 0 ? pick(named) : live.length > 0 ? pick(live) : undefined;
      if (!held) return taken;
      const gesture = pick<Gesture>(['drag', 'swipe']);
      note(`d${p.index} ${gesture}s task ${held.id} while its push's reply is filed`);
      played['gestures while a reply is filed'] += 1;
      await refusedAsEnded(() => edit(p, 'task', held, undefined, gesture));
      return taken;
    });
    return { arm: () => (armed = true), restore: () => spy.mockRestore() };
  }

  /**
   * Another device changes a task's tags and completes it, and pushes; this one, unaware, completes
   * it too, and syncs with a gesture while its push's reply is filed: the server stores its own
   * version again for that completion, the other device's tags in it, while the screen still shows
   * this device's copy.
   */
  async function sameCompletionBeforeGesture(p: Player): Promise<void> {
    const q = pick(players.filter((other) => other !== p && !other.offline));
    if (p.offline || !q) return;
    const alike = shownList(p.device, 'task').filter((task) => shown(q.device, 'task', task.id)?.completed === task.completed);
    if (alike.length === 0) return;
    const { id } = pick(alike);
    note(`d${q.index} tags and completes task ${id}; d${p.index} completes it unaware`);
    played['same completions before a gesture'] += 1;
    await refusedAsEnded(async () => {
      await edit(q, 'task', shown(q.device, 'task', id)!, ['tags']);
      await edit(q, 'task', shown(q.device, 'task', id)!, undefined, 'swipe');
    });
    await sync(q, 'none');
    const mine = shown(p.device, 'task', id);
    if (mine) await refusedAsEnded(() => edit(p, 'task', mine, undefined, 'swipe'));
    await sync(p, 'drag or swipe while the reply is filed');
  }

  // ---- how a sync goes wrong ----

  type Fault =
    | 'none'
    | 'lose push request'
    | 'lose push reply'
    | 'lose pull request'
    | 'lose pull reply'
    | 'edit between push and pull'
    | 'edit while pushing'
    | 'keep push for later'
    | 'keep a deletion for later'
    | 'hold push for later'
    | 'deliver push twice'
    | 'kill server mid-push'
    | 'share changes between pull and look'
    | 'share lists refused'
    | 'drag or swipe while the reply is filed';

  /** The request each fault strikes: the first of that path in the sync; every other goes through. */
  const struck: Record<Exclude<Fault, 'none'>, '/sync/push' | '/sync/pull' | '/shares'> = {
    'lose push request': '/sync/push',
    'lose push reply': '/sync/push',
    'lose pull request': '/sync/pull',
    'lose pull reply': '/sync/pull',
    'edit between push and pull': '/sync/pull',
    'edit while pushing': '/sync/push',
    'keep push for later': '/sync/push',
    'keep a deletion for later': '/sync/push',
    'hold push for later': '/sync/push',
    'deliver push twice': '/sync/push',
    'kill server mid-push': '/sync/push',
    'share changes between pull and look': '/sync/pull',
    'share lists refused': '/shares',
    'drag or swipe while the reply is filed': '/sync/push',
  };

  /** Whether a push carries a deletion: the requests whose late copies may undo a restore. */
  const deletes = (request: OutgoingRequest) => /"deleted_at":\d/.test(request.body ?? '');

  /** One sync of the device, going wrong in a seeded way, or in the way `forced` says. */
  async function sync(p: Player, forced?: Fault): Promise<void> {
    const faults: Fault[] = [
      'none', 'none', 'none', 'lose push request', 'lose push reply', 'lose pull request', 'lose pull reply',
      'edit between push and pull', 'edit while pushing', 'keep push for later', 'keep a deletion for later',
      'deliver push twice',
    ];
    if (options.serverKills !== false && chance(0.04)) faults.push('kill server mid-push');
    // The share ended or given again after the pull was read and before the device looks at the
    // lists for its stamp; the look itself refused, as a busy server refuses it.
    if (options.shares) faults.push('share changes between pull and look', 'share lists refused');
    if (options.shownCopyEdits) faults.push('drag or swipe while the reply is filed');
    const fault = p.offline ? 'offline' : (forced ?? pick(faults));
    note(`d${p.index} sync (${fault})`);
    let fired = false;
    let failed: { error: unknown } | null = null;
    let changesBack = false;
    const gesture = fault === 'drag or swipe while the reply is filed' ? gestureWhileFiled(p) : null;
    p.fault = async (request, send) => {
      if (p.offline) return 'lost';
      if (fired || fault === 'none' || fault === 'offline' || request.path !== struck[fault]) return send();
      if (fault === 'keep a deletion for later' && !deletes(request)) return send();
      fired = true;
      switch (fault) {
        case 'lose push request':
        case 'lose pull request':
          return 'lost';
        case 'lose push reply':
        case 'lose pull reply':
          await send();
          return 'lost';
        case 'edit between push and pull':
          await refusedAsEnded(() => act(p));
          return send();
        case 'edit while pushing': {
          // The server answers before the edit, the device hears it after: the same order every run.
          const reply = await send();
          await refusedAsEnded(() => act(p));
          return reply;
        }
        case 'keep push for later':
        case 'keep a deletion for later':
          captured.push(request);
          if (captured.length > 6) captured.shift();
          return send();
        case 'hold push for later':
          // It leaves only later, as a late copy: the device sees the request fail.
          captured.push(request);
          if (captured.length > 6) captured.shift();
          return 'lost';
        case 'deliver push twice':
          await send();
          return send();
        case 'share changes between pull and look': {
          const reply = await send();
          played['shares changed between a pull and its look'] += 1;
          // Its failure stops the run (below), not only this pull.
          await toggleShare(p).catch((error: unknown) => (failed = { error }));
          // Now and then it changes back right after the look, before this device's next pull: the
          // lists stand where they stood when the pull was read.
          changesBack = forced === fault || chance(0.5);
          return reply;
        }
        case 'share lists refused':
          played['looks at the share lists failed'] += 1;
          return { status: 503, data: { data: null, message: '服务器繁忙，请稍后重试' } };
        case 'drag or swipe while the reply is filed': {
          const reply = await send();
          gesture?.arm();
          return reply;
        }
        case 'kill server mid-push': {
          // SIGKILL while the push is in flight: before it reaches the database or after it is
          // stored (a commit is whole or absent), as the seed says, so a seed replays.
          if (chance(0.5)) await send().catch(() => null);
          await restartServer();
          return 'lost';
        }
      }
    };
    try {
      await p.driven(() => p.device.sync());
    } catch {
      // A failed sync is retried by a later one.
    } finally {
      p.fault = null;
      gesture?.restore();
    }
    if (failed) throw (failed as { error: unknown }).error;
    if (changesBack) await toggleShare();
  }

  async function replayLate(): Promise<void> {
    if (captured.length === 0) return;
    const request = captured.splice(Math.floor(rand() * captured.length), 1)[0];
    const copies = chance(0.3) ? 2 : 1;
    note(`late copy of an earlier push${deletes(request) ? ' with a deletion' : ''} arrives${copies > 1 ? ' twice' : ''}`);
    for (let copy = 0; copy < copies; copy++) await reach(request, () => sendRaw(server.apiBase, request)).catch(() => undefined);
  }

  // ---- the run ----

  try {
    account = await createVerifiedAccount(server);
    if (options.shares) {
      member = await createVerifiedAccount(server);
      workspace = await sharedWorkspace(server, account, member, '家庭');
      shareLog.push({ step: 0, active: true });
    }
    for (let i = 0; i < options.devices; i++) {
      const ofMember = !!member && i >= options.devices - 2;
      const device = await openDevice(() => server, ofMember ? member! : account);
      const player: Player = {
        index: i,
        device,
        member: ofMember,
        clockOffset: Math.round((rand() - 0.5) * 10 * 60_000),
        offline: false,
        fault: null,
        editors: [],
        driven: syncOnlyWhenDriven(device),
      };
      // Every request that leaves the device is noted: the oracle's measure of who could know what.
      device.intercept = (request, send) => {
        const sent = () => {
          log.sent(i, step);
          return reach(request, send);
        };
        return player.fault ? player.fault(request, sent) : sent();
      };
      players.push(player);
    }
    for (const p of players) await p.device.m.tasks.useTaskStore.getState().fetchMonth(new Date(2026, 11, 1));
    for (step = 1; step <= options.steps; step++) {
      proxy?.step();
      const p = pick(players);
      clockOffset = p.clockOffset;
      if (options.shares && chance(0.03)) {
        await toggleShare();
        continue;
      }
      const roll = rand();
      if (roll < 0.44) await refusedAsEnded(() => act(p));
      else if (roll < 0.5) await refusedAsEnded(() => schedule(p));
      else if (roll < 0.86) await sync(p);
      else if (roll < 0.92) {
        p.offline = !p.offline;
        note(`d${p.index} ${p.offline ? 'goes offline' : 'comes back online'}`);
      } else await replayLate();
      for (const q of players) q.device.m.engine.cancelSyncTimers();
      log.seeConflicts(p.index, p.device.m.conflicts.useConflictStore.getState().list, step);
    }

    proxy?.stop();
    if (options.shares) await stampComesBack();

    // Everyone online and quiet: sync until no device has anything queued, then once more.
    step = options.steps + 1;
    note('all devices sync until quiet');
    for (const p of players) p.offline = false;
    for (let round = 0; round < 10; round++) {
      for (const p of players) {
        clockOffset = p.clockOffset;
        await p.driven(() => p.device.sync()).catch(() => undefined);
        p.device.m.engine.cancelSyncTimers();
        log.seeConflicts(p.index, p.device.m.conflicts.useConflictStore.getState().list, step);
      }
      const queued = await Promise.all(players.map((p) => p.device.m.db.getDatabase().pending.count()));
      if (queued.every((n) => n === 0)) break;
    }
    for (const p of players) {
      await p.driven(() => p.device.sync()).catch(() => undefined);
      p.device.m.engine.cancelSyncTimers();
      log.seeConflicts(p.index, p.device.m.conflicts.useConflictStore.getState().list, step);
    }

    const owned = await serverRecords(server, account);
    const membered = member ? await serverRecords(server, member) : new Map<string, { kind: EntityKind; record: MergeRecord }>();
    const final = new Map([...owned, ...membered]);
    const mismatch = await compareDevices(players, (p) => (p.member ? membered : owned));
    // What the share took away: a member's edit of its tasks and countdown days, in a share that ended since.
    const ofShare = (id: string) => madeInShare.has(id) || (workspace !== null && owned.get(id)?.record.sub_account_id === workspace);
    log.tookAway = (id, edit) => !!players[edit.device]?.member && ofShare(id) && shareEndedSince(edit.step);
    const { lost, restated } = findLost(log, final, serverVersions(server.dbPath));
    if (proxy) {
      const { moments, whiles, refused } = proxy.played();
      Object.assign(played, { 'proxy refusals for a moment': moments, 'proxy refusals for a while': whiles, 'pushes the proxy refused': refused });
    }
    return {
      seed: options.seed,
      edits: log.edits,
      conflicts: log.shownConflicts.size,
      lost,
      restated,
      mismatch,
      played,
      steps,
      serverMade: workspace ? [workspace] : [],
      ms: Math.round(performance.now() - started),
    };
  } catch (error) {
    // A run that stops keeps its steps, to read what led there.
    throw Object.assign(error instanceof Error ? error : new Error(String(error)), { steps });
  } finally {
    clock.mockRestore();
    ids.mockRestore();
    for (const p of players) {
      try {
        p.device.close();
      } catch {
        /* already logged out */
      }
    }
    await server.stop();
  }
}

/** The version a restore from the server's history has just replaced: the record's newest history item. */
async function replacedByServerRestore(device: Device, kind: EntityKind, id: string): Promise<MergeRecord> {
  const [newest] = await device.m.history.fetchCloudHistory({ entity: kind, entity_id: id });
  if (!newest) throw new Error(`the server kept no history item for the ${kind} ${id} it restored`);
  return JSON.parse(newest.snapshot) as MergeRecord;
}

/** Every record the server holds for the account, tombstones included, by id. */
async function serverRecords(server: RunningServer, account: TestAccount): Promise<Map<string, { kind: EntityKind; record: MergeRecord }>> {
  const res = await apiCall(server, 'POST', '/sync/pull', { since: 0 }, account.accessToken);
  if (res.status !== 200) throw new Error(`final pull failed: ${res.status} ${JSON.stringify(res.body)}`);
  const out = new Map<string, { kind: EntityKind; record: MergeRecord }>();
  for (const kind of ENTITY_KINDS) {
    for (const record of res.body.data[ENTITY_WIRE_ARRAY[kind]] as MergeRecord[]) out.set(record.id, { kind, record });
  }
  return out;
}

/**
 * Each device's tables hold exactly the server's versions (as its account reads them), its stores
 * show no other, and it keeps no question about a record it no longer holds.
 */
async function compareDevices(players: Player[], finalOf: (p: Player) => Map<string, { kind: EntityKind; record: MergeRecord }>): Promise<string[]> {
  const problems: string[] = [];
  for (const p of players) {
    const final = finalOf(p);
    const db = p.device.m.db.getDatabase();
    for (const entry of p.device.m.conflicts.useConflictStore.getState().list) {
      if (!(await db.table(ENTITY_TABLE[entry.entity]).get(entry.recordId))) {
        problems.push(`device ${p.index} keeps a question about ${entry.entity} ${entry.recordId}, which it no longer holds`);
      }
    }
    if ((await db.pending.count()) > 0) problems.push(`device ${p.index} still has queued rows`);
    for (const kind of ENTITY_KINDS) {
      const rows = (await db.table(ENTITY_TABLE[kind]).toArray()) as MergeRecord[];
      const ids = new Set(rows.map((r) => r.id));
      for (const row of rows) {
        const theirs = final.get(row.id)?.record;
        if (!isDeepStrictEqual(row, theirs)) {
          problems.push(`device ${p.index} stores ${kind} ${row.id} as ${JSON.stringify(row)}, the server ${JSON.stringify(theirs)}`);
        }
      }
      for (const [id, { kind: k }] of final) {
        if (k === kind && !ids.has(id)) problems.push(`device ${p.index} lacks ${kind} ${id}`);
      }
      for (const held of shownList(p.device, kind)) {
        const theirs = final.get(held.id)?.record;
        if (!theirs || isTombstone(theirs) || !isDeepStrictEqual(held, theirs)) {
          problems.push(`device ${p.index} shows ${kind} ${held.id} as ${JSON.stringify(held)}, the server ${JSON.stringify(theirs)}`);
        }
      }
    }
  }
  return problems;
}

