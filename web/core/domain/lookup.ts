// Label and style tables are plain objects, and on a plain object `key in table` and
// `table[key]` also answer the names every object inherits ("__proto__", "constructor",
// "toString"…): a stored text such as "constructor" would read as a label and draw a function
// or an object. Every table keyed by something from outside is read through these instead.

/** Whether the key names one of the table's own entries. */
export function hasEntry<T extends object>(table: T, key: unknown): key is keyof T & string {
  return typeof key === 'string' && Object.hasOwn(table, key);
}

/** The table's own entry for the key; undefined for any other key. */
export function entryOf<T extends object>(table: T, key: unknown): T[keyof T] | undefined {
  return hasEntry(table, key) ? table[key] : undefined;
}
