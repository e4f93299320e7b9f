// The flash page: starts one job for the choice in the address and follows its events.
import { errorText, flashEsp32 } from '../bridge';
import { startFieldLayer } from '../field/layer';
import { syncMarkup } from '../markup';
import { back, type Unmount } from '../navigation';
import { finite, record, text } from '../payload';
import { pageSubscriptions } from '../subscriptions';
import { canStart, flashRequest, readSyncQuery, summaryText } from './query';

interface Result {
  success: boolean;
  message: string;
}

export function mountSync(body: HTMLElement): Unmount {
  const params = readSyncQuery(location.search);
  body.innerHTML = syncMarkup;
  const container = body.querySelector<HTMLElement>('.sync-container')!;
  const bar = body.querySelector<HTMLElement>('#bar')!;
  const status = body.querySelector<HTMLElement>('#status')!;
  const resultLine = body.querySelector<HTMLElement>('#result')!;
  const start = body.querySelector<HTMLButtonElement>('#start')!;
  body.querySelector<HTMLElement>('#summary')!.textContent = summaryText(params);
  body.querySelector<HTMLButtonElement>('#back')!.addEventListener('click', back);

  let left = false;
  let percentage: number | null = null;
  let message = '';
  let running = false;
  let result: Result | null = null;

  function render(): void {
    // Cleared first so that a value CSS rejects (a negative width) falls back to the
    // sheet's width 0 instead of leaving the previous width standing.
    bar.style.width = '';
    if (percentage !== null) bar.style.width = `${percentage}%`;
    status.textContent = message;
    resultLine.hidden = result === null;
    resultLine.textContent = result?.message ?? '';
    resultLine.classList.toggle('ok', result?.success === true);
    resultLine.classList.toggle('failed', result !== null && !result.success);
    start.disabled = !canStart(params, running);
  }

  function onProgress(payload: unknown): void {
    const progress = record(payload);
    percentage = finite(progress.percentage);
    message = text(progress.message);
    render();
  }

  function onComplete(payload: unknown): void {
    const outcome = record(payload);
    result = { success: outcome.success === true, message: text(outcome.message) };
    running = false;
    render();
  }

  const subscriptions = pageSubscriptions();
  subscriptions.on('flash-progress', onProgress);
  subscriptions.on('flash-complete', onComplete);

  start.addEventListener('click', () => {
    if (!canStart(params, running)) return;
    running = true;
    percentage = null;
    message = '';
    result = null;
    render();
    // Success changes nothing here: the end of the job comes from flash-complete.
    flashEsp32(flashRequest(params)).catch((error) => {
      if (left) return;
      result = { success: false, message: errorText(error) };
      running = false;
      render();
    });
  });

  const stopField = startFieldLayer(container);
  render();

  return () => {
    left = true;
    stopField();
    subscriptions.end();
  };
}
