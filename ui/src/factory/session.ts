// What the factory page keeps while the program runs: the rows of its batches, followed
// through the batch events even while another page is shown, so that a return visit finds
// every board as the core last reported it and the last batch's rows and counts stay.
import { errorText, listen } from '../bridge';
import { record } from '../payload';
import { BatchRows } from './logic';

// Told of each event that changed a row while the page is shown.
export type RowWatcher = (port: string | null, ended: boolean, payload: unknown) => void;

export class FactorySession {
  readonly rows = new BatchRows();
  #watcher: RowWatcher | null = null;

  constructor() {
    this.#follow('batch-progress', (payload) => this.#changed(this.rows.progress(payload), false, payload));
    this.#follow('batch-complete', (payload) => this.#changed(this.rows.complete(payload), true, payload));
  }

  #follow(event: string, handler: (payload: unknown) => void): void {
    listen(event, (delivered) => handler(record(delivered).payload)).catch((error) =>
      console.error(`listen ${event} failed: ${errorText(error)}`),
    );
  }

  #changed(port: string | null, ended: boolean, payload: unknown): void {
    this.#watcher?.(port, ended, payload);
  }

  // The shown page's watcher; the returned function ends it.
  watch(watcher: RowWatcher): () => void {
    this.#watcher = watcher;
    return () => {
      if (this.#watcher === watcher) this.#watcher = null;
    };
  }
}

let session: FactorySession | null = null;

export function factorySession(): FactorySession {
  return (session ??= new FactorySession());
}
