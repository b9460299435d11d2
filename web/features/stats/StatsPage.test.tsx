import { render, screen, waitFor } from '@testing-library/react';
import { MemoryRouter } from 'react-router-dom';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { getRepository } from '../../core/db/repository';
import { resetLocalDatabase } from '../../core/db/testing';
import type { TaskRecord } from '../../core/db/types';
import { useAnniversaryStore } from '../../core/stores/anniversaryStore';
import { useSyncStore } from '../../core/stores/syncStore';
import { testTask } from '../../core/testing/records';
import { StatsPage } from './StatsPage';

beforeEach(async () => {
  vi.useFakeTimers({ toFake: ['Date'] });
  vi.setSystemTime(new Date(2025, 2, 12, 14, 0));
  await resetLocalDatabase();
  useAnniversaryStore.getState().reset();
  useSyncStore.setState({ lastSyncAt: 1 });
});

afterEach(() => {
  vi.restoreAllMocks();
  vi.useRealTimers();
});

function page(tasks: TaskRecord[] | Error) {
  vi.spyOn(getRepository(), 'allTasks').mockImplementation(() => (tasks instanceof Error ? Promise.reject(tasks) : Promise.resolve(tasks)));
  return render(
    <MemoryRouter>
      <StatsPage />
    </MemoryRouter>,
  );
}

const monthNote = () => document.querySelector('[data-month-note]');

describe('StatsPage', () => {
  it('keeps the task cards as placeholders until the first pull, showing countdowns and focus', async () => {
    useSyncStore.setState({ lastSyncAt: 0 });
    page([testTask('a', { date: '2025-03-12', completed: true })]);
    expect(await screen.findByText('未来 90 天没有纪念日', undefined, { timeout: 10_000 })).toBeInTheDocument();
    expect(await screen.findByText('今日专注 0 个番茄', undefined, { timeout: 10_000 })).toBeInTheDocument();
    expect(document.querySelector('[data-heat-cell]')).toBeNull();
    expect(screen.queryByText(/^本周 /)).toBeNull();
  });

  it.each([
    ['up, in the brand colour', ['2025-03-10', '2025-03-11'], ['2025-02-03', '2025-02-04'], '↑ 50%', 'text-brand-600'],
    ['down, in red', ['2025-03-01', '2025-03-02', '2025-03-03', '2025-03-04', '2025-03-05'], ['2025-02-01', '2025-02-02', '2025-02-03', '2025-02-04', '2025-02-05'], '↓ 60%', 'text-red-500'],
  ])('compares the month %s', async (_, march, february, note, colour) => {
    // March: half done (or 2 of 5); February: half done (or 3 of 5).
    const done = (dates: string[], n: number) => dates.map((date, i) => testTask(`${date}`, { date, completed: i < n }));
    const marchDone = march.length === 2 ? 1 : 2;
    const febDone = february.length === 2 ? 1 : 3;
    page([...done(march, marchDone), ...done(february, febDone)]);
    await screen.findByText(/^本月 /, undefined, { timeout: 10_000 });
    expect(monthNote()).toHaveTextContent(note);
    expect(monthNote()).toHaveClass(colour);
  });

  it('treats a failed read as no tasks: "—" over 0/0 and no comparison', async () => {
    page(new Error('disk'));
    expect(await screen.findByText('本周 0/0', undefined, { timeout: 10_000 })).toBeInTheDocument();
    // The two rates; the focus figures turn to 0 once their own read is done.
    await waitFor(() => expect(screen.getAllByText('—')).toHaveLength(2), { timeout: 10_000 });
    expect(monthNote()).toBeNull();
    expect(document.querySelectorAll('[data-heat-cell]')).toHaveLength(364);
    expect(document.querySelector('[data-heat-cell="2025-03-12"]')).toHaveAttribute('title', '3月12日 · 完成 0 项');
    expect(document.querySelectorAll('[data-created-completed]')).toHaveLength(30);
  });
});
