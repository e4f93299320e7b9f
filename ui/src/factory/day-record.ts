// Today's total from the flash log, under the tally, and the button that shows the log's
// folder. Asked afresh whenever a board's job ends: every job, from any page or the
// console, leaves its line in the log before its end is told.
import { errorText, flashLogToday, openLogFolder } from '../bridge';
import type { DayRecord } from '../records';

export function dayRecordText(record: DayRecord): string {
  return `今日 成功 ${record.succeeded} · 失败 ${record.failed}`;
}

export class DayRecordView {
  #text: HTMLElement;
  #asked = 0;
  #left = false;

  constructor(root: HTMLElement) {
    this.#text = root.querySelector<HTMLElement>('#today')!;
    const open = root.querySelector<HTMLButtonElement>('#open-log')!;
    open.addEventListener('click', () => {
      openLogFolder().catch((error: unknown) => {
        if (!this.#left) this.#text.textContent = `无法打开记录文件夹: ${errorText(error)}`;
      });
    });
  }

  // Only the latest answer is drawn: two jobs ending together ask twice.
  refresh(): void {
    const asked = ++this.#asked;
    flashLogToday().then(
      (record) => {
        if (this.#left || asked !== this.#asked) return;
        this.#text.textContent = dayRecordText(record);
        this.#text.title = record.path ?? '';
      },
      (error: unknown) => console.error(`flash_log_today failed: ${errorText(error)}`),
    );
  }

  leave(): void {
    this.#left = true;
  }
}
