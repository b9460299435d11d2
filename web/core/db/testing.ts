// Test support: start every test from an empty local database, and make a read slow.
//
//   import { resetLocalDatabase } from '../db/testing';
//   beforeEach(() => resetLocalDatabase());
//
// Deletes "calendar-local" and forgets the cached database and repository, so the
// next getDatabase()/getRepository() starts from scratch. Not for page code.
import { vi } from 'vitest';
import { dropDatabaseInstance } from './database';
import { getRepository, type LocalRepository } from './repository';

export async function resetLocalDatabase(): Promise<void> {
  await dropDatabaseInstance();
}

/**
 * Makes the next call of the repository's `method` a slow read: it reads at once, then holds its
 * answer until `release`. `asked` resolves once the read was made, so a test acts while it is
 * under way without waiting on a time.
 */
export function slowAnswer<M extends keyof LocalRepository>(method: M): { asked: Promise<void>; release: () => void; restore: () => void } {
  const repo = getRepository();
  const read = (repo[method] as (...args: unknown[]) => Promise<unknown>).bind(repo);
  let release!: () => void;
  const held = new Promise<void>((resolve) => (release = resolve));
  let made!: () => void;
  const asked = new Promise<void>((resolve) => (made = resolve));
  const spy = vi.spyOn(repo as unknown as Record<string, (...args: unknown[]) => Promise<unknown>>, method).mockImplementationOnce(async (...args) => {
    const answer = await read(...args);
    made();
    await held;
    return answer;
  });
  return { asked, release, restore: () => spy.mockRestore() };
}
