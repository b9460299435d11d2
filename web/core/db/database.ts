// The page's local database "calendar-local" (IndexedDB through Dexie).
//
// The version steps below are a stored format: a database written by any earlier
// release is upgraded by running the missing steps in order. Never edit a released
// step; add a new version instead.
import Dexie, { type Table } from 'dexie';
import type {
  AnnImageRow,
  AnniversaryRecord,
  ClassConfigRecord,
  ClassRecord,
  FocusRecord,
  HabitRecord,
  MetaRow,
  NoteRecord,
  PendingRow,
  ReminderRecord,
  SnapshotRow,
  TaskRecord,
  WorkspaceRecord,
} from './types';

export const DATABASE_NAME = 'calendar-local';
export const DATABASE_VERSION = 10;

/** Each schema version lists only the tables it adds or changes. */
export const SCHEMA_STEPS: ReadonlyArray<Readonly<Record<string, string>>> = [
  {
    tasks: 'id, date, updated_at',
    anniversaries: 'id, updated_at',
    reminders: 'id, updated_at',
    pending: '&key, entity',
    meta: '&key',
  },
  { snapshots: '++id, [entity+recordId], entity, createdAt' },
  {
    tasks: 'id, date, updated_at, sub_account_id',
    anniversaries: 'id, updated_at, sub_account_id',
    reminders: 'id, updated_at, sub_account_id',
    subAccounts: 'id, updated_at',
  },
  { notes: 'id, updated_at, sub_account_id' },
  { classSchedules: 'id, updated_at, sub_account_id' },
  { classConfig: 'id' },
  { habits: 'id, updated_at, sub_account_id' },
  { annImages: 'id' },
  { focusSessions: 'id, date, updated_at' },
  // The queue's keys start with the kind ("task:…"), so a prefix of the key finds a kind's rows:
  // the index of kinds went, and with it a second write per row in every queue put and delete.
  { pending: '&key' },
];

export class LocalDatabase extends Dexie {
  tasks!: Table<TaskRecord, string>;
  anniversaries!: Table<AnniversaryRecord, string>;
  reminders!: Table<ReminderRecord, string>;
  pending!: Table<PendingRow, string>;
  meta!: Table<MetaRow, string>;
  snapshots!: Table<SnapshotRow, number>;
  subAccounts!: Table<WorkspaceRecord, string>;
  notes!: Table<NoteRecord, string>;
  classSchedules!: Table<ClassRecord, string>;
  classConfig!: Table<ClassConfigRecord, string>;
  habits!: Table<HabitRecord, string>;
  annImages!: Table<AnnImageRow, string>;
  focusSessions!: Table<FocusRecord, string>;

  constructor(name: string = DATABASE_NAME, upToVersion: number = DATABASE_VERSION) {
    super(name);
    SCHEMA_STEPS.slice(0, upToVersion).forEach((step, i) => {
      this.version(i + 1).stores(step);
    });
  }
}

/** Names of all thirteen tables. */
export const TABLE_NAMES = [
  'tasks',
  'anniversaries',
  'reminders',
  'notes',
  'classSchedules',
  'habits',
  'focusSessions',
  'classConfig',
  'subAccounts',
  'annImages',
  'pending',
  'meta',
  'snapshots',
] as const;

let instance: LocalDatabase | null = null;
const resetHooks: Array<() => void> = [];

/** The one database of the page; created on first use, opened on first storage call. */
export function getDatabase(): LocalDatabase {
  if (!instance) instance = new LocalDatabase();
  return instance;
}

/** Lets another singleton that caches database state forget it when tests drop the database. */
export function onDatabaseDropped(hook: () => void): void {
  resetHooks.push(hook);
}

/**
 * Closes and deletes the database and forgets the instance. Only the test helper
 * in ./testing.ts calls this; the page keeps its one database for its whole life.
 */
export async function dropDatabaseInstance(): Promise<void> {
  const db = instance ?? new LocalDatabase();
  instance = null;
  for (const hook of resetHooks) hook();
  await db.delete();
}
