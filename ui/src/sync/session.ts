// What the flash page keeps while the program runs: the last job it followed and its
// port. The job's events are followed while another page is shown too, so that a job that
// ended meanwhile shows its result when the page is opened again for its port.
import { errorText, listen } from '../bridge';
import { JobState } from '../job/state';
import { record } from '../payload';

export class SyncSession {
  #port: string | null = null;
  #job = new JobState();
  #watcher: (() => void) | null = null;

  constructor() {
    this.#follow('flash-progress', (payload) => this.#job.progress(payload));
    this.#follow('flash-complete', (payload) => this.#job.complete(payload));
  }

  #follow(event: string, apply: (payload: unknown) => void): void {
    listen(event, (delivered) => {
      apply(record(delivered).payload);
      this.#watcher?.();
    }).catch((error) => console.error(`listen ${event} failed: ${errorText(error)}`));
  }

  // The job kept for `port`, or a fresh one that is kept from now on.
  jobFor(port: string): JobState {
    if (port !== this.#port) {
      this.#port = port;
      this.#job = new JobState();
    }
    return this.#job;
  }

  // Told after each event while the page is shown; the returned function ends it.
  watch(watcher: () => void): () => void {
    this.#watcher = watcher;
    return () => {
      if (this.#watcher === watcher) this.#watcher = null;
    };
  }
}

let session: SyncSession | null = null;

export function syncSession(): SyncSession {
  return (session ??= new SyncSession());
}
