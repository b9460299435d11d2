import { fireEvent, render, screen } from '@testing-library/react';
import { useState } from 'react';
import { afterEach, describe, expect, test, vi } from 'vitest';
import { DialogFrame } from './DialogFrame';
import { ErrorBoundary, FAULT_TITLE } from './ErrorBoundary';

let failing = true;

function Fragile() {
  if (failing) throw new Error('bad record');
  return <p>drawn again</p>;
}

function Page() {
  const [open, setOpen] = useState(true);
  return (
    <ErrorBoundary place="shell">
      <nav>title bar</nav>
      {open ? (
        <DialogFrame title="提醒" widthClass="max-w-sm" onClose={() => setOpen(false)} sheet={false}>
          <Fragile />
        </DialogFrame>
      ) : null}
    </ErrorBoundary>
  );
}

afterEach(() => {
  failing = true;
  vi.restoreAllMocks();
});

describe('a fault while drawing', () => {
  test('stays inside the dialog: the shell stays, the fault is logged once, "关闭" closes the dialog', () => {
    const logged = vi.spyOn(console, 'error').mockImplementation(() => undefined);
    render(<Page />);
    expect(screen.getByText('title bar')).toBeInTheDocument();
    expect(screen.getByRole('dialog', { name: '提醒' })).toHaveTextContent(FAULT_TITLE);
    expect(logged.mock.calls.filter(([first]) => String(first).startsWith('[page fault]'))).toHaveLength(1);
    fireEvent.click(screen.getAllByRole('button', { name: '关闭' }).at(-1)!);
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(screen.getByText('title bar')).toBeInTheDocument();
  });

  test('"重新加载" draws the part again', () => {
    vi.spyOn(console, 'error').mockImplementation(() => undefined);
    render(
      <ErrorBoundary place="screen">
        <Fragile />
      </ErrorBoundary>,
    );
    expect(screen.getByRole('alert')).toHaveTextContent(FAULT_TITLE);
    failing = false;
    fireEvent.click(screen.getByRole('button', { name: '重新加载' }));
    expect(screen.getByText('drawn again')).toBeInTheDocument();
  });

  test('a screen draws afresh when its path changes', () => {
    vi.spyOn(console, 'error').mockImplementation(() => undefined);
    const { rerender } = render(
      <ErrorBoundary place="screen" resetKey="/stats">
        <Fragile />
      </ErrorBoundary>,
    );
    expect(screen.queryByRole('button', { name: '关闭' })).toBeNull();
    failing = false;
    rerender(
      <ErrorBoundary place="screen" resetKey="/">
        <Fragile />
      </ErrorBoundary>,
    );
    expect(screen.getByText('drawn again')).toBeInTheDocument();
  });
});
