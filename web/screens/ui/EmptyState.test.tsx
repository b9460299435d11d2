import { cleanup, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it } from 'vitest';
import { EmptyState } from './EmptyState';

afterEach(cleanup);

describe('EmptyState', () => {
  it('shows only the icon box and the title without hint and action', () => {
    const { container } = render(<EmptyState icon="calendar" title="暂无日程" />);
    const box = container.querySelector('[data-empty-state]')!;
    expect(box.children).toHaveLength(2);
    expect(box.querySelector('svg')).not.toBeNull();
    expect(screen.getByText('暂无日程')).toBeInTheDocument();
  });

  it('shows the hint, the action and the extra classes in order', () => {
    const { container } = render(
      <EmptyState
        icon="calendar"
        title="暂无日程"
        hint="点右下角添加"
        action={<button type="button">新建</button>}
        className="h-full"
      />,
    );
    const box = container.querySelector('[data-empty-state]')!;
    expect(box).toHaveClass('h-full');
    expect([...box.children].map((c) => c.textContent)).toEqual(['', '暂无日程', '点右下角添加', '新建']);
  });
});
