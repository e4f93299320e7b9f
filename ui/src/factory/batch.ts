// Starting, stopping and finding again the factory page's batches. The rows are the
// record of what runs: a batch started here, or one the core still runs from a visit
// before, is stopped by "全部停止" alike.
import { cancelBatch, errorText, flashBatch, runningJobs } from '../bridge';
import { batchRequest, canFlash, type BatchRows, type FactoryParams } from './logic';

export class BatchControl {
  #params: FactoryParams;
  #rows: BatchRows;
  #changed: () => void;
  left = false;

  constructor(params: FactoryParams, rows: BatchRows, changed: () => void) {
    this.#params = params;
    this.#rows = rows;
    this.#changed = changed;
  }

  run(ports: readonly string[], replace: boolean): void {
    if (ports.length === 0 || !canFlash(this.#params)) return;
    const batch = [...ports];
    this.#rows.start(batch, replace);
    this.#changed();
    flashBatch(batchRequest(this.#params, batch)).then(
      (answer) => this.#settled(() => this.#rows.answer(batch, answer)),
      (error) => this.#settled(() => this.#rows.rejected(batch, errorText(error))),
    );
  }

  #settled(apply: () => void): void {
    if (this.left) return;
    apply();
    this.#changed();
  }

  stop(): void {
    cancelBatch().catch((error) => console.error(`cancel_batch failed: ${errorText(error)}`));
  }

  // Rows for the batch jobs the core runs now; their ends come as batch-complete events.
  reconnect(): void {
    runningJobs().then(
      (jobs) => this.#settled(() => this.#rows.resume(jobs)),
      (error) => console.error(`running_jobs failed: ${errorText(error)}`),
    );
  }
}
