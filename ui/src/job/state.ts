// One job as a page shows it. The bar shows the highest level the job has reached: the
// events move backwards at times (a warning carries 0), and a bar that jumps back reads as
// trouble. An image's first event names the level the image ends at; the bar takes it as
// the level the image begins at (where the image before ended), so that the tool's own
// percentages move it through the image instead of finding it at the end already. A
// warning keeps a line of its own, since the next event would replace it at once.
import { finite, record, text } from '../payload';
import { readBoardValues, type BoardValues } from '../per-board';
import { outcomeOf, readResult, type Outcome, type Result } from '../result';

const IMAGES_BEGIN = 10;

export type Clock = () => number;

export class JobState {
  percentage: number | null = null;
  message = '';
  warning = '';
  result: Result | null = null;
  // A job is known to run: started here, or found running by the core.
  running = false;
  // How long the board took, start to result, in milliseconds: known only for a job
  // started here.
  took: number | null = null;
  // The board's own values (its serial and the like), once the core has taken them.
  values: BoardValues = [];
  #began: number | null = null;
  #now: Clock;
  // The image whose events came last, and the level it ends at; the first image begins
  // where the images' band does.
  #image: unknown = null;
  #imageEnd: number | null = IMAGES_BEGIN;

  constructor(now: Clock = () => performance.now()) {
    this.#now = now;
  }

  start(): void {
    this.#clear();
    this.result = null;
    this.running = true;
    this.took = null;
    this.values = [];
    this.#began = this.#now();
  }

  #clear(): void {
    this.percentage = null;
    this.message = '';
    this.warning = '';
    this.#image = null;
    this.#imageEnd = IMAGES_BEGIN;
  }

  // Events of a job that began elsewhere (an earlier visit, another start) are shown as
  // they come: a "preparing" event or one after a result begins a new job's levels.
  progress(payload: unknown): void {
    const progress = record(payload);
    if (progress.stage === 'preparing' || (this.result !== null && !this.running)) this.#clear();
    let level = finite(progress.percentage);
    if (progress.stage === 'flashing' && typeof progress.current === 'number' && progress.current !== this.#image) {
      this.#image = progress.current;
      [level, this.#imageEnd] = [this.#imageEnd, level];
    }
    if (level !== null && level >= 0) this.percentage = Math.max(this.percentage ?? level, level);
    if (progress.stage === 'warning') this.warning = text(progress.message);
    else this.message = text(progress.message);
  }

  complete(payload: unknown): void {
    this.values = readBoardValues(payload);
    this.end(readResult(payload));
  }

  // A result that no event brought (a call's failure or a batch's answer) fills in only
  // what is missing, so the job's own text stays.
  end(result: Result, keepExisting = false): void {
    if (this.#began !== null) this.took = this.#now() - this.#began;
    this.#began = null;
    this.running = false;
    if (keepExisting && this.result !== null) return;
    this.result = result;
    // The last step ("连接到 … (921600)") is not what went wrong: the failure's own text says that.
    if (!result.success) this.message = '';
  }

  // A job the core reports as running, with the last progress it sent (or null) and the
  // board's values once taken.
  resume(progress: unknown, values: BoardValues = []): void {
    this.running = true;
    this.result = null;
    this.took = null;
    this.values = values;
    this.#began = null;
    if (progress === null || progress === undefined) return;
    // Whatever event it was, its level is one the job has reached.
    this.#image = record(progress).current;
    this.progress(progress);
  }

  outcome(): Outcome {
    return outcomeOf(this.result, this.running);
  }
}
