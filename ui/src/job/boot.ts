// The boot check's report, as flash-complete and batch-complete carry it, and its drawing
// shared by the flash page and the factory rows: the outcome as a badge in its own colour,
// and behind it the first lines the board printed, in a box that opens and closes and
// whose "复制" copies them whole.
import { record, text } from '../payload';
import { copiesText } from './copy';

export type BootOutcome = 'booted' | 'failed' | 'unknown';

export interface Boot {
  outcome: BootOutcome;
  detail: string;
  log: string[];
}

const OUTCOMES: readonly string[] = ['booted', 'failed', 'unknown'];
// As many lines as the core keeps; a longer list is not the core's.
const LOG_LINES = 80;
// Terminal escape sequences and the other controls, should a line still hold one.
const ESCAPES = /\x1b\[[0-?]*[ -/]*[@-~]|\x1b[@-_]|[\x00-\x08\x0b-\x1f\x7f]/g;

export function readBoot(payload: unknown): Boot | null {
  const boot = record(record(payload).boot);
  const outcome = text(boot.outcome);
  if (!OUTCOMES.includes(outcome)) return null;
  const lines = Array.isArray(boot.log) ? boot.log.slice(0, LOG_LINES) : [];
  return {
    outcome: outcome as BootOutcome,
    detail: text(boot.detail),
    log: lines.map((line) => text(line).replace(ESCAPES, '')),
  };
}

export const bootMarkup = `<div class="boot" hidden>\
<button type="button" class="boot-badge" aria-expanded="false"></button>\
<details class="boot-log"><summary>启动日志</summary>\
<pre class="boot-lines" tabindex="0"></pre>\
<button type="button" class="button copy-boot">复制</button></details></div>`;

export interface BootView {
  root: HTMLElement;
  badge: HTMLButtonElement;
  log: HTMLDetailsElement;
  lines: HTMLElement;
}

// The badge opens and closes the log, as its box's own summary does.
export function bindBootView(parent: HTMLElement): BootView {
  const part = <T extends HTMLElement>(css: string) => parent.querySelector<T>(css)!;
  const view: BootView = {
    root: part('.boot'),
    badge: part<HTMLButtonElement>('.boot-badge'),
    log: part<HTMLDetailsElement>('.boot-log'),
    lines: part('.boot-lines'),
  };
  view.badge.addEventListener('click', () => {
    view.log.open = !view.log.open;
  });
  view.log.addEventListener('toggle', () => view.badge.setAttribute('aria-expanded', String(view.log.open)));
  copiesText(part('.copy-boot'), view.lines);
  return view;
}

export function drawBoot(view: BootView, boot: Boot | null): void {
  view.root.hidden = boot === null;
  view.root.dataset.outcome = boot?.outcome ?? '';
  view.badge.textContent = boot?.detail ?? '';
  view.badge.title = boot?.detail ?? '';
  const lines = boot?.log.join('\n') ?? '';
  // A new report starts closed; the same one keeps the box as the person left it.
  if (view.lines.textContent !== lines) view.log.open = false;
  view.lines.textContent = lines;
  view.log.hidden = lines === '';
  view.badge.disabled = lines === '';
}
