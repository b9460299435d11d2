// Shared helpers of the screens' tests.
import { fireEvent } from '@testing-library/react';

/**
 * Chooses the listed option with this text the way a browser does: choosing the option that is
 * already selected fires no change (Testing Library's change event fires whatever the value).
 */
export function chooseOption(select: HTMLElement, text: string): void {
  const list = select as HTMLSelectElement;
  const option = [...list.options].find((o) => !o.hidden && o.textContent === text);
  if (!option) throw new Error(`no option "${text}"`);
  if (list.value !== option.value) fireEvent.change(list, { target: { value: option.value } });
}

/** The text the closed drop-down list shows. */
export function shownOption(select: HTMLElement): string | null {
  return (select as HTMLSelectElement).selectedOptions[0]?.textContent ?? null;
}
