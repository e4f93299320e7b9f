// Pure rules of the factory page: its address, the batch request, and the rows that
// follow every port's job through the batch events, answers and the core's own list.
import { JobState } from '../job/state';
import { flasherMember, littleFsText, readQuery, shown, type PackageParams } from '../query';
import type { BatchAnswer, BatchRequest, RunningJob } from '../records';
import { failure, success } from '../result';

export type FactoryParams = PackageParams;

// The same query as the flash page's, without a port: the ports are chosen here.
export function readFactoryQuery(search: string): FactoryParams {
  const { env, version, firmwarePath, includeLittleFS, flasher } = readQuery(search);
  return { env, version, firmwarePath, includeLittleFS, flasher };
}

export function factorySummary(params: FactoryParams): string {
  return `角色：${shown(params.env)}，版本：${shown(params.version)}，LittleFS：${littleFsText(params.includeLittleFS)}`;
}

// The CSV only when the operator gave one, so a request without it is the one of old.
export function batchRequest(params: FactoryParams, ports: readonly string[], valuesCsv = ''): BatchRequest {
  return {
    ports: [...ports],
    firmware_path: params.firmwarePath,
    include_littlefs: params.includeLittleFS,
    custom_baud: null,
    ...flasherMember(params),
    ...(valuesCsv === '' ? {} : { values_csv: valuesCsv }),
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

export interface Row {
  port: string;
  job: JobState;
  // The board went away after its job ended.
  unplugged: boolean;
  // When its job last started or ended, and when it last started, on the rows' own clock.
  touched: number;
  started: number;
}

export interface Tally {
  succeeded: number;
  failed: number;
  cancelled: number;
  running: number;
}

// A cancelled job is counted apart: it says nothing about its board. The parts come
// apart so that a count of failures can stand out.
export function tallyParts(tally: Tally, automaticDone: number | null): string[] {
  const parts = [`成功 ${tally.succeeded}`, `失败 ${tally.failed}`, `已取消 ${tally.cancelled}`, `进行中 ${tally.running}`];
  return automaticDone === null ? parts : [...parts, `自动模式已完成 ${automaticDone}`];
}

export const TALLY_SEPARATOR = ' · ';

// What leaving would cost, asked before the page is left; null when nothing would be.
export function leaveQuestion(running: boolean, automatic: boolean): string | null {
  if (automatic) return '插入即烧录已开启，离开将停止自动烧录。确定离开？';
  if (running) return '仍有板子在烧录：离开后作业继续，结果保留在此页。确定离开？';
  return null;
}

const FAILED_FIRST: Record<string, number> = { failed: 0, cancelled: 1 };

// Rows in the order their ports were first shown. Payloads come from outside and are read
// defensively; an event for a port without a row (a batch still running from an earlier
// visit) gets a row of its own.
export class BatchRows {
  #rows = new Map<string, Row>();
  #clock = 0;

  list(): Row[] {
    return [...this.#rows.values()];
  }

  // While anything runs rows keep their places; once all have ended the failed ones move
  // first (cancelled next), so a failure cannot hide among 31 green rows, and the order
  // then stays as it is while a retry runs.
  shown(): Row[] {
    const all = this.list();
    if (this.anyRunning()) return all;
    const rank = (row: Row) => FAILED_FIRST[row.job.outcome()] ?? 2;
    const sorted = all.map((row, i) => ({ row, i })).sort((a, b) => rank(a.row) - rank(b.row) || a.i - b.i).map(({ row }) => row);
    this.#rows = new Map(sorted.map((row) => [row.port, row]));
    return sorted;
  }

  get(port: string): Row | undefined {
    return this.#rows.get(port);
  }

  // A reading of the clock: a listing asked for now is older than every start or end after it.
  clock(): number {
    return this.#clock;
  }

  #touched(port: string): Row {
    const row = this.#row(port);
    row.touched = ++this.#clock;
    return row;
  }

  #row(port: string): Row {
    let row = this.#rows.get(port);
    if (!row) {
      row = { port, job: new JobState(), unplugged: false, touched: 0, started: 0 };
      this.#rows.set(port, row);
    }
    return row;
  }

  // A new batch on these ports: their rows start afresh, and with `replace` every other
  // row goes. Returns the batch's mark, which its answer brings back.
  start(ports: readonly string[], replace: boolean): number {
    if (replace) this.#rows.clear();
    const mark = this.#clock + 1;
    for (const port of ports) {
      const row = this.#touched(port);
      row.started = mark;
      row.job.start();
      row.unplugged = false;
    }
    return mark;
  }

  // The port whose row changed, or null when the payload names none.
  progress(payload: unknown): string | null {
    const port = portOf(payload);
    if (port !== null) this.#row(port).job.progress(payload);
    return port;
  }

  complete(payload: unknown): string | null {
    const port = portOf(payload);
    if (port !== null) this.#touched(port).job.complete(payload);
    return port;
  }

  // The batch's answer ends its ports; it only fills in results that no event brought,
  // so the per-port text of the job stays on the row. A port started again by a later
  // batch (a board plugged in anew) is that batch's.
  answer(ports: readonly string[], answer: BatchAnswer, mark = this.#clock): void {
    const errors = new Map(answer.failed.map((f) => [f.port, typeof f.error === 'string' ? f.error : '']));
    for (const port of ports) {
      if ((this.#rows.get(port)?.started ?? 0) > mark) continue;
      const job = this.#touched(port).job;
      if (errors.has(port)) job.end(failure(errors.get(port)!), true);
      else if (answer.succeeded.includes(port)) job.end(success(), true);
      else job.running = false;
    }
  }

  // A rejected call (no batch at all, or the bridge failed): every port still waiting fails with it.
  rejected(ports: readonly string[], error: string, mark = this.#clock): void {
    for (const port of ports) {
      if ((this.#rows.get(port)?.started ?? 0) <= mark) this.#touched(port).job.end(failure(error), true);
    }
  }

  // The core's listing of what it runs, asked for at `asked` (this page was left and opened
  // again): batch jobs it runs get running rows, and a row that still runs here but is no
  // longer listed has ended and keeps what the core last reported of it. Rows started or
  // ended since the listing was asked for know better than the listing.
  resume(jobs: readonly RunningJob[], asked = this.#clock): string[] {
    const batch = jobs.filter((job) => job.kind === 'batch');
    const listed = new Set(batch.map((job) => job.port));
    const stale = (port: string) => (this.#rows.get(port)?.touched ?? 0) > asked;
    for (const row of this.#rows.values()) {
      if (row.job.running && !listed.has(row.port) && !stale(row.port)) row.job.running = false;
    }
    const resumed = batch.filter((job) => !this.#rows.get(job.port)?.job.running && !stale(job.port));
    for (const job of resumed) this.#row(job.port).job.resume(job.progress, job.values);
    return resumed.map((job) => job.port);
  }

  // Marks the rows whose board is gone from the list after its job, unmarks those back.
  // True when a mark changed.
  markListed(listed: readonly string[]): boolean {
    const present = new Set(listed);
    let changed = false;
    for (const row of this.#rows.values()) {
      const unplugged = !present.has(row.port) && row.job.result !== null && !row.job.running;
      changed ||= unplugged !== row.unplugged;
      row.unplugged = unplugged;
    }
    return changed;
  }

  failedPorts(): string[] {
    return this.list()
      .filter((row) => row.job.result !== null && !row.job.result.success && !row.job.running)
      .map((row) => row.port);
  }

  anyRunning(): boolean {
    return this.list().some((row) => row.job.running);
  }

  tally(): Tally {
    const tally = { succeeded: 0, failed: 0, cancelled: 0, running: 0 };
    for (const row of this.#rows.values()) {
      const outcome = row.job.outcome();
      if (outcome === 'succeeded') tally.succeeded += 1;
      else if (outcome === 'failed') tally.failed += 1;
      else if (outcome === 'cancelled') tally.cancelled += 1;
      else if (outcome === 'running') tally.running += 1;
    }
    return tally;
  }
}

function portOf(payload: unknown): string | null {
  const port = (payload as { port?: unknown } | null)?.port;
  return typeof payload === 'object' && typeof port === 'string' ? port : null;
}
