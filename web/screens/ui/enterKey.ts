// Enter in a text field acts (submits, adds, saves) only when it is the user's own Enter. The
// Enter that confirms an input method's candidate (a pinyin user picking 工作 for "gongzuo")
// belongs to the input method: acting on it would take the unconverted letters.
import type { KeyboardEvent } from 'react';

/**
 * Whether the key belongs to an input-method composition. WebKit reports the Enter that ends
 * a composition with `isComposing` false, marked only by the key code 229.
 */
export function isComposingKey(e: KeyboardEvent): boolean {
  return e.nativeEvent.isComposing || e.keyCode === 229;
}

/** An Enter meant for the field, not for the input method. */
export function isActingEnter(e: KeyboardEvent): boolean {
  return e.key === 'Enter' && !isComposingKey(e);
}
