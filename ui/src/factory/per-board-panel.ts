// For a package with per-board values: what the next board gets, the bench's range and
// station, the CSV the operator gives ("CSV 文件", its path typed in or picked with
// "选择…" in the system's file dialog) and its rows left, and why no board can be written
// once the numbers or rows are used up. Asked again as each board ends and when the CSV
// changes; hidden for a package without such values.
import { chooseFile, errorText, perBoardStatus } from '../bridge';
import { perBoardParts, type PerBoardStatus } from '../per-board';
import type { FactoryParams } from './logic';

export class PerBoardPanel {
  #root: HTMLElement;
  #csv: HTMLInputElement;
  #choose: HTMLButtonElement;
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
    this.#choose = root.querySelector<HTMLButtonElement>('#choose-csv')!;
    this.#status = root.querySelector<HTMLElement>('#per-board-status')!;
    this.#exhausted = root.querySelector<HTMLElement>('#exhausted')!;
    this.#params = params;
    this.#changed = changed;
    this.#csv.addEventListener('change', () => this.refresh());
    this.#choose.addEventListener('click', () => this.#pick());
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

  // One dialog at a time; a dismissed one leaves the field as it was.
  #pick(): void {
    this.#choose.disabled = true;
    chooseFile({ title: '选择 CSV 文件', filter: '*.csv' }).then(
      (path) => {
        if (this.#left) return;
        this.#choose.disabled = false;
        if (path === null) return;
        this.#csv.value = path;
        this.refresh();
      },
      (error: unknown) => {
        console.error(`choose_file failed: ${errorText(error)}`);
        if (this.#left) return;
        this.#choose.disabled = false;
        this.#show(errorText(error));
      },
    );
  }

  #answered(asked: number, status: PerBoardStatus | null, fault: string): void {
    if (this.#left || asked !== this.#asked) return;
    this.#known = status;
    this.#root.hidden = status === null;
    this.#show(fault);
    this.#exhausted.hidden = status?.exhausted == null;
    this.#exhausted.textContent = status?.exhausted ?? '';
    this.#changed();
  }

  #show(fault: string): void {
    const status = this.#known;
    this.#status.textContent = status === null ? '' : [...perBoardParts(status), fault].filter(Boolean).join(' · ');
  }

  leave(): void {
    this.#left = true;
  }
}
