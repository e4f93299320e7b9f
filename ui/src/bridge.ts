// The only way the pages reach the native side. The shell defines window.__bridge__
// before any page script runs; tests and the dev server put a mock in its place.
import { count } from './payload';
import { readBoardValues, readPerBoardStatus, type PerBoardStatus } from './per-board';
import type { BatchAnswer, BatchRequest, DayRecord, FirmwareInfo, FlashRequest, PortEntry, RunningJob } from './records';

export interface BridgeEvent<T = unknown> {
  event: string;
  payload: T;
}

export type Unlisten = () => void;

export interface NativeBridge {
  invoke(command: string, args?: Record<string, unknown>): Promise<unknown>;
  listen(event: string, handler: (event: BridgeEvent) => void): Promise<Unlisten>;
}

declare global {
  interface Window {
    __bridge__?: NativeBridge;
  }
}

const MISSING = 'native bridge unavailable';

// Looked up on every call so a bridge installed after this module loaded is still found.
function bridge(): NativeBridge | undefined {
  return window.__bridge__;
}

function invoke(command: string, args: Record<string, unknown> = {}): Promise<unknown> {
  const b = bridge();
  if (!b) return Promise.reject(MISSING);
  try {
    return Promise.resolve(b.invoke(command, args));
  } catch (error) {
    return Promise.reject(error);
  }
}

export function listen<T>(event: string, handler: (event: BridgeEvent<T>) => void): Promise<Unlisten> {
  const b = bridge();
  if (!b) return Promise.reject(MISSING);
  try {
    return Promise.resolve(b.listen(event, handler as (event: BridgeEvent) => void));
  } catch (error) {
    return Promise.reject(error);
  }
}

// Answers are not trusted: anything that is not a list becomes an empty one.
function asList<T>(value: unknown): T[] {
  return Array.isArray(value) ? (value as T[]) : [];
}

export async function listSerialPorts(): Promise<PortEntry[]> {
  return asList<PortEntry>(await invoke('list_serial_ports'));
}

export async function listFirmware(): Promise<FirmwareInfo[]> {
  return asList<FirmwareInfo>(await invoke('list_firmware'));
}

// Whether the package in that folder has a LittleFS image to write; only `true` says yes.
export async function packageHasLittleFs(firmwarePath: string): Promise<boolean> {
  return (await invoke('package_has_littlefs', { firmware_path: firmwarePath })) === true;
}

export async function flashEsp32(request: FlashRequest): Promise<void> {
  await invoke('flash_esp32', { request });
}

// Ends when every job of the batch has ended; the answer is read defensively like the lists.
export async function flashBatch(request: BatchRequest): Promise<BatchAnswer> {
  const answer = await invoke('flash_batch', { request });
  const { succeeded, failed } = (typeof answer === 'object' && answer !== null ? answer : {}) as Partial<BatchAnswer>;
  return {
    succeeded: asList<unknown>(succeeded).filter((port): port is string => typeof port === 'string'),
    failed: asList<BatchAnswer['failed'][number]>(failed).filter((f) => typeof f?.port === 'string'),
  };
}

export async function cancelBatch(): Promise<void> {
  await invoke('cancel_batch');
}

// Ends every running single job; each then reports its end through flash-complete.
export async function cancelFlash(): Promise<void> {
  await invoke('cancel_flash');
}

// What the core is running now, so a page opened again finds the jobs it left.
export async function runningJobs(): Promise<RunningJob[]> {
  return asList<Partial<RunningJob>>(await invoke('running_jobs'))
    .filter((job) => typeof job?.port === 'string' && (job.kind === 'single' || job.kind === 'batch'))
    .map((job) => ({
      port: job.port!,
      firmware_path: typeof job.firmware_path === 'string' ? job.firmware_path : '',
      flasher: typeof job.flasher === 'string' ? job.flasher : '',
      kind: job.kind!,
      progress: job.progress ?? null,
      values: readBoardValues(job),
    }));
}

// Today's jobs as the flash log has them.
export async function flashLogToday(): Promise<DayRecord> {
  const answer = await invoke('flash_log_today');
  const { succeeded, failed, path } = (typeof answer === 'object' && answer !== null ? answer : {}) as Partial<Record<keyof DayRecord, unknown>>;
  return { succeeded: count(succeeded) ?? 0, failed: count(failed) ?? 0, path: typeof path === 'string' ? path : null };
}

// Shows the flash log's folder in the system's file manager.
export async function openLogFolder(): Promise<void> {
  await invoke('open_log_folder');
}

// The system's file dialog, modal to the window, listing the names `filter` ("*.csv")
// matches: the chosen file's path, or null when it was dismissed.
export async function chooseFile(args: { title: string; filter: string }): Promise<string | null> {
  const answer = await invoke('choose_file', args);
  return typeof answer === 'string' && answer !== '' ? answer : null;
}

// What the values of the next board will be, for a package with per-board values; null
// for one without.
export async function perBoardStatus(args: { role: string; version: string; values_csv?: string }): Promise<PerBoardStatus | null> {
  return readPerBoardStatus(await invoke('per_board_status', args));
}

// Rejections are meant to be plain strings; anything else is turned into readable text.
export function errorText(error: unknown): string {
  if (typeof error === 'string') return error;
  if (error instanceof Error) return error.message;
  try {
    return JSON.stringify(error) ?? String(error);
  } catch {
    return String(error);
  }
}
