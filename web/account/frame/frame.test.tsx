import { cleanup, fireEvent, render, screen } from '@testing-library/react';
import { MemoryRouter, Route, Routes } from 'react-router-dom';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { Icon } from '../../screens/ui/Icon';
import { FullScreenDialog } from './FullScreenDialog';
import { PageHeader } from '../../screens/ui/PageHeader';

afterEach(cleanup);

function at(ui: React.ReactNode) {
  return render(
    <MemoryRouter initialEntries={['/notes']}>
      <Routes>
        <Route path="/notes" element={ui} />
        <Route path="/" element={<div data-testid="calendar" />} />
      </Routes>
    </MemoryRouter>,
  );
}

const backButton = () => screen.getByRole('button', { name: '返回日历' });

describe('PageHeader', () => {
  it('goes back to the calendar by default, or runs only its onBack', () => {
    at(<PageHeader title="笔记" />);
    fireEvent.click(backButton());
    expect(screen.getByTestId('calendar')).toBeInTheDocument();
    cleanup();

    const onBack = vi.fn();
    at(<PageHeader title="搜索" onBack={onBack} />);
    fireEvent.click(backButton());
    expect(onBack).toHaveBeenCalledTimes(1);
    expect(screen.queryByTestId('calendar')).toBeNull();
  });

  it.each([
    ['no subtitle or actions', {}, 1, 0],
    ['an empty subtitle', { subtitle: '' }, 1, 0],
    ['a subtitle and actions', { subtitle: '3 条', actions: <button type="button">新建</button> }, 2, 1],
  ])('%s', (_name, props, lines, actionAreas) => {
    const { container } = at(<PageHeader title="倒数日" {...props} />);
    const header = container.querySelector('header')!;
    expect(header).toHaveClass('lg:hidden');
    const block = header.children[1];
    expect(block.children).toHaveLength(lines);
    expect(header.children).toHaveLength(2 + actionAreas);
    expect(screen.getByRole('heading', { level: 1 })).toHaveTextContent('倒数日');
  });

  it('an icon in the title keeps its size while the text takes the ellipsis', () => {
    at(
      <PageHeader
        title={
          <>
            <Icon name="calendar" />
            很长很长的课表名字
          </>
        }
      />,
    );
    const h1 = screen.getByRole('heading', { level: 1 });
    expect(h1.children[0]).toHaveClass('shrink-0');
    expect(h1.children[1]).toHaveClass('truncate');
    expect(h1.children[1]).toHaveTextContent('很长很长的课表名字');
  });
});

describe('FullScreenDialog', () => {
  it('closes through its back button and renders a footer only when given', () => {
    const onClose = vi.fn();
    at(
      <FullScreenDialog title="历史版本" onClose={onClose} footer={<button type="button">保存</button>}>
        <p>正文</p>
      </FullScreenDialog>,
    );
    expect(screen.getByRole('dialog', { name: '历史版本' })).toHaveClass('fixed', 'inset-0', 'z-50');
    // A layer of the overlays, outside the tree that draws it.
    expect(document.querySelector('[data-dialog-footer]')).toContainElement(screen.getByRole('button', { name: '保存' }));
    fireEvent.keyDown(window, { key: 'Escape' });
    expect(onClose).not.toHaveBeenCalled();
    fireEvent.click(backButton());
    expect(onClose).toHaveBeenCalledTimes(1);
    cleanup();

    at(
      <FullScreenDialog title="账户" subtitle="me@example.com">
        <p>正文</p>
      </FullScreenDialog>,
    );
    expect(document.querySelector('[data-dialog-footer]')).toBeNull();
    expect(screen.getByText('me@example.com')).toBeInTheDocument();
    // Without onClose the back button falls back to the header's default.
    fireEvent.click(backButton());
    expect(screen.getByTestId('calendar')).toBeInTheDocument();
  });

  it('is named by its label where its title is more than text', () => {
    at(
      <FullScreenDialog title={<><span aria-hidden="true">⚙</span>课表设置</>} label="课表设置">
        <p>正文</p>
      </FullScreenDialog>,
    );
    expect(screen.getByRole('dialog', { name: '课表设置' })).toBeInTheDocument();
  });
});
