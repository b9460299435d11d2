/**
 * Where the sync question stands in a page: what lies at the centre of each of its two buttons
 * ('button' for the button itself, else the name of the dialog the topmost element belongs to),
 * and whether the focus is inside it.
 */
import type { Page } from 'playwright-core';

export interface QuestionReach {
  mine: string;
  theirs: string;
  focusInside: boolean;
}

export function questionReach(page: Page): Promise<QuestionReach> {
  return page.evaluate(() => {
    const layer = document.querySelector('[data-conflict-overlay]')!;
    const at = (label: string) => {
      const target = [...layer.querySelectorAll('button')].find((b) => b.textContent === label)!;
      const box = target.getBoundingClientRect();
      const top = document.elementFromPoint(box.left + box.width / 2, box.top + box.height / 2);
      if (top && target.contains(top)) return 'button';
      return top?.closest('[role="dialog"]')?.getAttribute('aria-label') ?? top?.tagName ?? 'nothing';
    };
    return { mine: at('用我的'), theirs: at('保留（服务器版本）'), focusInside: layer.contains(document.activeElement) };
  });
}

/** The question as it stands when it is the topmost layer and holds the focus. */
export const onTop: QuestionReach = { mine: 'button', theirs: 'button', focusInside: true };
