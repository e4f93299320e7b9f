// One job as a page shows it. The bar shows the highest level the job has reached: the
// events move backwards at times (an image's start level comes before the tool's own
// percentages, a warning carries 0), and a bar that jumps back reads as trouble. A
// warning keeps a line of its own, since the next event would replace it at once.
import { finite, record, text } from '../payload';
import { outcomeOf, readResult, type Outcome, type Result } from '../result';

export class JobState {
  percentage: number | null = null;
  message = '';
  warning = '';
  result: Result | null = null;
  // A job is known to run: started here, or found running by the core.
  running = false;

  start(): void {
    this.#clear();
    this.result = null;
    this.running = true;
  }

  #clear(): void {
    this.percentage = null;
    this.message = '';
    this.warning = '';
  }

  // Events of a job that began elsewhere (an earlier visit, another start) are shown as
  // they come: a "preparing" event or one after a result begins a new job's levels.
  progress(payload: unknown): void {
    const progress = record(payload);
    if (progress.stage === 'preparing' || (this.result !== null && !this.running)) this.#clear();
    const level = finite(progress.percentage);
    if (level !== null && level >= 0) this.percentage = Math.max(this.percentage ?? level, level);
    if (progress.stage === 'warning') this.warning = text(progress.message);
    else this.message = text(progress.message);
  }

  complete(payload: unknown): void {
    this.end(readResult(payload));
  }

  // A result that no event brought (a call's failure or a batch's answer) fills in only
  // what is missing, so the job's own text stays.
  end(result: Result, keepExisting = false): void {
    this.running = false;
    if (keepExisting && this.result !== null) return;
    this.result = result;
  }

  // A job the core reports as running, with the last progress it sent (or null).
  resume(progress: unknown): void {
    this.running = true;
    this.result = null;
    if (progress !== null && progress !== undefined) this.progress(progress);
  }

  outcome(): Outcome {
    return outcomeOf(this.result, this.running);
  }
}
