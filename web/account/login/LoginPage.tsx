// The door into the app: log in, register with a mailed code, or reset a forgotten password.
// Login, registration and reset-code requests each spend a freshly solved slider captcha.
import { useRef, useState, type ReactNode } from 'react';
import { useNavigate } from 'react-router-dom';
import { forgotPassword, registerAccount, resetPassword, verifyEmail } from '../../core/api/auth';
import { errorMessage } from '../../core/api/errors';
import { useTypedDuringSave } from '../../core/hooks/typedDuringSave';
import { useAuthStore } from '../../core/stores/authStore';
import { Icon } from '../../screens/ui/Icon';
import { codeDigits, isEmail, isNewPassword, isSixDigitCode } from './rules';
import { SliderCaptcha } from './SliderCaptcha';
import { TextInput } from './TextInput';

export type LoginMode = 'login' | 'register' | 'forgot';
type RegisterStep = 'form' | 'code';
type ForgotStep = 'email' | 'reset';

const MSG_EMPTY_LOGIN = '请输入邮箱和密码';
const MSG_BAD_EMAIL = '邮箱格式不正确';
const MSG_NO_CAPTCHA = '请先完成图形验证';
const MSG_BAD_PASSWORD = '密码需至少 8 位且包含字母和数字';
const MSG_MISMATCH = '两次输入的密码不一致';
const MSG_BAD_CODE = '请输入 6 位验证码';

const INFO_CODE_SENT = '验证码已发送，请查收邮箱';
const INFO_RESEND = '请重新完成图形验证后发送';
const INFO_RESET_SENT = '若该邮箱已注册，验证码已发送';
const INFO_RESET_DONE = '密码已重置，请使用新密码登录';

const BUSY_LABEL = '请稍候…';

// A faint grain over the glows; an inline picture, so it costs no extra file.
const NOISE =
  "url(\"data:image/svg+xml,%3Csvg xmlns='http://www.w3.org/2000/svg' width='160' height='160'%3E%3Cfilter id='n'%3E%3CfeTurbulence type='fractalNoise' baseFrequency='0.9' numOctaves='2' stitchTiles='stitch'/%3E%3C/filter%3E%3Crect width='100%25' height='100%25' filter='url(%23n)'/%3E%3C/svg%3E\")";

function messageOf(data: unknown): string | undefined {
  if (data && typeof data === 'object') {
    const m = (data as { message?: unknown }).message;
    if (typeof m === 'string' && m !== '') return m;
  }
  return undefined;
}

function PrimaryButton({ busy, disabled, onClick, children }: { busy: boolean; disabled: boolean; onClick: () => void; children: ReactNode }) {
  return (
    <button type="button" className="btn btn-primary w-full py-2.5" disabled={busy || disabled} onClick={onClick}>
      {busy ? BUSY_LABEL : children}
    </button>
  );
}

export function LoginPage() {
  const navigate = useNavigate();
  const [mode, setMode] = useState<LoginMode>('login');
  const [registerStep, setRegisterStep] = useState<RegisterStep>('form');
  const [forgotStep, setForgotStep] = useState<ForgotStep>('email');
  const [email, setEmail] = useState('');
  const [password, setPassword] = useState('');
  const [confirm, setConfirm] = useState('');
  const [code, setCode] = useState('');
  const [newPassword, setNewPassword] = useState('');
  const [captchaId, setCaptchaId] = useState('');
  const [captchaCounter, setCaptchaCounter] = useState(0);
  const [busy, setBusyState] = useState(false);
  const [errorText, setErrorText] = useState('');
  const [infoText, setInfoText] = useState('');
  // Enter in a field can arrive while a request runs; the buttons are disabled, so is Enter.
  const busyRef = useRef(false);
  // The code and the new password: what was typed into them during a request stays.
  const settle = useTypedDuringSave({ code, newPassword });

  const setBusy = (value: boolean) => {
    busyRef.current = value;
    setBusyState(value);
  };

  const resetCaptcha = () => {
    setCaptchaCounter((n) => n + 1);
    setCaptchaId('');
  };

  const clearMessages = () => {
    setErrorText('');
    setInfoText('');
  };

  const switchMode = (next: LoginMode) => {
    setMode(next);
    setRegisterStep('form');
    setForgotStep('email');
    clearMessages();
    resetCaptcha();
  };

  /** Runs one request with the busy flag around it; checks have passed already. */
  const run = async (request: () => Promise<void>, onFailure?: () => void) => {
    setBusy(true);
    clearMessages();
    try {
      await request();
    } catch (error) {
      setErrorText(errorMessage(error));
      onFailure?.();
    } finally {
      setBusy(false);
    }
  };

  const fail = (message: string) => setErrorText(message);

  const submitLogin = () => {
    if (busyRef.current) return;
    const addr = email.trim();
    if (addr === '' || password === '') return fail(MSG_EMPTY_LOGIN);
    if (!isEmail(addr)) return fail(MSG_BAD_EMAIL);
    if (!captchaId) return fail(MSG_NO_CAPTCHA);
    void run(async () => {
      await useAuthStore.getState().login(addr, password, captchaId);
      navigate('/', { replace: true });
    }, resetCaptcha);
  };

  const submitRegister = () => {
    if (busyRef.current) return;
    const addr = email.trim();
    if (!isEmail(addr)) return fail(MSG_BAD_EMAIL);
    if (!isNewPassword(password)) return fail(MSG_BAD_PASSWORD);
    if (password !== confirm) return fail(MSG_MISMATCH);
    if (!captchaId) return fail(MSG_NO_CAPTCHA);
    void run(async () => {
      const data = await settle(() => registerAccount(addr, password, captchaId), { untyped: () => setCode('') });
      setInfoText(messageOf(data) ?? INFO_CODE_SENT);
      setRegisterStep('code');
    }, resetCaptcha);
  };

  const submitCode = () => {
    if (busyRef.current) return;
    if (!isSixDigitCode(code)) return fail(MSG_BAD_CODE);
    void run(async () => {
      const session = await verifyEmail(email.trim(), code.trim());
      useAuthStore.getState().loginWithTokens(session);
      navigate('/', { replace: true });
    });
  };

  const resend = () => {
    if (busyRef.current) return;
    resetCaptcha();
    setRegisterStep('form');
    setInfoText(INFO_RESEND);
  };

  const submitForgot = () => {
    if (busyRef.current) return;
    const addr = email.trim();
    if (!isEmail(addr)) return fail(MSG_BAD_EMAIL);
    if (!captchaId) return fail(MSG_NO_CAPTCHA);
    void run(async () => {
      const message = await settle(() => forgotPassword(addr, captchaId), {
        untyped: () => {
          setCode('');
          setNewPassword('');
        },
      });
      setInfoText(message || INFO_RESET_SENT);
      setForgotStep('reset');
    }, resetCaptcha);
  };

  const submitReset = () => {
    if (busyRef.current) return;
    if (!isSixDigitCode(code)) return fail(MSG_BAD_CODE);
    if (!isNewPassword(newPassword)) return fail(MSG_BAD_PASSWORD);
    void run(async () => {
      const message = await settle(() => resetPassword(email.trim(), code.trim(), newPassword), {
        untyped: () => {
          setPassword('');
          setConfirm('');
          setCode('');
          setNewPassword('');
          switchMode('login');
        },
      });
      setInfoText(message || INFO_RESET_DONE);
    });
  };

  const captcha = (prefix: string) => (
    <SliderCaptcha
      key={`${prefix}${captchaCounter}`}
      onSolved={(id) => setCaptchaId(id)}
      onUnsolved={() => setCaptchaId('')}
    />
  );

  const emailField = (onEnter?: () => void) => (
    <TextInput value={email} onChange={setEmail} onEnter={onEnter} placeholder="邮箱" autoComplete="email" />
  );

  const codeField = (onEnter?: () => void) => (
    <TextInput
      value={code}
      onChange={(v) => setCode(codeDigits(v))}
      onEnter={onEnter}
      inputMode="numeric"
      placeholder="6 位验证码"
      autoComplete="one-time-code"
    />
  );

  let form: ReactNode;
  if (mode === 'login') {
    form = (
      <div className="flex flex-col gap-3" data-form="login">
        {emailField()}
        <TextInput
          type="password"
          value={password}
          onChange={setPassword}
          onEnter={submitLogin}
          placeholder="密码"
          autoComplete="current-password"
        />
        {captcha('login-')}
        <PrimaryButton busy={busy} disabled={!captchaId} onClick={submitLogin}>
          登录
        </PrimaryButton>
        <div className="flex items-center justify-between text-sm">
          <button type="button" className="link py-1" onClick={() => switchMode('forgot')}>
            忘记密码？
          </button>
          <button type="button" className="link py-1" onClick={() => switchMode('register')}>
            没有账号？注册
          </button>
        </div>
      </div>
    );
  } else if (mode === 'register' && registerStep === 'form') {
    form = (
      <div className="flex flex-col gap-3" data-form="register">
        {emailField()}
        <TextInput
          type="password"
          value={password}
          onChange={setPassword}
          placeholder="密码（至少 8 位，字母+数字）"
          autoComplete="new-password"
        />
        <TextInput
          type="password"
          value={confirm}
          onChange={setConfirm}
          onEnter={submitRegister}
          placeholder="确认密码（再输入一次）"
          autoComplete="new-password"
        />
        {captcha('reg-')}
        <PrimaryButton busy={busy} disabled={!captchaId || confirm === '' || password !== confirm} onClick={submitRegister}>
          发送验证码
        </PrimaryButton>
      </div>
    );
  } else if (mode === 'register') {
    form = (
      <div className="flex flex-col gap-3" data-form="code">
        <p className="text-sm text-slate-600">
          已向 <strong className="font-semibold text-slate-800">{email}</strong> 发送验证码
        </p>
        {codeField(submitCode)}
        <PrimaryButton busy={busy} disabled={false} onClick={submitCode}>
          验证并登录
        </PrimaryButton>
        <button type="button" className="link self-center py-1 text-sm disabled:opacity-40" disabled={busy} onClick={resend}>
          没收到？重新发送
        </button>
      </div>
    );
  } else if (forgotStep === 'email') {
    form = (
      <div className="flex flex-col gap-3" data-form="forgot">
        <p className="text-sm text-slate-600">输入注册邮箱，我们将发送密码重置验证码。</p>
        {emailField(submitForgot)}
        {captcha('forgot-')}
        <PrimaryButton busy={busy} disabled={!captchaId} onClick={submitForgot}>
          发送重置验证码
        </PrimaryButton>
      </div>
    );
  } else {
    form = (
      <div className="flex flex-col gap-3" data-form="reset">
        <p className="text-sm text-slate-600">
          已向 <strong className="font-semibold text-slate-800">{email}</strong> 发送重置验证码
        </p>
        {codeField()}
        <TextInput
          type="password"
          value={newPassword}
          onChange={setNewPassword}
          onEnter={submitReset}
          placeholder="新密码（至少 8 位，字母+数字）"
          autoComplete="new-password"
        />
        <PrimaryButton busy={busy} disabled={false} onClick={submitReset}>
          重置密码
        </PrimaryButton>
      </div>
    );
  }

  const tab = (value: 'login' | 'register', label: string) => {
    const current = mode === value;
    return (
      <button
        type="button"
        role="tab"
        aria-selected={current}
        className={`flex-1 rounded-md py-1.5 text-sm font-medium transition-colors ${
          current ? 'bg-white text-slate-800 shadow-sm' : 'text-slate-500'
        }`}
        onClick={() => switchMode(value)}
      >
        {label}
      </button>
    );
  };

  return (
    <div className="relative flex min-h-full w-full items-center justify-center overflow-hidden px-4 py-8" data-screen="login">
      <div aria-hidden="true" className="pointer-events-none absolute inset-0">
        <div
          className="absolute inset-0"
          style={{
            background:
              'radial-gradient(circle at 12% 10%, rgba(20,184,166,0.22), transparent 45%), radial-gradient(circle at 88% 92%, rgba(14,165,233,0.2), transparent 45%)',
          }}
        />
        <div className="absolute inset-0 opacity-[0.06]" style={{ backgroundImage: NOISE }} />
      </div>

      <div className="card relative w-full max-w-sm rounded-2xl p-6 shadow-pop">
        <div className="mb-5 flex flex-col items-center text-center">
          <div
            className="flex h-12 w-12 items-center justify-center rounded-xl text-white shadow-sm"
            style={{ background: 'linear-gradient(135deg, #14b8a6, #0f766e)' }}
          >
            <Icon name="calendar" size={24} strokeWidth={1.8} />
          </div>
          <h1 className="mt-3 text-xl font-semibold text-slate-800">Merivane</h1>
          <p className="mt-1 text-xs text-slate-500">任务便签 · 倒数日 · 农历黄历</p>
        </div>

        {mode !== 'forgot' ? (
          <div role="tablist" className="mb-4 flex gap-1 rounded-lg bg-slate-100 p-1">
            {tab('login', '登录')}
            {tab('register', '注册')}
          </div>
        ) : null}

        {form}

        {infoText ? (
          <div role="status" className="mt-3 rounded-lg border border-emerald-500/30 bg-emerald-50 px-3 py-2 text-sm text-emerald-700">
            ✓ {infoText}
          </div>
        ) : null}
        {errorText ? (
          <div role="alert" className="mt-3 flex items-start gap-2 rounded-lg border border-red-200 bg-red-50 px-3 py-2 text-sm text-red-600">
            <Icon name="alert" size={16} className="mt-0.5 shrink-0" />
            <span>{errorText}</span>
          </div>
        ) : null}

        {mode === 'forgot' ? (
          <div className="mt-4 text-center">
            <button type="button" className="link py-1 text-sm" onClick={() => switchMode('login')}>
              返回登录
            </button>
          </div>
        ) : null}
      </div>
    </div>
  );
}
