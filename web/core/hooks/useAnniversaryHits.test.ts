import { act, renderHook } from '@testing-library/react';
import { afterEach, describe, expect, it } from 'vitest';
import { useAnniversaryStore } from '../stores/anniversaryStore';
import { testAnniversary } from '../testing/records';
import { useAnniversaryHits } from './useAnniversaryHits';

describe('useAnniversaryHits', () => {
  afterEach(() => useAnniversaryStore.getState().reset());

  it('follows the countdown list and the day, and keeps its answer otherwise', () => {
    useAnniversaryStore.setState({ anniversaries: [testAnniversary('wedding', { target_date: '2020-05-20', rules: ['yearly'] })] });
    const { result, rerender } = renderHook(({ ymd }) => useAnniversaryHits(ymd), {
      initialProps: { ymd: '2025-05-20' },
    });
    expect(result.current.map((h) => [h.anniversary.id, h.text])).toEqual([['wedding', '5 周年']]);

    const first = result.current;
    rerender({ ymd: '2025-05-20' });
    expect(result.current).toBe(first);

    rerender({ ymd: '2025-05-21' });
    expect(result.current).toEqual([]);

    act(() => {
      useAnniversaryStore.setState({
        anniversaries: [testAnniversary('wedding', { target_date: '2020-05-20', rules: ['yearly'] }), testAnniversary('exam', { target_date: '2025-05-21', rules: [] })],
      });
    });
    expect(result.current.map((h) => [h.anniversary.id, h.text])).toEqual([['exam', '就是今天！']]);
  });
});
