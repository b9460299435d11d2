// The slider captcha's two server calls.
import { apiClient } from '../../core/api/client';

/** One puzzle as the server issues it; all sizes are in the challenge's own pixels. */
export interface CaptchaChallenge {
  id: string;
  /** Background picture with the gap (a data: URL). */
  bg: string;
  /** The loose piece (a data: URL). */
  piece: string;
  canvas_w: number;
  canvas_h: number;
  piece_w: number;
  piece_h: number;
  gap_y: number;
}

export async function fetchCaptcha(): Promise<CaptchaChallenge> {
  const reply = await apiClient.get<{ data: CaptchaChallenge }>('/captcha/challenge');
  const data = reply.data?.data;
  if (!data || typeof data.id !== 'string' || data.id === '') throw new Error('malformed captcha challenge');
  return data;
}

/**
 * Whether the server accepts `x` as the piece's offset. Only the status counts; a failure of any
 * kind, the network included, is a miss.
 */
export async function verifyCaptcha(id: string, x: number): Promise<boolean> {
  try {
    await apiClient.post('/captcha/verify', { id, x });
    return true;
  } catch {
    return false;
  }
}
