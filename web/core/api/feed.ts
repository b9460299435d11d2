// The private calendar feed: an iCalendar document the sync server serves for a token.
import { apiClient } from './client';
import { objectOf, text } from './reply';
import { getApiBaseUrl } from './url';

export interface FeedTokenStatus {
  enabled: boolean;
  /** The token in the server's masked form, shown as it comes. */
  masked: string;
}

export async function getFeedTokenStatus(): Promise<FeedTokenStatus> {
  const res = await apiClient.get('/feed/token');
  const data = objectOf(res.data?.data);
  return { enabled: Boolean(data.enabled), masked: text(data.masked) };
}

/** A new token, replacing any earlier one; the whole token is given only in this answer. */
export async function createFeedToken(): Promise<string> {
  const res = await apiClient.post('/feed/token');
  const token = objectOf(res.data?.data).token;
  // Without a token there is no link to show: a failure, not an empty link.
  if (typeof token !== 'string' || token === '') throw new Error('服务器未返回订阅令牌');
  return token;
}

/** The feed link of a token on the sync server, absolute. */
export function feedUrl(token: string, apiBase: string = getApiBaseUrl()): string {
  const joined = `${apiBase.replace(/\/api\/v1\/?$/, '')}/api/v1/feed/${token}.ics`;
  try {
    return new URL(joined, window.location.origin).href;
  } catch {
    return joined;
  }
}

/** The first and last four characters with 24 asterisks between, whatever the token's length. */
export function maskedToken(token: string): string {
  return `${token.slice(0, 4)}${'*'.repeat(24)}${token.slice(-4)}`;
}
