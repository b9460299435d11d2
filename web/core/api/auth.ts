// The authentication calls of the sync server.
import { getDeviceId, deviceName } from '../platform/device';
import { getPlatform } from '../platform/platform';
import { apiClient } from './client';

/** What login, e-mail verification and refresh return. */
export interface SessionPayload {
  user_id: string;
  username: string;
  email?: string | null;
  role: string;
  device_id: string;
  access_token: string;
  refresh_token: string;
}

interface Envelope<T> {
  data: T;
  message?: string;
}

type MessageData = { message?: string } | null | undefined;

function deviceFields() {
  return { device_id: getDeviceId(), device_name: deviceName(), device_type: getPlatform() };
}

async function post<T>(path: string, body: unknown): Promise<T> {
  const reply = await apiClient.post<Envelope<T>>(path, body);
  return reply.data.data;
}

export function registerAccount(email: string, password: string, captchaId: string): Promise<MessageData> {
  return post<MessageData>('/auth/register', { email, password, captcha_id: captchaId });
}

export function verifyEmail(email: string, code: string): Promise<SessionPayload> {
  return post<SessionPayload>('/auth/verify-email', { email, code, ...deviceFields() });
}

export async function forgotPassword(email: string, captchaId: string): Promise<string | undefined> {
  return (await post<MessageData>('/auth/forgot-password', { email, captcha_id: captchaId }))?.message;
}

export async function resetPassword(email: string, code: string, newPassword: string): Promise<string | undefined> {
  return (await post<MessageData>('/auth/reset-password', { email, code, new_password: newPassword }))?.message;
}

export function loginRequest(email: string, password: string, captchaId: string): Promise<SessionPayload> {
  return post<SessionPayload>('/auth/login', { email, password, captcha_id: captchaId, ...deviceFields() });
}

export function refreshSession(refreshToken: string): Promise<SessionPayload> {
  return post<SessionPayload>('/auth/refresh', { refresh_token: refreshToken });
}

export async function changePasswordRequest(oldPassword: string, newPassword: string): Promise<string | undefined> {
  return (await post<MessageData>('/auth/change-password', { old_password: oldPassword, new_password: newPassword }))
    ?.message;
}
