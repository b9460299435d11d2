import { cleanup, act, fireEvent, render, screen } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { useState } from 'react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { ConfirmDialog, type ConfirmDialogProps } from './ConfirmDialog';

afterEach(cleanup);

/** Asks once and resolves with the answer, the way callers use the dialog. */
function ask(props: Partial<ConfirmDialogProps> = {}) {
  let answer: (v: boolean) => void = () => undefined;
  const result = new Promise<boolean>((r) => (answer = r));
  function Host() {
    const [open, setOpen] = useState(true);
    const done = (v: boolean) => {
      setOpen(false);
      answer(v);
    };
    return <ConfirmDialog open={open} title="删除任务" message="确定删除？" onConfirm={() => done(true)} onCancel={() => done(false)} {...props} />;
  }
  render(<Host />);
  return result;
}

describe('ConfirmDialog', () => {
  it('resolves true on confirm and false on cancel, then is gone', async () => {
    const user = userEvent.setup();
    const yes = ask();
    expect(screen.getByRole('alertdialog')).toBeInTheDocument();
    await user.click(screen.getByRole('button', { name: '确认' }));
    await expect(yes).resolves.toBe(true);
    expect(screen.queryByRole('alertdialog')).toBeNull();

    const no = ask({ confirmText: '删除', danger: true });
    expect(screen.getByRole('button', { name: '删除' })).toHaveClass('btn-danger');
    await user.click(screen.getByRole('button', { name: '取消' }));
    await expect(no).resolves.toBe(false);
  });

  it('cancels on Escape and on the backdrop but not on a click inside the card', async () => {
    const onCancel = vi.fn();
    const { rerender } = render(<ConfirmDialog open message="m" onConfirm={() => undefined} onCancel={onCancel} />);
    fireEvent.click(screen.getByText('m'));
    expect(onCancel).not.toHaveBeenCalled();
    fireEvent.keyDown(window, { key: 'Enter' });
    expect(onCancel).not.toHaveBeenCalled();
    fireEvent.keyDown(window, { key: 'Escape' });
    expect(onCancel).toHaveBeenCalledTimes(1);
    fireEvent.click(document.querySelector('[data-confirm-backdrop]')!);
    expect(onCancel).toHaveBeenCalledTimes(2);
    // Closed: the window listener is gone.
    rerender(<ConfirmDialog open={false} message="m" onConfirm={() => undefined} onCancel={onCancel} />);
    fireEvent.keyDown(window, { key: 'Escape' });
    expect(onCancel).toHaveBeenCalledTimes(2);
  });

  it('ignores everything while busy and says so on the confirm button', () => {
    const onCancel = vi.fn();
    const onConfirm = vi.fn();
    render(<ConfirmDialog open busy message="m" onConfirm={onConfirm} onCancel={onCancel} />);
    const confirm = screen.getByRole('button', { name: '处理中…' });
    expect(confirm).toBeDisabled();
    expect(screen.getByRole('button', { name: '取消' })).toBeDisabled();
    fireEvent.click(confirm);
    fireEvent.keyDown(window, { key: 'Escape' });
    fireEvent.click(document.querySelector('[data-confirm-backdrop]')!);
    expect(onConfirm).not.toHaveBeenCalled();
    expect(onCancel).not.toHaveBeenCalled();
  });

  it('with cancelText null and no onCancel only the confirm button closes', () => {
    const onConfirm = vi.fn();
    render(<ConfirmDialog open title="" message="切换失败" confirmText="知道了" cancelText={null} onConfirm={onConfirm} />);
    expect(screen.getAllByRole('button')).toHaveLength(1);
    expect(screen.queryByRole('heading')).toBeNull();
    act(() => {
      fireEvent.keyDown(window, { key: 'Escape' });
      fireEvent.click(document.querySelector('[data-confirm-backdrop]')!);
    });
    fireEvent.click(screen.getByRole('button', { name: '知道了' }));
    expect(onConfirm).toHaveBeenCalledTimes(1);
  });

  it('shows the default texts when none are given', () => {
    render(<ConfirmDialog open message="m" onConfirm={() => undefined} />);
    expect(screen.getByRole('button', { name: '取消' })).toHaveClass('btn-secondary');
    expect(screen.getByRole('button', { name: '确认' })).toHaveClass('btn-primary');
  });
});
