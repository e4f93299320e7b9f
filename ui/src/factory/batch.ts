// Starting, stopping and finding again the factory page's batches. The rows are the
// record of what runs: a batch started here, or one the core still runs from a visit
// before, is stopped by "全部停止" alike. Answers that come while the page is away still
// end their rows, which outlive the visit.
import { cancelBatch, errorText, flashBatch, runningJobs } from '../bridge';
import { batchRequest, canFlash, type BatchRows, type FactoryParams } from './logic';

// Where a batch's boards get their own values from.
export interface BoardValuesSource {
  readonly csv: string;
  readonly exhausted: boolean;
}

export class BatchControl {
  #params: FactoryParams;
  #rows: BatchRows;
  #changed: () => void;
  #values: BoardValuesSource;
  left = false;

  constructor(params: FactoryParams, rows: BatchRows, values: BoardValuesSource, changed: () => void) {
    this.#params = params;
    this.#rows = rows;
    this.#values = values;
    this.#changed = changed;
  }

  run(ports: readonly string[], replace: boolean): void {
    if (ports.length === 0 || !canFlash(this.#params) || this.#values.exhausted) return;
    const batch = [...ports];
    const mark = this.#rows.start(batch, replace);
    this.#changed();
    flashBatch(batchRequest(this.#params, batch, this.#values.csv)).then(
      (answer) => this.#settled(() => this.#rows.answer(batch, answer, mark)),
      (error) => this.#settled(() => this.#rows.rejected(batch, errorText(error), mark)),
    );
  }

  #settled(apply: () => void): void {
    apply();
    if (!this.left) this.#changed();
  }

  stop(): void {
    cancelBatch().catch((error) => console.error(`cancel_batch failed: ${errorText(error)}`));
  }

  // Rows for the batch jobs the core runs now, and ends for those it no longer runs;
  // the ends of the running ones come as batch-complete events.
  reconnect(): void {
    const asked = this.#rows.clock();
    runningJobs().then(
      (jobs) => this.#settled(() => this.#rows.resume(jobs, asked)),
      (error) => console.error(`running_jobs failed: ${errorText(error)}`),
    );
  }
}
