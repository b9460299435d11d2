import { act, renderHook } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';
import { useTypedDuringSave } from './typedDuringSave';

type Fields = { text: string; tags: string[] };

/** A screen's fields over a settle, and a work the test ends. */
function screenOver(first: Fields) {
  const hook = renderHook(({ fields }) => useTypedDuringSave(fields), { initialProps: { fields: first } });
  let end!: (outcome: 'done' | 'failed') => void;
  const work = () =>
    new Promise<string>((resolve, reject) => {
      end = (outcome) => (outcome === 'done' ? resolve('made') : reject(new Error('refused')));
    });
  return { hook, work, end: (outcome: 'done' | 'failed') => end(outcome) };
}

describe('useTypedDuringSave', () => {
  it.each([
    { typed: 'nothing', meanwhile: null, outcome: 'done', untyped: 1, typedWith: null },
    { typed: 'the same values again', meanwhile: { text: '买牛奶', tags: ['家'] }, outcome: 'done', untyped: 1, typedWith: null },
    { typed: 'another text', meanwhile: { text: '取快递', tags: ['家'] }, outcome: 'done', untyped: 0, typedWith: { text: '取快递', tags: ['家'] } },
    { typed: 'another tag', meanwhile: { text: '买牛奶', tags: ['家', '急'] }, outcome: 'done', untyped: 0, typedWith: { text: '买牛奶', tags: ['家', '急'] } },
    { typed: 'another text, and the work failed', meanwhile: { text: '取快递', tags: ['家'] }, outcome: 'failed', untyped: 0, typedWith: null },
    { typed: 'nothing, and the work failed', meanwhile: null, outcome: 'failed', untyped: 0, typedWith: null },
  ] as const)('$typed typed while the work ran: clears $untyped time(s)', async ({ meanwhile, outcome, untyped, typedWith }) => {
    const { hook, work, end } = screenOver({ text: '买牛奶', tags: ['家'] });
    const cleared = vi.fn();
    const kept = vi.fn();
    let settled!: Promise<string>;
    act(() => {
      settled = hook.result.current(work, { untyped: cleared, typed: kept });
    });
    if (meanwhile) hook.rerender({ fields: { ...meanwhile, tags: [...meanwhile.tags] } });
    await act(async () => {
      end(outcome);
      await settled.catch(() => undefined);
    });
    expect(cleared).toHaveBeenCalledTimes(untyped);
    if (untyped) expect(cleared).toHaveBeenCalledWith('made');
    if (typedWith) expect(kept).toHaveBeenCalledWith('made', typedWith);
    else expect(kept).not.toHaveBeenCalled();
    if (outcome === 'done') await expect(settled).resolves.toBe('made');
    else await expect(settled).rejects.toThrow('refused');
  });
});
