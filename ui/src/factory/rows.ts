// The row area of the factory page: one row per port of the batch, each drawn like the
// flash page's job, with the port's name on top.
import { bindJobView, drawJob, type JobView } from '../job/view';
import type { BatchRows, Row } from './logic';
import { rowMarkup } from './markup';

interface RowView {
  job: JobView;
  label: HTMLElement;
  unplugged: HTMLElement;
}

// The label of a port, whole (for the tooltip) and as shown (its name shortened in the middle).
export type LabelOf = (port: string) => { full: string; shown: string };

export class RowsView {
  #views = new Map<string, RowView>();
  #area: HTMLElement;
  #emptyText: string;
  #labelOf: LabelOf;

  constructor(area: HTMLElement, labelOf: LabelOf) {
    this.#area = area;
    // Taken from the first paint so that the empty state has one copy, in the markup.
    this.#emptyText = area.textContent ?? '';
    this.#labelOf = labelOf;
  }

  #viewOf(row: Row): RowView {
    let view = this.#views.get(row.port);
    if (!view) {
      const element = document.createElement('div');
      element.className = 'batch-row job';
      element.dataset.port = row.port;
      element.innerHTML = rowMarkup;
      view = {
        job: bindJobView(element),
        label: element.querySelector<HTMLElement>('.row-label')!,
        unplugged: element.querySelector<HTMLElement>('.unplugged')!,
      };
      this.#views.set(row.port, view);
    }
    return view;
  }

  drawRow(row: Row): HTMLElement {
    const view = this.#viewOf(row);
    const label = this.#labelOf(row.port);
    view.label.textContent = label.shown;
    view.label.title = label.full;
    view.unplugged.hidden = !row.unplugged;
    drawJob(view.job, row.job);
    return view.job.root;
  }

  has(port: string): boolean {
    return this.#views.has(port);
  }

  // Moves only rows that are out of place, so a row area whose order did not change keeps
  // its scroll position and its focus.
  drawAll(rows: BatchRows): void {
    for (const [port, view] of this.#views) {
      if (rows.get(port)) continue;
      view.job.root.remove();
      this.#views.delete(port);
    }
    const shown = rows.shown();
    if (shown.length === 0) {
      const empty = document.createElement('div');
      empty.className = 'empty';
      empty.textContent = this.#emptyText;
      this.#area.replaceChildren(empty);
      return;
    }
    this.#area.querySelector(':scope > .empty')?.remove();
    shown.forEach((row, i) => {
      const element = this.drawRow(row);
      if (this.#area.children[i] !== element) this.#area.insertBefore(element, this.#area.children[i] ?? null);
    });
  }
}
