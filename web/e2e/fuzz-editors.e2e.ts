// The sync fuzz's editors log as the user's decisions only what a save handed on and the user
// still holds: a value typed over while its save was written is no decision (the fuzz's oracle
// would else call the value typed over it a loss). No server: the editors over a record map,
// with the fuzz's choices scripted.
import { describe, expect, it } from 'vitest';
import type { MergeRecord } from '../core/sync/merge';
import { testTask } from '../core/testing/records';
import { fuzzEditors, type OpenEditor } from './support/fuzzEditors';

type Player = { index: number; offline: boolean; editors: OpenEditor[] };

/**
 * One editor step on a task whose priority is "low": "high" and a tag are typed and saved, and
 * "low" is typed again while that save is written, beside a sync that pulls the task's deletion
 * (`deletedByPull`) or nothing. Returns the priorities logged as decisions.
 */
async function prioritiesDecided(deletedByPull: boolean): Promise<unknown[]> {
  const stored = new Map<string, MergeRecord>([['t1', testTask('t1', { priority: 'low' }) as unknown as MergeRecord]]);
  const patches: Array<Record<string, unknown>> = [{ priority: 'high', tags: ['t1'] }, { priority: 'low' }];
  // Open and go on typing; nobody changes it elsewhere; type on during the save.
  const chances = [false, false, true];
  const player: Player = { index: 2, offline: false, editors: [] };
  const decided: unknown[] = [];
  const editors = fuzzEditors<Player>({
    pick: (list) => (list.includes('task' as never) ? ('task' as never) : list[0]),
    chance: () => chances.shift() ?? false,
    tag: () => 'd2',
    note: () => undefined,
    players: () => [player],
    shownList: (_, kind) => (kind === 'task' ? [...stored.values()] : []),
    shown: (_, kind, id) => (kind === 'task' ? stored.get(id) : undefined),
    patchFor: () => patches.shift()!,
    entrance: (_, kind) => ({
      kind,
      read: (id) => (kind === 'task' ? stored.get(id) : undefined),
      subscribe: () => () => undefined,
      async editFrom(opened, changes) {
        await Promise.resolve();
        // Met by the deletion, the save is asked about instead: nothing is stored.
        const now = stored.get(opened.id);
        if (now) stored.set(opened.id, { ...now, ...changes, updated_at: Number(now.updated_at) + 1 });
        return { stored: stored.get(opened.id), question: null };
      },
    }),
    record: (_, __, record, ___, fields) => {
      if (fields.includes('priority')) decided.push(record.priority);
    },
    played: () => undefined,
    changeElsewhere: async () => undefined,
    async sync() {
      if (deletedByPull) stored.delete('t1');
    },
  });
  await editors.step(player);
  return decided;
}

describe('sync fuzz editors', () => {
  it.each([
    { name: 'a save met by a deletion', deletedByPull: true, decided: [] },
    { name: 'a save stored', deletedByPull: false, decided: ['low'] },
  ])('$name logs no decision of a value typed over during it', async ({ deletedByPull, decided }) => {
    expect(await prioritiesDecided(deletedByPull)).toEqual(decided);
  });
});
