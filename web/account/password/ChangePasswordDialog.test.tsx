import { fireEvent, render, screen, waitFor } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { resetAccountState, serveApi, signIn } from '../testing';
import { useAuthStore } from '../../core/stores/authStore';
import { ChangePasswordDialog, passwordProblem } from './ChangePasswordDialog';

describe('passwordProblem', () => {
  it.each([
    ['', '', '', '请输入原密码'],
    ['old', '', '', '新密码需至少 8 位且包含字母和数字'],
    ['old', 'abcdefgh', 'abcdefgh', '新密码需至少 8 位且包含字母和数字'],
    ['old', '12345678', '12345678', '新密码需至少 8 位且包含字母和数字'],
    ['old', 'abc1234', 'abc1234', '新密码需至少 8 位且包含字母和数字'],
    ['old', 'abcd123😀', 'abcd123😀', null],
    ['old', 'abcd1234', 'abcd1234 ', '两次输入的新密码不一致'],
    ['old', 'abcd1234', 'abcd1234', null],
    [' ', 'abcd1234', 'abcd1234', null],
  ])('(%j, %j, %j) gives %j', (current, next, again, problem) => {
    expect(passwordProblem(current, next, again)).toBe(problem);
  });
});

const field = (placeholder: string) => screen.getByPlaceholderText(placeholder);

describe('ChangePasswordDialog', () => {
  beforeEach(() => {
    resetAccountState();
    signIn('user-1');
  });
  afterEach(() => resetAccountState());

  it('submits on Enter only in the confirmation, then empties the fields and keeps the session', async () => {
    const seen = serveApi(() => ({ status: 200, data: { data: { message: 'ok' } } }));
    render(<ChangePasswordDialog onClose={vi.fn()} />);
    fireEvent.change(field('请输入原密码'), { target: { value: 'secret123' } });
    fireEvent.change(field('设置新密码'), { target: { value: 'better456' } });
    fireEvent.change(field('再次输入新密码'), { target: { value: 'better456' } });
    fireEvent.keyDown(field('请输入原密码'), { key: 'Enter' });
    fireEvent.keyDown(field('设置新密码'), { key: 'Enter' });
    expect(seen).toEqual([]);

    fireEvent.keyDown(field('再次输入新密码'), { key: 'Enter' });
    expect(await screen.findByRole('status')).toHaveTextContent('密码已更新，下次登录请使用新密码');
    expect(seen.map((r) => [r.method, r.url, r.body])).toEqual([
      ['POST', '/auth/change-password', { old_password: 'secret123', new_password: 'better456' }],
    ]);
    for (const p of ['请输入原密码', '设置新密码', '再次输入新密码']) expect(field(p)).toHaveValue('');
    expect(useAuthStore.getState().accessToken).toBe('access-user-1');

    fireEvent.click(screen.getByRole('button', { name: '保存新密码' }));
    expect(screen.getByRole('alert')).toHaveTextContent('请输入原密码');
    expect(screen.getByRole('status')).toBeInTheDocument();
  });

  it('shows the server refusal and keeps what was typed', async () => {
    serveApi(() => ({ status: 400, data: { message: '原密码错误' } }));
    render(<ChangePasswordDialog onClose={vi.fn()} />);
    fireEvent.change(field('请输入原密码'), { target: { value: 'wrong' } });
    fireEvent.change(field('设置新密码'), { target: { value: 'better456' } });
    fireEvent.change(field('再次输入新密码'), { target: { value: 'better456' } });
    fireEvent.click(screen.getByRole('button', { name: '保存新密码' }));
    await waitFor(() => expect(screen.getByRole('alert')).toHaveTextContent('原密码错误'));
    expect(field('请输入原密码')).toHaveValue('wrong');
  });
});
