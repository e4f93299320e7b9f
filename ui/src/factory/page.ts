// The factory page: one package written to many ports at once, each port on its own row;
// in automatic mode every port that appears is written as soon as it is seen.
import { cancelBatch, errorText, flashBatch, listSerialPorts } from '../bridge';
import { portLabel, validPorts } from '../config/logic';
import { startFieldLayer } from '../field/layer';
import { factoryMarkup } from '../markup';
import { back, type Unmount } from '../navigation';
import type { PortEntry } from '../records';
import { requestPorts } from '../ports';
import { pageSubscriptions } from '../subscriptions';
import { BatchRows, appearedPorts, batchRequest, canFlash, factorySummary, readFactoryQuery, type Row } from './logic';

// Twice a second: quick enough that a plugged-in board starts at once, light on the port list.
export const POLL_MS = 500;

interface RowView {
  element: HTMLElement;
  label: HTMLElement;
  bar: HTMLElement;
  status: HTMLElement;
  result: HTMLElement;
}

function div(className: string): HTMLDivElement {
  const element = document.createElement('div');
  element.className = className;
  return element;
}

function emptyLine(text: string): HTMLElement {
  const line = div('empty');
  line.textContent = text;
  return line;
}

export function mountFactory(body: HTMLElement): Unmount {
  const params = readFactoryQuery(location.search);
  body.innerHTML = factoryMarkup;
  const container = body.querySelector<HTMLElement>('.factory-container')!;
  const portChecks = body.querySelector<HTMLElement>('#port-checks')!;
  const selectAll = body.querySelector<HTMLInputElement>('#select-all')!;
  const autoFlash = body.querySelector<HTMLInputElement>('#auto-flash')!;
  const startAll = body.querySelector<HTMLButtonElement>('#start-all')!;
  const stopAll = body.querySelector<HTMLButtonElement>('#stop-all')!;
  const retryFailed = body.querySelector<HTMLButtonElement>('#retry-failed')!;
  const rowsArea = body.querySelector<HTMLElement>('#batch-rows')!;
  // Taken from the first paint so that each empty state has one copy, in the markup.
  const noPortsText = portChecks.textContent ?? '';
  const noRowsText = rowsArea.textContent ?? '';
  body.querySelector<HTMLElement>('#summary')!.textContent = factorySummary(params);
  body.querySelector<HTMLButtonElement>('#back')!.addEventListener('click', back);

  let left = false;
  let ports: PortEntry[] = [];
  const checked = new Set<string>();
  const rows = new BatchRows();
  const views = new Map<string, RowView>();
  let runningBatches = 0;

  function listedChecked(): string[] {
    return ports.map((p) => p.port_name).filter((name) => checked.has(name));
  }

  function labelOf(port: string): string {
    const entry = ports.find((p) => p.port_name === port);
    return entry ? portLabel(entry) : port;
  }

  function drawButtons(): void {
    const ready = canFlash(params);
    const idle = runningBatches === 0;
    startAll.disabled = !ready || !idle || listedChecked().length === 0;
    stopAll.disabled = idle;
    retryFailed.disabled = !ready || !idle || rows.failedPorts().length === 0;
    autoFlash.disabled = !ready;
    selectAll.disabled = ports.length === 0;
    selectAll.checked = ports.length > 0 && listedChecked().length === ports.length;
  }

  function portBox(port: PortEntry): HTMLElement {
    const label = document.createElement('label');
    label.className = 'check port-check';
    label.title = portLabel(port);
    const box = document.createElement('input');
    box.type = 'checkbox';
    box.value = port.port_name;
    box.addEventListener('change', () => {
      if (box.checked) checked.add(port.port_name);
      else checked.delete(port.port_name);
      drawButtons();
    });
    const text = document.createElement('span');
    text.textContent = portLabel(port);
    label.append(box, text);
    return label;
  }

  // Automatic mode answers twice a second; the boxes are rebuilt only when the list
  // changed, so a box is never replaced under the pointer.
  let drawnPorts = '';
  function drawPorts(): void {
    // Ticks belong to listed ports only: a board that went away is not started by a tick
    // given before it left.
    for (const name of [...checked]) if (!ports.some((p) => p.port_name === name)) checked.delete(name);
    const shown = JSON.stringify(ports.map((p) => [p.port_name, portLabel(p)]));
    if (shown !== drawnPorts) {
      drawnPorts = shown;
      portChecks.replaceChildren(...(ports.length === 0 ? [emptyLine(noPortsText)] : ports.map(portBox)));
    }
    for (const box of portChecks.querySelectorAll<HTMLInputElement>('input')) box.checked = checked.has(box.value);
    drawButtons();
  }

  function viewOf(row: Row): RowView {
    let view = views.get(row.port);
    if (!view) {
      const element = div('batch-row');
      element.dataset.port = row.port;
      const label = div('row-label');
      const track = div('progress');
      const bar = div('bar');
      track.append(bar);
      const line = div('row-line');
      const status = div('status');
      const result = div('result');
      line.append(status, result);
      element.append(label, track, line);
      view = { element, label, bar, status, result };
      views.set(row.port, view);
    }
    return view;
  }

  function drawRow(row: Row): HTMLElement {
    const view = viewOf(row);
    view.label.textContent = labelOf(row.port);
    view.label.title = view.label.textContent;
    // Cleared first so that a width CSS rejects (a negative one) falls back to 0.
    view.bar.style.width = '';
    if (row.percentage !== null) view.bar.style.width = `${row.percentage}%`;
    view.status.textContent = row.message;
    view.result.hidden = row.result === null;
    view.result.textContent = row.result?.message ?? '';
    view.result.title = view.result.textContent;
    view.result.classList.toggle('ok', row.result?.success === true);
    view.result.classList.toggle('failed', row.result !== null && !row.result.success);
    return view.element;
  }

  // Rows only ever join at the end or all go at once, so moving nothing that is already
  // in place keeps the row area as it is (its scroll position included).
  function drawRows(): void {
    for (const [port, view] of views) {
      if (rows.get(port)) continue;
      view.element.remove();
      views.delete(port);
    }
    const all = rows.list();
    if (all.length === 0) {
      rowsArea.replaceChildren(emptyLine(noRowsText));
      return;
    }
    rowsArea.querySelector(':scope > .empty')?.remove();
    all.forEach((row, i) => {
      const element = drawRow(row);
      if (rowsArea.children[i] !== element) rowsArea.insertBefore(element, rowsArea.children[i] ?? null);
    });
  }

  // One event changes one row; a port seen for the first time changes the list.
  function drawChanged(port: string | null): void {
    if (port === null) return;
    if (views.has(port)) drawRow(rows.get(port)!);
    else drawRows();
    drawButtons();
  }

  function runBatch(batchPorts: string[], replace: boolean): void {
    if (batchPorts.length === 0 || !canFlash(params)) return;
    rows.start(batchPorts, replace);
    runningBatches += 1;
    drawRows();
    drawButtons();
    flashBatch(batchRequest(params, batchPorts))
      .then(
        (answer) => rows.answer(batchPorts, answer),
        (error) => rows.rejected(batchPorts, errorText(error)),
      )
      .finally(() => {
        if (left) return;
        runningBatches -= 1;
        drawRows();
        drawButtons();
      });
  }

  function loadPorts(): void {
    requestPorts((listed) => {
      if (left) return;
      ports = listed;
      drawPorts();
      drawRows();
    });
  }

  // Automatic mode. Each round asks for the ports once the previous answer is in, so a
  // slow answer never piles requests up. The first answer is only the starting point:
  // boards already plugged in when the mode is turned on are not written by it.
  let round = 0;
  let timer: ReturnType<typeof setTimeout> | undefined;
  let seen: string[] | null = null;

  function poll(): void {
    const mine = round;
    const next = () => {
      if (mine === round) timer = setTimeout(poll, POLL_MS);
    };
    listSerialPorts().then(
      (answer) => {
        if (mine !== round) return;
        ports = validPorts(answer);
        const names = ports.map((p) => p.port_name);
        const appeared = seen === null ? [] : appearedPorts(seen, names).filter((port) => !rows.get(port)?.running);
        seen = names;
        drawPorts();
        runBatch(appeared, false);
        drawRows();
        next();
      },
      (error) => {
        console.error(`list_serial_ports failed: ${errorText(error)}`);
        next();
      },
    );
  }

  function stopPolling(): void {
    round += 1;
    clearTimeout(timer);
    timer = undefined;
    seen = null;
  }

  autoFlash.addEventListener('change', () => {
    stopPolling();
    if (autoFlash.checked) poll();
  });
  selectAll.addEventListener('change', () => {
    for (const port of ports) {
      if (selectAll.checked) checked.add(port.port_name);
      else checked.delete(port.port_name);
    }
    drawPorts();
  });
  body.querySelector<HTMLButtonElement>('#refresh-ports')!.addEventListener('click', loadPorts);
  startAll.addEventListener('click', () => {
    if (!startAll.disabled) runBatch(listedChecked(), true);
  });
  retryFailed.addEventListener('click', () => {
    if (!retryFailed.disabled) runBatch(rows.failedPorts(), false);
  });
  stopAll.addEventListener('click', () => {
    cancelBatch().catch((error) => console.error(`cancel_batch failed: ${errorText(error)}`));
  });

  const subscriptions = pageSubscriptions();
  subscriptions.on('batch-progress', (payload) => drawChanged(rows.progress(payload)));
  subscriptions.on('batch-complete', (payload) => drawChanged(rows.complete(payload)));

  const stopField = startFieldLayer(container);
  loadPorts();
  drawButtons();

  return () => {
    left = true;
    stopPolling();
    stopField();
    subscriptions.end();
  };
}
