import { act, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { installFakeHost, removeFakeHost, type FakeHost } from '../../core/files/testHost';

// Each export reads the local database before the save dialog opens; a busy machine takes time.
const slow = { timeout: 10_000 };
import { ExportDialog } from './ExportDialog';

const option = (title: string) => screen.getByRole('button', { name: new RegExp(title) });

function show() {
  const onClose = vi.fn();
  render(<ExportDialog onClose={onClose} />);
  return onClose;
}

describe('ExportDialog in the desktop host', () => {
  beforeEach(() => localStorage.clear());
  afterEach(() => removeFakeHost());

  it.each([
    ['JSON 全量备份', /^merivane-export-\d{8}-\d{4}\.json$/],
    ['任务 CSV', /^merivane-export-\d{8}-\d{4}\.csv$/],
  ])('"%s" saves through the save dialog and closes', async (title, name) => {
    const host = installFakeHost(() => '/tmp/out');
    const onClose = show();
    fireEvent.click(option(title));
    await waitFor(() => expect(onClose).toHaveBeenCalledTimes(1), slow);
    expect(host.writes).toHaveLength(1);
    expect((host.dialogCalls[0] as { options: { defaultPath: string } }).options.defaultPath).toMatch(name);
  });

  it('stays open without a word when the save dialog is dismissed', async () => {
    installFakeHost(() => null);
    const onClose = show();
    fireEvent.click(option('JSON 全量备份'));
    await waitFor(() => expect(option('JSON 全量备份')).toBeEnabled(), slow);
    expect(onClose).not.toHaveBeenCalled();
    expect(screen.queryByRole('alert')).toBeNull();
    expect(option('任务 CSV')).toBeEnabled();
  });

  it('shows "请求失败，请重试" for a failed write, until the next click empties it', async () => {
    let host: FakeHost = installFakeHost(() => '/readonly/out.csv', 'Permission denied');
    const onClose = show();
    fireEvent.click(option('任务 CSV'));
    expect(await screen.findByRole('alert', {}, slow)).toHaveTextContent('请求失败，请重试');
    expect(onClose).not.toHaveBeenCalled();

    let answer: (path: string | null) => void = () => undefined;
    host = installFakeHost(() => null);
    host.invoke.mockImplementationOnce(() => new Promise((ok) => (answer = ok)));
    fireEvent.click(option('任务 CSV'));
    expect(screen.queryByRole('alert')).toBeNull();
    await waitFor(() => expect(host.invoke).toHaveBeenCalled(), slow);
    await act(async () => answer(null));
  });

  it('ignores every click while an export runs and shows which one runs', async () => {
    const host = installFakeHost(() => '/tmp/out.json');
    let answer: (path: string | null) => void = () => undefined;
    host.invoke.mockImplementationOnce(() => new Promise((ok) => (answer = ok)));
    show();
    fireEvent.click(option('JSON 全量备份'));
    expect(screen.getByText('导出中…')).toBeInTheDocument();
    expect(option('任务 CSV')).toBeDisabled();
    fireEvent.click(option('任务 CSV'));
    fireEvent.click(option('JSON 全量备份'));
    await waitFor(() => expect(host.invoke).toHaveBeenCalled(), slow);
    await act(async () => answer(null));
    await waitFor(() => expect(option('任务 CSV')).toBeEnabled(), slow);
    expect(host.invoke).toHaveBeenCalledTimes(1);
  });
});
