// Every unit test file, with or without a page: the local database over an in-memory IndexedDB.
import 'fake-indexeddb/auto';
