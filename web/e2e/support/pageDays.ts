import type { Page } from 'playwright-core';

/** Today, tomorrow and tomorrow at 15:00 as the page sees them (the browser's clock and zone). */
export function pageDays(page: Page): Promise<{ today: string; tomorrow: string; tomorrow15: number }> {
  return page.evaluate(() => {
    const ymd = (d: Date) =>
      `${d.getFullYear()}-${String(d.getMonth() + 1).padStart(2, '0')}-${String(d.getDate()).padStart(2, '0')}`;
    const now = new Date();
    const t = new Date(now.getFullYear(), now.getMonth(), now.getDate() + 1);
    return {
      today: ymd(now),
      tomorrow: ymd(t),
      tomorrow15: new Date(t.getFullYear(), t.getMonth(), t.getDate(), 15, 0, 0, 0).getTime(),
    };
  });
}
