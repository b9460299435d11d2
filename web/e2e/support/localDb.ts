// Reading the page's own local database from the test, as it stands in the browser.
import type { Page } from 'playwright-core';

/** Rows of one table of the page's local database. */
export function localRows(page: Page, table: string): Promise<Array<Record<string, unknown>>> {
  return page.evaluate(async (name) => {
    const db = await new Promise<IDBDatabase>((resolve, reject) => {
      const req = indexedDB.open('calendar-local');
      req.onsuccess = () => resolve(req.result);
      req.onerror = () => reject(req.error);
    });
    try {
      return await new Promise<Array<Record<string, unknown>>>((resolve, reject) => {
        const req = db.transaction(name).objectStore(name).getAll();
        req.onsuccess = () => resolve(req.result as Array<Record<string, unknown>>);
        req.onerror = () => reject(req.error);
      });
    } finally {
      db.close();
    }
  }, table);
}

/**
 * Holds a table of the page's local database (`notes`, `classes`, ...) in a write of another
 * connection until `releaseTable(page)`: every write of the page's into the table waits meanwhile.
 */
export function holdTable(page: Page, table: string): Promise<void> {
  return page.evaluate(
    (name) =>
      new Promise<void>((held, failed) => {
        const req = indexedDB.open('calendar-local');
        req.onerror = () => failed(req.error);
        req.onsuccess = () => {
          const db = req.result;
          let released = false;
          (window as unknown as { releaseTable: () => void }).releaseTable = () => (released = true);
          const tx = db.transaction(name, 'readwrite');
          const rows = tx.objectStore(name);
          // A transaction stays open while it has requests: one after another until released.
          const spin = () => {
            if (!released) rows.count().onsuccess = spin;
          };
          spin();
          tx.oncomplete = () => db.close();
          held();
        };
      }),
    table,
  );
}

/** Lets go of the table held by `holdTable`. */
export function releaseTable(page: Page): Promise<void> {
  return page.evaluate(() => (window as unknown as { releaseTable: () => void }).releaseTable());
}

/**
 * Puts rows into a table of the page's local database as they are, beside the page's own writes
 * (as an older build of the page left them). Sent as JSON text: a lone surrogate in a row
 * arrives as it is, where the browser's own transport would replace it.
 */
export function putLocalRows(page: Page, table: string, rows: readonly unknown[]): Promise<void> {
  return page.evaluate(
    async ({ name, text }) => {
      const db = await new Promise<IDBDatabase>((resolve, reject) => {
        const req = indexedDB.open('calendar-local');
        req.onsuccess = () => resolve(req.result);
        req.onerror = () => reject(req.error);
      });
      try {
        await new Promise<void>((resolve, reject) => {
          const tx = db.transaction(name, 'readwrite');
          for (const row of JSON.parse(text) as unknown[]) tx.objectStore(name).put(row);
          tx.oncomplete = () => resolve();
          tx.onerror = () => reject(tx.error);
        });
      } finally {
        db.close();
      }
    },
    { name: table, text: JSON.stringify(rows) },
  );
}
