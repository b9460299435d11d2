// The assistant's two calls to the sync server. The server reads the text and writes the summary;
// the page sends nothing but the text, so the server alone decides what "明天" and "this week" mean.
import { apiClient } from '../../core/api/client';
import { entriesOf, isText, numberOr, text } from '../../core/api/reply';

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

const quotaOf = (value: unknown): number | null => (value === null || value === undefined ? null : numberOr(value, 0));

/**
 * A proposal with the declared field types; its day stays as the server wrote it (the dialog
 * asks for a real one before creating), one with nothing to create is left out.
 */
export function readProposal(entry: Record<string, unknown>): AiTaskProposal | null {
  const content = text(entry.content);
  if (content.trim() === '') return null;
  const proposal: AiTaskProposal = { content, date: text(entry.date) };
  if (typeof entry.time === 'string' && entry.time !== '') proposal.time = entry.time;
  if (typeof entry.priority === 'string' && entry.priority !== '') proposal.priority = entry.priority;
  if (Array.isArray(entry.tags)) proposal.tags = entry.tags.filter(isText);
  return proposal;
}

export async function requestAiParse(input: string): Promise<AiParseResult> {
  const reply = await apiClient.post<Envelope<unknown>>('/ai/parse', { text: input }, { timeout: AI_TIMEOUT_MS });
  const data = dataOf(reply.data as Envelope<Record<string, unknown>>);
  if (!Array.isArray(data.tasks)) throw new MalformedReplyError();
  return { tasks: entriesOf(data.tasks, readProposal, 'assistant'), quota_remaining: quotaOf(data.quota_remaining) };
}

export async function requestWeeklySummary(): Promise<AiWeeklySummary> {
  const reply = await apiClient.post<Envelope<unknown>>('/ai/weekly-summary', {}, { timeout: AI_TIMEOUT_MS });
  const data = dataOf(reply.data as Envelope<Record<string, unknown>>);
  return { summary: text(data.summary), quota_remaining: quotaOf(data.quota_remaining) };
}
