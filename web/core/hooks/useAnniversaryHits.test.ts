import { act, renderHook } from '@testing-library/react';
import { afterEach, describe, expect, it } from 'vitest';
import type { AnniversaryRecord } from '../db/types';
import { useAnniversaryStore } from '../stores/anniversaryStore';
import { useAnniversaryHits } from './useAnniversaryHits';

function ann(id: string, target_date: string, rules: AnniversaryRecord['rules']): AnniversaryRecord {
  return {
    id,
    user_id: '',
    sub_account_id: null,
    created_at: 0,
    updated_at: 0,
    title: id,
    target_date,
    rules,
    color: '#f43f5e',
    category: 'default',
    calendar: 'solar',
  };
}

describe('useAnniversaryHits', () => {
  afterEach(() => useAnniversaryStore.getState().reset());

  it('follows the countdown list and the day, and keeps its answer otherwise', () => {
    useAnniversaryStore.setState({ anniversaries: [ann('wedding', '2020-05-20', ['yearly'])] });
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
        anniversaries: [ann('wedding', '2020-05-20', ['yearly']), ann('exam', '2025-05-21', [])],
      });
    });
    expect(result.current.map((h) => [h.anniversary.id, h.text])).toEqual([['exam', '就是今天！']]);
  });
});
