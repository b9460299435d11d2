import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { testHabit } from '../../core/testing/records';
import { habitFigures } from './habitFigures';

// Wednesday 12 March 2025.
const NOW = new Date(2025, 2, 12, 9, 0, 0);

beforeEach(() => {
  vi.useFakeTimers({ toFake: ['Date'] });
  vi.setSystemTime(NOW);
});
afterEach(() => vi.useRealTimers());

describe('habit figures', () => {
  it('are counted once per record and day, and again for a replaced record or a new day', () => {
    const habit = testHabit('h', { records: { '2025-03-10': 1, '2025-03-11': 1 } });
    const first = habitFigures(habit, '2025-03-12');
    expect(first).toMatchObject({ current: 2, best: 2, thisWeek: 2 });
    expect(habitFigures(habit, '2025-03-12')).toBe(first);

    const checkedIn = { ...habit, records: { ...habit.records, '2025-03-12': 1 as const } };
    expect(habitFigures(checkedIn, '2025-03-12')).toMatchObject({ current: 3, best: 3, thisWeek: 3 });
    expect(habitFigures(habit, '2025-03-12')).toBe(first);

    vi.setSystemTime(new Date(2025, 2, 17, 9, 0, 0));
    const nextWeek = habitFigures(habit, '2025-03-17');
    expect(nextWeek).toMatchObject({ current: 0, best: 2, thisWeek: 0 });
    expect(nextWeek.strip[0].ymd).toBe('2025-02-24');
  });
});
