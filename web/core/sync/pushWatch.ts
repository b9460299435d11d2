// What the server did with particular pushed records, for a caller that must tell the user
// record by record (an import counts as imported only what the server holds). The engine
// reports every record of every push here as it files the reply; nothing is kept while no one
// watches.
import type { EntityKind } from '../db/types';

/**
 * The server holds the record (stored, or its own version returned to merge with), or left it
 * out: why, for the user, and the server's word for it where it gave one.
 */
export type PushOutcome = { held: true } | { held: false; reason: string; code?: string };

export interface PushWatch {
  /** What the server did with the record in the newest push that carried it since the watch opened. */
  outcome(entity: EntityKind, id: string): PushOutcome | undefined;
  /** Stops hearing; what was heard stays readable. */
  close(): void;
}

const watches = new Set<Map<string, PushOutcome>>();

const keyOf = (entity: EntityKind, id: string) => `${entity}:${id}`;

/** Hears of every record pushed from now until `close`. */
export function watchPushes(): PushWatch {
  const heard = new Map<string, PushOutcome>();
  watches.add(heard);
  return {
    outcome: (entity, id) => heard.get(keyOf(entity, id)),
    close: () => void watches.delete(heard),
  };
}

/** Whether anyone listens: the reasons for left-out records need only be worked out then. */
export function pushesWatched(): boolean {
  return watches.size > 0;
}

/** A push's reply filed: `held` the ids the server answered, `leftOut` those it left out, with why. */
export function reportPushed(
  entity: EntityKind,
  held: readonly string[],
  leftOut: ReadonlyArray<{ id: string; reason: string; code?: string }>,
): void {
  for (const heard of watches) {
    for (const id of held) heard.set(keyOf(entity, id), { held: true });
    for (const { id, reason, code } of leftOut) heard.set(keyOf(entity, id), { held: false, reason, code });
  }
}
