// Who refused a sync's request, and what the banner says of refusals that a later sync may get
// past: the server's own refusal of the session or the account ends a sync for good, while any
// other refusal, the server's for the moment or one from something in front of it (a proxy, a
// firewall), is sent again after a growing pause and told by its status.
import { answeredByServer, errorStatus } from '../api/errors';

/**
 * A refusal of the session (401) or the server's own refusal of the account or the device (403 in
 * its envelope): retrying will not cure it, and nothing more is sent or fetched in this sync.
 */
export function refusesTheSession(error: unknown): boolean {
  const status = errorStatus(error);
  return status === 401 || (status === 403 && answeredByServer(error));
}

/** A request refused by something in front of the server: a 403 without the server's envelope. */
export function refusedInFront(error: unknown): boolean {
  return errorStatus(error) === 403 && !answeredByServer(error);
}

/** The banner's text for pushes refused sync after sync (each sent again at the next sync). */
export function pushRefusedNotice(error: unknown): string {
  return `同步失败：${refusedWhat(error, '上传')}，部分修改尚未同步到云端，将稍后自动重试`;
}

/** The banner's text for pulls refused sync after sync by something in front of the server. */
export function pullRefusedNotice(error: unknown): string {
  return `同步失败：${refusedWhat(error, '同步请求')}，将稍后自动重试`;
}

function refusedWhat(error: unknown, what: string): string {
  const status = errorStatus(error);
  if (status === 0) return '服务器的回复无法读取';
  return answeredByServer(error) ? `服务器拒绝了${what}（错误 ${status}）` : `服务器前的代理或防火墙拒绝了${what}（错误 ${status}）`;
}
