// Test support for the import and export tests: the local database seeded with one live
// record of each kind (some in workspace "ws1") and a tombstone of each kind.
import { getRepository } from '../db/repository';
import {
  testAnniversary,
  testClass,
  testClassConfig,
  testFocus,
  testHabit,
  testNote,
  testReminder,
  testTask,
  testWorkspace,
} from '../testing/records';

const DEAD = { deleted_at: 9 };

export async function seedDatabase(options: { withClassConfig: boolean }): Promise<void> {
  const repo = getRepository();
  await Promise.all([
    repo.putTasks([testTask('t2', { sub_account_id: 'ws1' }), testTask('t1'), testTask('t-dead', DEAD)]),
    repo.putAnniversaries([testAnniversary('a1', { sub_account_id: 'ws1' }), testAnniversary('a-dead', DEAD)]),
    repo.putReminders([testReminder('r1'), testReminder('r-dead', DEAD)]),
    repo.putNotes([testNote('n1'), testNote('n2', { title: '', content: '只有内容' }), testNote('n-dead', DEAD)]),
    repo.putClasses([testClass('c1'), testClass('c-dead', DEAD)]),
    repo.putHabits([testHabit('h1'), testHabit('h-dead', DEAD)]),
    repo.putFocuses([testFocus('f1'), testFocus('f-dead', DEAD)]),
    repo.putSubAccounts([testWorkspace('ws1')]),
    options.withClassConfig ? repo.putClassConfig(testClassConfig()) : Promise.resolve(),
  ]);
}
