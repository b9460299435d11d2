import { cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { MemoryRouter, Route, Routes } from 'react-router-dom';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { apiClient } from '../../core/api/client';
import { fakeTransport, type SeenRequest } from '../../core/api/testTransport';
import { getDeviceId } from '../../core/platform/device';
import { AUTH_STORAGE_KEY, useAuthStore } from '../../core/stores/authStore';
import { LoginPage } from './LoginPage';
import { restoreLayout, stubLayout } from './testLayout';

type Reply = { status: number; data?: unknown } | 'network';

const session = (email: string) => ({
  user_id: 'u-1',
  username: email.split('@')[0],
  email,
  role: 'user',
  device_id: 'dev-9',
  access_token: 'access-1',
  refresh_token: 'refresh-1',
});

/** The server: captchas always load and accept; the auth calls answer from `auth`. */
let auth: Record<string, (body: Record<string, string>) => Reply>;
let seen: SeenRequest[];
let challengeCount: number;

function startServer() {
  challengeCount = 0;
  auth = {};
  const t = fakeTransport((req) => {
    if (req.url === '/captcha/challenge') {
      challengeCount += 1;
      return {
        status: 200,
        data: {
          data: { id: `cap-${challengeCount}`, bg: 'data:,bg', piece: 'data:,p', canvas_w: 320, canvas_h: 160, piece_w: 56, piece_h: 44, gap_y: 40 },
        },
      };
    }
    if (req.url === '/captcha/verify') return { status: 200, data: { data: {} } };
    const handler = auth[req.url];
    return handler ? handler(req.body as Record<string, string>) : { status: 404, data: { message: '没有这个接口' } };
  });
  seen = t.seen;
  apiClient.defaults.adapter = t.adapter;
}

const authCalls = () => seen.filter((r) => r.url.startsWith('/auth/'));

beforeEach(() => {
  localStorage.clear();
  useAuthStore.getState().logout();
  stubLayout();
  startServer();
});

afterEach(() => {
  cleanup();
  restoreLayout();
  delete apiClient.defaults.adapter;
});

function openLogin() {
  const user = userEvent.setup();
  render(
    <MemoryRouter initialEntries={['/elsewhere', '/login']} initialIndex={1}>
      <Routes>
        <Route path="/login" element={<LoginPage />} />
        <Route path="/" element={<div data-testid="calendar" />} />
        <Route path="/elsewhere" element={<div data-testid="elsewhere" />} />
      </Routes>
    </MemoryRouter>,
  );
  return user;
}

const field = (name: string) => screen.getByRole('textbox', { name }) as HTMLInputElement;
const secret = (name: string) => screen.getByLabelText(name) as HTMLInputElement;
const button = (name: string) => screen.getByRole('button', { name });
const alertText = () => screen.queryByRole('alert')?.textContent ?? '';
const infoText = () => screen.queryByRole('status')?.textContent ?? '';
const captchaState = () => document.querySelector('[data-captcha-status]')?.getAttribute('data-captcha-status');
const captchaShown = () => document.querySelector('[data-captcha-id]')?.getAttribute('data-captcha-id');

async function captchaReady() {
  await waitFor(() => expect(captchaState()).toBe('idle'));
}

async function solveCaptcha() {
  await captchaReady();
  const knob = screen.getByRole('slider', { name: '拖动滑块完成验证' });
  fireEvent.pointerDown(knob, { clientX: 0 });
  fireEvent.pointerMove(knob, { clientX: 20 });
  fireEvent.pointerUp(knob, { clientX: 20 });
  await waitFor(() => expect(captchaState()).toBe('solved'));
  return captchaShown()!;
}

async function typeInto(user: ReturnType<typeof userEvent.setup>, el: HTMLInputElement, text: string) {
  await user.clear(el);
  if (text !== '') await user.type(el, text);
}

describe('LoginPage checks before sending', () => {
  type Case = {
    name: string;
    mode: 'login' | 'register' | 'forgot';
    email?: string;
    password?: string;
    confirm?: string;
    solve: boolean;
    submit: string; // a field label whose Enter submits
    expected: string;
  };
  const cases: Case[] = [
    { name: 'login without address', mode: 'login', email: '  ', password: 'x', solve: true, submit: '密码', expected: '请输入邮箱和密码' },
    { name: 'login without password', mode: 'login', email: 'a@b.cn', password: '', solve: true, submit: '密码', expected: '请输入邮箱和密码' },
    { name: 'login with a bad address', mode: 'login', email: 'a@b', password: 'x', solve: true, submit: '密码', expected: '邮箱格式不正确' },
    { name: 'login before the captcha', mode: 'login', email: 'a@b.cn', password: 'x', solve: false, submit: '密码', expected: '请先完成图形验证' },
    { name: 'register with a bad address', mode: 'register', email: 'a b@c.cn', password: 'abc12345', confirm: 'abc12345', solve: true, submit: '确认密码（再输入一次）', expected: '邮箱格式不正确' },
    { name: 'register, letters only', mode: 'register', email: 'a@b.cn', password: 'abcdefgh', confirm: 'abcdefgh', solve: true, submit: '确认密码（再输入一次）', expected: '密码需至少 8 位且包含字母和数字' },
    { name: 'register, digits only', mode: 'register', email: 'a@b.cn', password: '12345678', confirm: '12345678', solve: true, submit: '确认密码（再输入一次）', expected: '密码需至少 8 位且包含字母和数字' },
    { name: 'register, seven characters', mode: 'register', email: 'a@b.cn', password: 'abc1234', confirm: 'abc1234', solve: true, submit: '确认密码（再输入一次）', expected: '密码需至少 8 位且包含字母和数字' },
    { name: 'register, confirmation differs', mode: 'register', email: 'a@b.cn', password: 'abc12345', confirm: 'abc12346', solve: true, submit: '确认密码（再输入一次）', expected: '两次输入的密码不一致' },
    { name: 'register before the captcha', mode: 'register', email: 'a@b.cn', password: 'abc12345', confirm: 'abc12345', solve: false, submit: '确认密码（再输入一次）', expected: '请先完成图形验证' },
    { name: 'reset code with a bad address', mode: 'forgot', email: 'nobody', solve: true, submit: '邮箱', expected: '邮箱格式不正确' },
    { name: 'reset code before the captcha', mode: 'forgot', email: 'a@b.cn', solve: false, submit: '邮箱', expected: '请先完成图形验证' },
  ];

  it.each(cases)('$name: "$expected", nothing sent', async (c) => {
    const user = openLogin();
    if (c.mode === 'register') await user.click(screen.getByRole('tab', { name: '注册' }));
    if (c.mode === 'forgot') await user.click(button('忘记密码？'));
    await typeInto(user, field('邮箱'), c.email ?? '');
    if (c.mode === 'login') await typeInto(user, secret('密码'), c.password ?? '');
    if (c.mode === 'register') {
      await typeInto(user, secret('密码（至少 8 位，字母+数字）'), c.password ?? '');
      await typeInto(user, secret('确认密码（再输入一次）'), c.confirm ?? '');
    }
    if (c.solve) await solveCaptcha();
    else await captchaReady();
    const submitField = c.submit === '邮箱' ? field('邮箱') : secret(c.submit);
    fireEvent.keyDown(submitField, { key: 'Enter' });
    expect(alertText()).toBe(c.expected);
    expect(authCalls()).toEqual([]);
  });

  it('password fields stop at 128 characters; code fields keep at most six digits', async () => {
    const user = openLogin();
    await user.click(button('没有账号？注册'));
    const long = 'a1'.repeat(70);
    // Pasted, not typed key by key: the field's limit applies the same, in a fraction of the time.
    await user.click(secret('密码（至少 8 位，字母+数字）'));
    await user.paste(long);
    expect(secret('密码（至少 8 位，字母+数字）').value).toBe(long.slice(0, 128));
    expect(field('邮箱').maxLength).toBe(-1);

    auth['/auth/register'] = () => ({ status: 200, data: { data: {} } });
    await user.type(field('邮箱'), 'a@b.cn');
    await user.click(secret('确认密码（再输入一次）'));
    await user.paste(long.slice(0, 128));
    await solveCaptcha();
    await user.click(button('发送验证码'));
    const code = await screen.findByRole('textbox', { name: '6 位验证码' });
    fireEvent.change(code, { target: { value: '12-ab 34 5678' } });
    expect((code as HTMLInputElement).value).toBe('123456');
    fireEvent.change(code, { target: { value: '1 2' } });
    fireEvent.keyDown(code, { key: 'Enter' });
    expect(alertText()).toBe('请输入 6 位验证码');
  });
});

describe('LoginPage requests', () => {
  it('logs in with the trimmed address, the password as typed and the device fields, then goes to "/"', async () => {
    auth['/auth/login'] = (b) => ({ status: 200, data: { data: session(b.email) } });
    const user = openLogin();
    await user.type(field('邮箱'), '  me@example.com ');
    await user.type(secret('密码'), ' pass word ');
    expect(button('登录')).toBeDisabled();
    await solveCaptcha();
    await user.click(button('登录'));
    await screen.findByTestId('calendar');
    expect(authCalls().map((r) => r.body)).toEqual([
      {
        email: 'me@example.com',
        password: ' pass word ',
        captcha_id: 'cap-1',
        device_id: getDeviceId(),
        device_name: expect.any(String),
        device_type: 'web',
      },
    ]);
    expect(useAuthStore.getState().accessToken).toBe('access-1');
    expect(JSON.parse(localStorage.getItem(AUTH_STORAGE_KEY)!).deviceId).toBe('dev-9');
  });

  it('a failed login shows the server message and a fresh captcha, keeping what was typed', async () => {
    auth['/auth/login'] = () => ({ status: 400, data: { message: '邮箱或密码错误', error_code: 'BAD_CREDENTIALS' } });
    const user = openLogin();
    await user.type(field('邮箱'), 'me@example.com');
    await user.type(secret('密码'), 'wrong');
    await solveCaptcha();
    await user.click(button('登录'));
    await waitFor(() => expect(alertText()).toBe('邮箱或密码错误'));
    await waitFor(() => expect(captchaShown()).toBe('cap-2'));
    expect(captchaState()).toBe('idle');
    expect(button('登录')).toBeDisabled();
    expect(field('邮箱').value).toBe('me@example.com');
    expect(secret('密码').value).toBe('wrong');
    expect(useAuthStore.getState().accessToken).toBeNull();

    // No reply at all reads as a connection problem.
    auth['/auth/login'] = () => 'network';
    await solveCaptcha();
    await user.click(button('登录'));
    await waitFor(() => expect(alertText()).toBe('无法连接服务器'));
  });

  it('registers, keeps the code step on a wrong code, and logs in with the right one', async () => {
    auth['/auth/register'] = () => ({ status: 200, data: { data: { message: '验证码已发送到邮箱' } } });
    auth['/auth/verify-email'] = (b) =>
      b.code === '654321' ? { status: 200, data: { data: session(b.email) } } : { status: 400, data: { message: '验证码错误或已过期' } };
    const user = openLogin();
    await user.type(field('邮箱'), 'new@example.com ');
    await user.type(secret('密码'), 'abc12345');
    await user.click(screen.getByRole('tab', { name: '注册' }));
    // The typed address and password carry over; the confirmation starts empty.
    expect(field('邮箱').value).toBe('new@example.com ');
    expect(secret('密码（至少 8 位，字母+数字）').value).toBe('abc12345');
    const solved = await solveCaptcha();
    expect(button('发送验证码')).toBeDisabled();
    await user.type(secret('确认密码（再输入一次）'), 'abc1234');
    expect(button('发送验证码')).toBeDisabled();
    await user.type(secret('确认密码（再输入一次）'), '5');
    expect(button('发送验证码')).toBeEnabled();
    await user.click(button('发送验证码'));

    await screen.findByRole('textbox', { name: '6 位验证码' });
    expect(infoText()).toBe('✓ 验证码已发送到邮箱');
    expect(screen.getByText('new@example.com', { selector: 'strong' })).toBeInTheDocument();
    expect(authCalls()[0].body).toEqual({ email: 'new@example.com', password: 'abc12345', captcha_id: solved });

    const loadsBefore = challengeCount;
    await user.type(field('6 位验证码'), '123456{Enter}');
    await waitFor(() => expect(alertText()).toBe('验证码错误或已过期'));
    expect(field('6 位验证码').value).toBe('123456');
    expect(challengeCount).toBe(loadsBefore);
    expect(document.querySelector('[data-captcha-status]')).toBeNull();

    await user.clear(field('6 位验证码'));
    await user.type(field('6 位验证码'), '654321');
    await user.click(button('验证并登录'));
    await screen.findByTestId('calendar');
    const verify = authCalls().filter((r) => r.url === '/auth/verify-email').pop()!;
    expect(verify.body).toMatchObject({ email: 'new@example.com', code: '654321', device_id: getDeviceId(), device_type: 'web' });
    expect(useAuthStore.getState().username).toBe('new');
  });

  it('"没收到？重新发送" goes back to the form with a new captcha to solve', async () => {
    auth['/auth/register'] = () => ({ status: 200, data: { data: {} } });
    const user = openLogin();
    await user.click(button('没有账号？注册'));
    await user.type(field('邮箱'), 'a@b.cn');
    await user.type(secret('密码（至少 8 位，字母+数字）'), 'abc12345');
    await user.type(secret('确认密码（再输入一次）'), 'abc12345');
    const spent = await solveCaptcha();
    await user.click(button('发送验证码'));
    await screen.findByRole('textbox', { name: '6 位验证码' });
    expect(infoText()).toBe('✓ 验证码已发送，请查收邮箱');
    await user.click(button('没收到？重新发送'));
    expect(infoText()).toBe('✓ 请重新完成图形验证后发送');
    await captchaReady();
    expect(captchaShown()).not.toBe(spent);
    expect(challengeCount).toBe(Number(spent.slice(4)) + 1);
    expect(button('发送验证码')).toBeDisabled();
  });

  it('resets the password and comes back to the login form with the message', async () => {
    auth['/auth/forgot-password'] = () => ({ status: 200, data: { data: {} } });
    auth['/auth/reset-password'] = (b) =>
      b.code === '111111' ? { status: 200, data: { data: {} } } : { status: 400, data: { message: '验证码错误或已过期' } };
    const user = openLogin();
    await user.type(field('邮箱'), 'me@example.com');
    await user.type(secret('密码'), 'old-pass');
    await user.click(button('忘记密码？'));
    expect(screen.queryByRole('tab')).toBeNull();
    expect(screen.getByText('输入注册邮箱，我们将发送密码重置验证码。')).toBeInTheDocument();
    const solved = await solveCaptcha();
    await user.click(button('发送重置验证码'));
    await screen.findByRole('textbox', { name: '6 位验证码' });
    expect(infoText()).toBe('✓ 若该邮箱已注册，验证码已发送');
    expect(authCalls()[0].body).toEqual({ email: 'me@example.com', captcha_id: solved });

    await user.type(field('6 位验证码'), '111111');
    await user.type(secret('新密码（至少 8 位，字母+数字）'), 'short1{Enter}');
    expect(alertText()).toBe('密码需至少 8 位且包含字母和数字');
    await user.type(secret('新密码（至少 8 位，字母+数字）'), '234');
    await user.click(button('重置密码'));

    await waitFor(() => expect(infoText()).toBe('✓ 密码已重置，请使用新密码登录'));
    expect(screen.getByRole('tab', { name: '登录' })).toHaveAttribute('aria-selected', 'true');
    expect(field('邮箱').value).toBe('me@example.com');
    expect(secret('密码').value).toBe('');
    expect(authCalls()[1].body).toEqual({ email: 'me@example.com', code: '111111', new_password: 'short1234' });
  });

  it('pressing the current tab clears the messages and replaces a solved captcha', async () => {
    const user = openLogin();
    await solveCaptcha();
    fireEvent.keyDown(secret('密码'), { key: 'Enter' });
    expect(alertText()).toBe('请输入邮箱和密码');
    await user.click(screen.getByRole('tab', { name: '登录' }));
    expect(alertText()).toBe('');
    await captchaReady();
    expect(captchaShown()).toBe('cap-2');
    expect(button('登录')).toBeDisabled();
  });
});
