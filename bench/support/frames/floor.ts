// The floor of every input-to-paint figure on this machine and engine: a key (Shift) that changes
// nothing, from its event to the end of the next paint. No action is painted sooner.
export const FLOOR_LABEL = 'a key that changes nothing (the floor)';
