import { fireEvent, render, screen } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';
import { isActingEnter, isComposingKey } from './enterKey';

describe('isActingEnter', () => {
  it.each([
    ['a plain Enter', { key: 'Enter' }, true, false],
    ['an Enter that confirms a candidate', { key: 'Enter', isComposing: true }, false, true],
    ['the committing Enter as WebKit reports it', { key: 'Enter', keyCode: 229 }, false, true],
    ['another key', { key: 'a' }, false, false],
  ])('%s', (_, init, acts, composing) => {
    const seen = vi.fn();
    render(<input aria-label="field" onKeyDown={(e) => seen(isActingEnter(e), isComposingKey(e))} />);
    fireEvent.keyDown(screen.getByRole('textbox'), init);
    expect(seen).toHaveBeenCalledWith(acts, composing);
  });
});
