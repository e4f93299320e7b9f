// The factory page: one package written to many ports at once, each port on its own row,
// a tally above them; in automatic mode every port that appears is written at once.
import { startFieldLayer } from '../field/layer';
import { back, type Unmount } from '../navigation';
import { portLabel } from '../ports/list';
import { requestPorts } from '../ports/request';
import type { PortEntry } from '../records';
import { readResult } from '../result';
import { shortenMiddle } from '../text';
import { AutomaticMode } from './automatic';
import { BatchControl } from './batch';
import { DayRecordView } from './day-record';
import { PerBoardPanel } from './per-board-panel';
import { TALLY_SEPARATOR, leaveQuestion, canFlash, factorySummary, readFactoryQuery, tallyParts } from './logic';
import { factoryMarkup } from './markup';
import { PortGrid, shownLabel } from './port-grid';
import { RowsView } from './rows';
import { factorySession } from './session';

// How many characters of a port's name a row shows.
const ROW_NAME_CHARS = 32;

export function mountFactory(body: HTMLElement): Unmount {
  const params = readFactoryQuery(location.search);
  body.innerHTML = factoryMarkup;
  const container = body.querySelector<HTMLElement>('.factory-container')!;
  const autoFlash = body.querySelector<HTMLInputElement>('#auto-flash')!;
  const autoStatus = body.querySelector<HTMLElement>('#auto-status')!;
  const startAll = body.querySelector<HTMLButtonElement>('#start-all')!;
  const stopAll = body.querySelector<HTMLButtonElement>('#stop-all')!;
  const retryFailed = body.querySelector<HTMLButtonElement>('#retry-failed')!;
  const tally = body.querySelector<HTMLElement>('#tally')!;
  body.querySelector<HTMLElement>('#summary')!.textContent = factorySummary(params);
  const leaveAsk = body.querySelector<HTMLElement>('#leave-ask')!;
  const leaveStay = body.querySelector<HTMLButtonElement>('#leave-stay')!;
  body.querySelector<HTMLButtonElement>('#back')!.addEventListener('click', () => {
    const question = leaveQuestion(rows.anyRunning(), automatic.on);
    if (question === null) return back();
    body.querySelector<HTMLElement>('#leave-text')!.textContent = question;
    leaveAsk.hidden = false;
    leaveStay.focus();
  });
  leaveStay.addEventListener('click', () => (leaveAsk.hidden = true));
  body.querySelector<HTMLButtonElement>('#leave-go')!.addEventListener('click', back);

  let left = false;
  const session = factorySession();
  const rows = session.rows;
  const perBoard = new PerBoardPanel(body, params, () => drawControls());
  const grid = new PortGrid(body, () => drawControls());
  const view = new RowsView(body.querySelector<HTMLElement>('#batch-rows')!, (port) => {
    const entry = grid.find(port);
    return entry
      ? { full: portLabel(entry), shown: shownLabel(entry, ROW_NAME_CHARS) }
      : { full: port, shown: shortenMiddle(port, ROW_NAME_CHARS) };
  });

  function drawControls(): void {
    const ready = canFlash(params) && !perBoard.exhausted;
    const idle = !rows.anyRunning();
    startAll.disabled = !ready || !idle || grid.tickedPorts().length === 0;
    stopAll.disabled = idle;
    retryFailed.disabled = !ready || !idle || rows.failedPorts().length === 0;
    // Automatic mode on stays switchable off, even once nothing is left to give a board.
    autoFlash.disabled = !ready && !automatic.on;
    autoStatus.hidden = !automatic.on;
    autoStatus.textContent = automatic.on ? '等待插入…' : '';
    drawTally();
  }

  function drawTally(): void {
    const counts = rows.tally();
    const parts = tallyParts(counts, automatic.on ? automatic.done : null).map((text, i) => {
      const part = document.createElement('span');
      part.textContent = text;
      if (i === 1 && counts.failed > 0) part.className = 'failed-count';
      return part;
    });
    tally.replaceChildren(...parts.flatMap((part, i) => (i === 0 ? [part] : [TALLY_SEPARATOR, part])));
  }

  function drawAll(): void {
    view.drawAll(rows);
    drawControls();
  }

  const batches = new BatchControl(params, rows, perBoard, drawAll);

  function listed(ports: PortEntry[]): void {
    grid.setPorts(ports);
    rows.markListed(ports.map((p) => p.port_name));
    drawAll();
  }

  const automatic = new AutomaticMode({
    listed,
    appeared(ports) {
      const fresh = ports.filter((port) => !rows.get(port)?.job.running);
      for (const port of fresh) automatic.started.add(port);
      batches.run(fresh, false);
    },
  });

  // One event changes one row; a port seen for the first time changes the list, and an
  // ending may reorder it (failed rows first once all have ended).
  function drawChanged(port: string | null, ended: boolean): void {
    if (port === null) return;
    if (view.has(port) && !ended) view.drawRow(rows.get(port)!);
    else view.drawAll(rows);
    drawControls();
  }

  autoFlash.addEventListener('change', () => {
    if (autoFlash.checked) automatic.start();
    else automatic.stop();
    drawControls();
  });
  body.querySelector<HTMLButtonElement>('#refresh-ports')!.addEventListener('click', () =>
    requestPorts((ports) => {
      if (!left) listed(ports);
    }),
  );
  startAll.addEventListener('click', () => {
    if (!startAll.disabled) batches.run(grid.tickedPorts(), true);
  });
  retryFailed.addEventListener('click', () => {
    if (!retryFailed.disabled) batches.run(rows.failedPorts(), false);
  });
  stopAll.addEventListener('click', () => batches.stop());
  // Enter starts the ticked ports wherever the focus is in the page, but on a control
  // Enter works itself. On the page's own element, so that it goes with the page.
  container.addEventListener('keydown', (event) => {
    // Enter in the CSV field takes its path.
    if (event.key !== 'Enter' || event.repeat || (event.target as HTMLElement).closest('button, select, textarea, input[type="text"]')) return;
    if (!leaveAsk.hidden || startAll.disabled) return;
    event.preventDefault();
    batches.run(grid.tickedPorts(), true);
  });

  const today = new DayRecordView(body);
  const unwatch = session.watch((port, ended, payload) => {
    if (ended && port !== null) automatic.ended(port, readResult(payload).success);
    if (ended) {
      today.refresh();
      perBoard.refresh();
    }
    drawChanged(port, ended);
  });

  const stopField = startFieldLayer(container);
  requestPorts((ports) => {
    if (!left) listed(ports);
  });
  batches.reconnect();
  today.refresh();
  perBoard.refresh();
  drawAll();

  return () => {
    left = true;
    batches.left = true;
    automatic.stop();
    today.leave();
    perBoard.leave();
    stopField();
    unwatch();
  };
}
