import { isAxiosError } from 'axios';
import { errorMessage, errorStatus } from '../../core/api/client';

function serverMessage(error: unknown): string {
  if (!isAxiosError(error)) return '';
  const message = (error.response?.data as { message?: unknown } | undefined)?.message;
  return typeof message === 'string' ? message : '';
}

/** What the assistant dialog says about a failed parse or summary request. */
export function assistantErrorText(error: unknown): string {
  switch (errorStatus(error)) {
    case 429:
      return serverMessage(error) || '请求过于频繁或本月次数已用完';
    case 502:
      return serverMessage(error) || 'AI 生成失败，请稍后再试';
    case 503:
      // Whatever the server says, the user can only ask the operator.
      return 'AI 服务未配置，请联系管理员';
    default:
      return errorMessage(error);
  }
}
