// Pure rules of the factory page: its address, the batch request, and the rows that
// follow every port's job through the batch events and answers.
import { finite, record, text } from '../payload';
import type { BatchAnswer, BatchRequest } from '../records';
import { readSyncQuery } from '../sync/query';

export interface FactoryParams {
  env: string;
  version: string;
  firmwarePath: string;
  includeLittleFS: boolean;
}

// The same query as the flash page's, without a port: the ports are chosen here.
export function readFactoryQuery(search: string): FactoryParams {
  const { env, version, firmwarePath, includeLittleFS } = readSyncQuery(search);
  return { env, version, firmwarePath, includeLittleFS };
}

export function factorySummary(params: FactoryParams): string {
  const shown = (value: string) => (value === '' ? '-' : value);
  return `角色：${shown(params.env)}，版本：${shown(params.version)}，LittleFS：${params.includeLittleFS ? '是' : '否'}`;
}

export function batchRequest(params: FactoryParams, ports: readonly string[]): BatchRequest {
  return {
    ports: [...ports],
    firmware_path: params.firmwarePath,
    include_littlefs: params.includeLittleFS,
    custom_baud: null,
  };
}

export function canFlash(params: FactoryParams): boolean {
  return params.firmwarePath !== '';
}

// Ports of `now` that were not in `before`, in the order of `now`.
export function appearedPorts(before: readonly string[], now: readonly string[]): string[] {
  const known = new Set(before);
  return now.filter((port) => !known.has(port));
}

export interface Result {
  success: boolean;
  message: string;
}

export interface Row {
  port: string;
  percentage: number | null;
  message: string;
  result: Result | null;
  // Started by this page and not ended yet.
  running: boolean;
}

// The job's own text for a success, for a port the answer reports before its event did.
const SUCCESS_TEXT = '固件烧录成功';

// Rows in the order their ports were first shown. Payloads come from outside and are read
// defensively; an event for a port without a row (a batch still running from an earlier
// visit) gets a row of its own.
export class BatchRows {
  #rows = new Map<string, Row>();

  list(): Row[] {
    return [...this.#rows.values()];
  }

  get(port: string): Row | undefined {
    return this.#rows.get(port);
  }

  #row(port: string): Row {
    let row = this.#rows.get(port);
    if (!row) {
      row = { port, percentage: null, message: '', result: null, running: false };
      this.#rows.set(port, row);
    }
    return row;
  }

  // A new batch on these ports: their rows start afresh, and with `replace` every other
  // row goes.
  start(ports: readonly string[], replace: boolean): void {
    if (replace) this.#rows.clear();
    for (const port of ports) {
      Object.assign(this.#row(port), { percentage: null, message: '', result: null, running: true });
    }
  }

  // The port whose row changed, or null when the payload names none.
  progress(payload: unknown): string | null {
    const progress = record(payload);
    if (typeof progress.port !== 'string') return null;
    const row = this.#row(progress.port);
    row.percentage = finite(progress.percentage);
    row.message = text(progress.message);
    return row.port;
  }

  complete(payload: unknown): string | null {
    const outcome = record(payload);
    if (typeof outcome.port !== 'string') return null;
    const row = this.#row(outcome.port);
    row.result = { success: outcome.success === true, message: text(outcome.message) };
    row.running = false;
    return row.port;
  }

  // The batch's answer ends its ports; it only fills in results that no event brought,
  // so the per-port text of the job stays on the row.
  answer(ports: readonly string[], answer: BatchAnswer): void {
    const errors = new Map(answer.failed.map((f) => [f.port, text(f.error)]));
    for (const port of ports) {
      const row = this.#row(port);
      row.running = false;
      if (row.result !== null) continue;
      if (errors.has(port)) row.result = { success: false, message: errors.get(port)! };
      else if (answer.succeeded.includes(port)) row.result = { success: true, message: SUCCESS_TEXT };
    }
  }

  // A rejected call (no batch at all, or the bridge failed): every port still waiting fails with it.
  rejected(ports: readonly string[], error: string): void {
    for (const port of ports) {
      const row = this.#row(port);
      row.running = false;
      if (row.result === null) row.result = { success: false, message: error };
    }
  }

  failedPorts(): string[] {
    return this.list()
      .filter((row) => row.result !== null && !row.result.success)
      .map((row) => row.port);
  }
}
