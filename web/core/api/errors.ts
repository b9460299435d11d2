// Turning request failures into what the screens show.
import { isAxiosError } from 'axios';
import { EndedWorkspaceError } from '../db/shareState';

/** The server's own reason for refusing a request, where its reply gives one. */
export function serverReason(error: unknown): string | null {
  if (!isAxiosError(error)) return null;
  const data = error.response?.data as unknown;
  if (!data || typeof data !== 'object') return null;
  const message = (data as { message?: unknown }).message;
  return typeof message === 'string' && message !== '' ? message : null;
}

/** The user text of any failure: the server's reason, a connection text, a write refused as its share ended, or a generic retry text. */
export function errorMessage(error: unknown): string {
  // A write refused on this device says why: the record's shared workspace is gone from it.
  if (error instanceof EndedWorkspaceError) return error.message;
  const reason = serverReason(error);
  if (reason !== null) return reason;
  if (isAxiosError(error) && error.code === 'ERR_NETWORK') return '无法连接服务器';
  return '请求失败，请重试';
}

/**
 * Whether the reply to a failed request is the server's own: its envelope, a JSON object with a
 * text `error_code` and a text `message`. A proxy, a firewall or a load balancer in front of it
 * answers with a page of its own (HTML, an empty body, some other JSON).
 */
export function answeredByServer(error: unknown): boolean {
  if (!isAxiosError(error) || !error.response) return false;
  const data = error.response.data as unknown;
  if (!data || typeof data !== 'object' || Array.isArray(data)) return false;
  const { error_code: code, message } = data as { error_code?: unknown; message?: unknown };
  return typeof code === 'string' && typeof message === 'string';
}

/** HTTP status of a failed request; 0 when there was no reply or it is no request failure. */
export function errorStatus(error: unknown): number {
  if (isAxiosError(error) && error.response) return error.response.status;
  return 0;
}

/** Whether the failure is a request that got no reply at all (offline, refused, timed out). */
export function isNetworkError(error: unknown): boolean {
  return isAxiosError(error) && !error.response;
}
