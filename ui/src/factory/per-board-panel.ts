// For a package with per-board values: what the next board gets, the bench's range and
// station, the CSV the operator gives ("CSV 文件", its path typed in) and its rows left,
// and why no board can be written once the numbers or rows are used up. Asked again as
// each board ends and when the CSV changes; hidden for a package without such values.
import { errorText, perBoardStatus } from '../bridge';
import { perBoardParts, type PerBoardStatus } from '../per-board';
import type { FactoryParams } from './logic';

export class PerBoardPanel {
  #root: HTMLElement;
  #csv: HTMLInputElement;
  #status: HTMLElement;
  #exhausted: HTMLElement;
  #params: FactoryParams;
  #changed: () => void;
  #known: PerBoardStatus | null = null;
  #asked = 0;
  #left = false;

  constructor(root: HTMLElement, params: FactoryParams, changed: () => void) {
    this.#root = root.querySelector<HTMLElement>('#per-board')!;
    this.#csv = root.querySelector<HTMLInputElement>('#values-csv')!;
    this.#status = root.querySelector<HTMLElement>('#per-board-status')!;
    this.#exhausted = root.querySelector<HTMLElement>('#exhausted')!;
    this.#params = params;
    this.#changed = changed;
    this.#csv.addEventListener('change', () => this.refresh());
  }

  // The operator's CSV, or '' for none.
  get csv(): string {
    return this.#csv.value.trim();
  }

  // Nothing is left to give a board: starting would only fail.
  get exhausted(): boolean {
    return this.#known?.exhausted != null;
  }

  refresh(): void {
    const asked = ++this.#asked;
    const csv = this.csv;
    const args = { role: this.#params.env, version: this.#params.version, ...(csv === '' ? {} : { values_csv: csv }) };
    perBoardStatus(args).then(
      (status) => this.#answered(asked, status, ''),
      (error: unknown) => {
        console.error(`per_board_status failed: ${errorText(error)}`);
        // A fault of the CSV is the operator's to see; without one there is nothing to show.
        this.#answered(asked, this.#known, csv === '' ? '' : errorText(error));
      },
    );
  }

  #answered(asked: number, status: PerBoardStatus | null, fault: string): void {
    if (this.#left || asked !== this.#asked) return;
    this.#known = status;
    this.#root.hidden = status === null;
    this.#status.textContent = status === null ? '' : [...perBoardParts(status), fault].filter(Boolean).join(' · ');
    this.#exhausted.hidden = status?.exhausted == null;
    this.#exhausted.textContent = status?.exhausted ?? '';
    this.#changed();
  }

  leave(): void {
    this.#left = true;
  }
}
