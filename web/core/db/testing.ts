// Test support: start every test from an empty local database.
//
//   import { resetLocalDatabase } from '../db/testing';
//   beforeEach(() => resetLocalDatabase());
//
// Deletes "calendar-local" and forgets the cached database and repository, so the
// next getDatabase()/getRepository() starts from scratch. Not for page code.
import { dropDatabaseInstance } from './database';

export async function resetLocalDatabase(): Promise<void> {
  await dropDatabaseInstance();
}
