// How a job ended, as both pages read it from flash-complete and batch-complete.
import { readBoot, type Boot } from './job/boot';
import { record, text } from './payload';

export interface Result {
  success: boolean;
  message: string;
  // The board, when the job identified it; empty otherwise.
  chip: string;
  mac: string;
  // The built-in flasher's boot check, when it read the board's console.
  boot: Boot | null;
}

export function readResult(payload: unknown): Result {
  const outcome = record(payload);
  return {
    success: outcome.success === true,
    message: text(outcome.message),
    chip: text(outcome.chip),
    mac: text(outcome.mac),
    boot: readBoot(outcome),
  };
}

// The native side's outcome texts, written here once: the pages recognise them, and show
// them for a job whose answer arrived without its event.
export const SUCCEEDED_TEXT = '固件烧录成功';
export const CANCELLED_TEXT = '已取消';
export const failedText = (reason: string): string => `烧录失败: ${reason}`;

export function failure(message: string): Result {
  return { success: false, message, chip: '', mac: '', boot: null };
}

export function success(): Result {
  return { success: true, message: SUCCEEDED_TEXT, chip: '', mac: '', boot: null };
}

export type Outcome = 'idle' | 'running' | 'succeeded' | 'failed' | 'cancelled';

// A stopped job's event carries the prefixed text; a batch's answer names it without. A
// failure's first line is its own; the lines under it say what to do next.
const CANCELLED = new Set([failedText(CANCELLED_TEXT), CANCELLED_TEXT]);

export function outcomeOf(result: Result | null, running: boolean): Outcome {
  if (running) return 'running';
  if (result === null) return 'idle';
  if (result.success) return 'succeeded';
  return CANCELLED.has(result.message.split('\n', 1)[0]) ? 'cancelled' : 'failed';
}

// A board's time, to a tenth of a second; empty when it is not known.
export function tookText(ms: number | null): string {
  return ms === null || !Number.isFinite(ms) || ms < 0 ? '' : `用时 ${(ms / 1000).toFixed(1)} 秒`;
}

export function boardText(result: Result | null): string {
  if (!result || (result.chip === '' && result.mac === '')) return '';
  return [result.chip && `芯片 ${result.chip}`, result.mac && `MAC ${result.mac}`].filter(Boolean).join(' · ');
}
