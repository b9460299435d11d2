import { describe, expect, it } from 'vitest';
import { testTask } from '../testing/records';
import { postponeCandidates, postponeWindow } from './autoPostpone';

const NOW = new Date(2025, 2, 10, 9, 0, 0); // 2025-03-10, a Monday

describe('helpers', () => {
  it('the window is the three days before today', () => {
    expect(postponeWindow(NOW)).toEqual({ from: '2025-03-07', to: '2025-03-09' });
    expect(postponeWindow(new Date(2025, 2, 1, 0, 5))).toEqual({ from: '2025-02-26', to: '2025-02-28' });
  });

  it('candidates are open tasks postponed fewer than six times, in order', () => {
    const list = [
      testTask('a', { postpone_count: 5 }),
      testTask('b', { postpone_count: 6 }),
      testTask('c', { completed: true }),
      testTask('d', { postpone_count: undefined as never }),
    ];
    expect(postponeCandidates(list).map((t) => t.id)).toEqual(['a', 'd']);
  });
});
