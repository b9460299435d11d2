import type { Page } from 'playwright-core';

/** Drops the task `taskId` on the month grid's cell of `day`, as a drag from its line ends there. */
export function dropTaskOnDay(page: Page, day: string, taskId: string): Promise<void> {
  return page.evaluate(
    ({ day, task }) => {
      const cell = document.querySelector(`[data-calendar-grid] [role="gridcell"][data-date="${day}"]`)!;
      const data = new DataTransfer();
      data.setData('text/task-id', task);
      for (const type of ['dragover', 'drop']) cell.dispatchEvent(new DragEvent(type, { dataTransfer: data, bubbles: true, cancelable: true }));
    },
    { day, task: taskId },
  );
}
