// Drawing of one job, shared by the flash page and the factory page's rows: the bar in the
// colour of the job's state, the message, the warning, the result with a ✓ / ✗ mark in a
// bounded box (a failure with "复制"), the board the job identified, its values and how it booted.
import { boardValuesText } from '../per-board';
import { boardText, tookText } from '../result';
import { bindBootView, bootMarkup, drawBoot, type BootView } from './boot';
import { copiesText } from './copy';
import type { JobState } from './state';

export const jobMarkup = `<div class="progress"><div class="bar"></div></div>\
<div class="status"></div>\
<div class="warning" hidden></div>\
<div class="result-box" hidden><span class="mark" aria-hidden="true"></span>\
<div class="result" tabindex="0"></div>\
<button type="button" class="button copy">复制</button></div>\
<div class="board" hidden></div>\
<div class="values" hidden></div>\
<div class="took" hidden></div>\
${bootMarkup}`;

export interface JobView {
  root: HTMLElement;
  bar: HTMLElement;
  status: HTMLElement;
  warning: HTMLElement;
  resultBox: HTMLElement;
  mark: HTMLElement;
  result: HTMLElement;
  copy: HTMLButtonElement;
  board: HTMLElement;
  values: HTMLElement;
  took: HTMLElement;
  boot: BootView;
}

// Finds the parts in `root`, which holds jobMarkup; "复制" copies the result's text.
export function bindJobView(root: HTMLElement): JobView {
  const part = <T extends HTMLElement>(css: string) => root.querySelector<T>(css)!;
  const view: JobView = {
    root,
    bar: part('.bar'),
    status: part('.status'),
    warning: part('.warning'),
    resultBox: part('.result-box'),
    mark: part('.mark'),
    result: part('.result'),
    copy: part<HTMLButtonElement>('.copy'),
    board: part('.board'),
    values: part('.values'),
    took: part('.took'),
    boot: bindBootView(root),
  };
  copiesText(view.copy, view.result);
  return view;
}

const MARKS = { succeeded: '✓', failed: '✗', cancelled: '✗', running: '', idle: '' };

export function drawJob(view: JobView, job: JobState): void {
  const outcome = job.outcome();
  view.root.dataset.state = outcome;
  // Cleared first so that a width CSS rejects falls back to the sheet's width 0.
  view.bar.style.width = '';
  if (job.percentage !== null) view.bar.style.width = `${job.percentage}%`;
  view.status.textContent = job.message;
  view.warning.hidden = job.warning === '';
  view.warning.textContent = job.warning;
  const result = job.result;
  view.resultBox.hidden = result === null;
  view.result.hidden = result === null;
  view.mark.textContent = result === null ? '' : MARKS[result.success ? 'succeeded' : outcome === 'cancelled' ? 'cancelled' : 'failed'];
  view.result.textContent = result?.message ?? '';
  // The whole text on hover, also where its box cuts it short.
  view.result.title = result?.message ?? '';
  view.result.classList.toggle('ok', result?.success === true);
  view.result.classList.toggle('failed', result !== null && !result.success);
  view.copy.hidden = result === null || result.success;
  const board = boardText(result);
  view.board.hidden = board === '';
  view.board.textContent = board;
  const values = boardValuesText(job.values);
  view.values.hidden = values === '';
  view.values.textContent = values;
  const took = result === null ? '' : tookText(job.took);
  view.took.hidden = took === '';
  view.took.textContent = took;
  drawBoot(view.boot, result?.boot ?? null);
}
