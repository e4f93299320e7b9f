// How a job ended, as both pages read it from flash-complete and batch-complete.
import { record, text } from './payload';

export interface Result {
  success: boolean;
  message: string;
  // The board, when the job identified it; empty otherwise.
  chip: string;
  mac: string;
}

export function readResult(payload: unknown): Result {
  const outcome = record(payload);
  return { success: outcome.success === true, message: text(outcome.message), chip: text(outcome.chip), mac: text(outcome.mac) };
}

export function failure(message: string): Result {
  return { success: false, message, chip: '', mac: '' };
}

export type Outcome = 'idle' | 'running' | 'succeeded' | 'failed' | 'cancelled';

// A stopped job ends "烧录失败: 已取消"; a batch's answer names it without the prefix.
const CANCELLED = new Set(['烧录失败: 已取消', '已取消']);

export function outcomeOf(result: Result | null, running: boolean): Outcome {
  if (running) return 'running';
  if (result === null) return 'idle';
  if (result.success) return 'succeeded';
  return CANCELLED.has(result.message) ? 'cancelled' : 'failed';
}

export function boardText(result: Result | null): string {
  if (!result || (result.chip === '' && result.mac === '')) return '';
  return [result.chip && `芯片 ${result.chip}`, result.mac && `MAC ${result.mac}`].filter(Boolean).join(' · ');
}
