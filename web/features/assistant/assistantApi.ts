// The assistant's two calls to the sync server. The server reads the text and writes the summary;
// the page sends nothing but the text, so the server alone decides what "明天" and "this week" mean.
import { apiClient } from '../../core/api/client';

/** Understanding a text or writing a week takes the server longer than an ordinary request. */
export const AI_TIMEOUT_MS = 60_000;

export interface AiTaskProposal {
  content: string;
  date: string;
  time?: string;
  priority?: string;
  tags?: string[];
}

export interface AiParseResult {
  tasks: AiTaskProposal[];
  quota_remaining?: number | null;
}

export interface AiWeeklySummary {
  summary: string;
  quota_remaining?: number | null;
}

interface Envelope<T> {
  data?: T | null;
  message?: string;
}

/** A reply that answered 2xx but holds no usable record; shown like any failed request. */
export class MalformedReplyError extends Error {
  constructor() {
    super('malformed assistant reply');
  }
}

function dataOf<T>(body: Envelope<T> | undefined): T {
  const data = body?.data;
  if (!data || typeof data !== 'object') throw new MalformedReplyError();
  return data;
}

export async function requestAiParse(text: string): Promise<AiParseResult> {
  const reply = await apiClient.post<Envelope<AiParseResult>>('/ai/parse', { text }, { timeout: AI_TIMEOUT_MS });
  const data = dataOf(reply.data);
  if (!Array.isArray(data.tasks)) throw new MalformedReplyError();
  return data;
}

export async function requestWeeklySummary(): Promise<AiWeeklySummary> {
  const reply = await apiClient.post<Envelope<AiWeeklySummary>>('/ai/weekly-summary', {}, { timeout: AI_TIMEOUT_MS });
  return dataOf(reply.data);
}
