// The fields a merge compares come from the record schemas, and the server's lists (which say
// which fields a pushed version changed) are held to them: a field declared for a kind is merged
// on both sides without another list to extend.
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { describe, expect, expectTypeOf, it } from 'vitest';
import { RECORD_SCHEMAS, UNITED_FIELDS, type SyncField, type SyncFieldTable } from '../db/schema';
import { ENTITY_KINDS, ENTITY_WIRE_ARRAY, type EntityKind } from '../db/types';
import { MERGE_BY_KIND, SYNC_FIELDS, UNITED_FIELD, type MergeRecord } from './merge';

const WHO_AND_WHEN = ['id', 'user_id', 'created_at', 'updated_at', 'deleted_at'];

/** The fields of a kind its schema declares, but who and when. */
const declaredFields = (kind: EntityKind) => Object.keys(RECORD_SCHEMAS[kind].entries).filter((name) => !WHO_AND_WHEN.includes(name));

/** The server's table of kinds (server/sync/kinds.cpp): name → its wire list and its fields. */
function serverKinds(): Map<string, { wire: string; fields: string[] }> {
  const source = readFileSync(join(__dirname, '../../../server/sync/kinds.cpp'), 'utf8');
  const kinds = new Map<string, { wire: string; fields: string[] }>();
  for (const m of source.matchAll(/\{"(\w+)",\s*"(\w+)",\s*\{([^}]*)\}\}/g)) {
    kinds.set(m[1], { wire: m[2], fields: [...m[3].matchAll(/"(\w+)"/g)].map((f) => f[1]) });
  }
  return kinds;
}

describe('the fields a merge compares', () => {
  it.each(ENTITY_KINDS)('%s: every declared field, the workspace last, a united field apart', (kind) => {
    const united = (UNITED_FIELDS as Partial<Record<EntityKind, string>>)[kind];
    expect(new Set([...SYNC_FIELDS[kind], ...(united ? [united] : [])])).toEqual(new Set(declaredFields(kind)));
    expect(SYNC_FIELDS[kind].at(-1)).toBe('sub_account_id');
    expect(UNITED_FIELD[kind]?.field).toBe(united);
  });

  it.each(ENTITY_KINDS.flatMap((kind) => declaredFields(kind).filter((f) => f !== UNITED_FIELD[kind]?.field).map((field) => [kind, field] as const)))(
    '%s.%s: my change is kept, and a change on both sides is asked',
    (kind, field) => {
      const base: MergeRecord = { id: 'r1', updated_at: 1, [field]: 'base' };
      const theirs: MergeRecord = { ...base, updated_at: 2 };
      const mine = MERGE_BY_KIND[kind](base, { ...base, [field]: 'mine' }, theirs);
      expect(mine.merged[field]).toBe('mine');
      expect(mine.changed).toBe(true);
      const both = MERGE_BY_KIND[kind](base, { ...base, [field]: 'mine' }, { ...theirs, [field]: 'theirs' });
      expect(both.conflicts).toEqual([{ field, ours: 'mine', theirs: 'theirs' }]);
    },
  );

  it('types a table with a line per merged field (the compiler checks it)', () => {
    expectTypeOf<SyncField<'note'>>().toEqualTypeOf<'title' | 'content' | 'pinned' | 'sub_account_id'>();
    expectTypeOf<SyncField<'habit'>>().toEqualTypeOf<'name' | 'color' | 'icon' | 'schedule' | 'weekly_target' | 'archived' | 'sub_account_id'>();
    expectTypeOf<keyof SyncFieldTable<string>['focus']>().toEqualTypeOf<'date' | 'sub_account_id'>();
  });

  it("the server's lists are the page's, each kind's united field after them", () => {
    const server = serverKinds();
    expect([...server.keys()]).toEqual([...ENTITY_KINDS]);
    for (const kind of ENTITY_KINDS) {
      const united = (UNITED_FIELDS as Partial<Record<EntityKind, string>>)[kind];
      expect(server.get(kind), kind).toEqual({ wire: ENTITY_WIRE_ARRAY[kind], fields: [...SYNC_FIELDS[kind], ...(united ? [united] : [])] });
    }
  });
});
