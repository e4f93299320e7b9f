// The factory page's port boxes: USB ports (the boards) in natural order, the machine's
// other serial lines apart and never ticked by "全选". Ticks belong to listed ports only.
import { isUsbPort, portDetail, portLabel, sortedPorts } from '../ports/list';
import type { PortEntry } from '../records';
import { shortenMiddle } from '../text';

// How many characters of a port's name a box shows; the rest of the label is cut by the sheet.
const BOX_NAME_CHARS = 24;

export function shownLabel(port: PortEntry, nameChars: number): string {
  return `${shortenMiddle(port.port_name, nameChars)} - ${portDetail(port)}`;
}

export class PortGrid {
  ports: PortEntry[] = [];
  readonly checked = new Set<string>();
  #usbArea: HTMLElement;
  #otherArea: HTMLElement;
  #otherGroup: HTMLElement;
  #selectAll: HTMLInputElement;
  #noPortsText: string;
  #drawn = '';
  #onChange: () => void;

  constructor(body: HTMLElement, onChange: () => void) {
    this.#usbArea = body.querySelector<HTMLElement>('#port-checks')!;
    this.#otherArea = body.querySelector<HTMLElement>('#other-checks')!;
    this.#otherGroup = body.querySelector<HTMLElement>('#other-ports')!;
    this.#selectAll = body.querySelector<HTMLInputElement>('#select-all')!;
    this.#noPortsText = this.#usbArea.textContent ?? '';
    this.#onChange = onChange;
    this.#selectAll.addEventListener('change', () => {
      for (const port of this.usbPorts()) {
        if (this.#selectAll.checked) this.checked.add(port.port_name);
        else this.checked.delete(port.port_name);
      }
      this.draw();
      this.#onChange();
    });
  }

  usbPorts(): PortEntry[] {
    return this.ports.filter(isUsbPort);
  }

  otherPorts(): PortEntry[] {
    return this.ports.filter((p) => !isUsbPort(p));
  }

  // Ticked ports in the order shown: USB ports, then the others.
  tickedPorts(): string[] {
    return [...this.usbPorts(), ...this.otherPorts()].map((p) => p.port_name).filter((name) => this.checked.has(name));
  }

  find(name: string): PortEntry | undefined {
    return this.ports.find((p) => p.port_name === name);
  }

  setPorts(listed: readonly PortEntry[]): void {
    this.ports = sortedPorts(listed);
    // A board that went away is not started by a tick given before it left.
    for (const name of [...this.checked]) if (!this.find(name)) this.checked.delete(name);
    this.draw();
  }

  #box(port: PortEntry): HTMLElement {
    const label = document.createElement('label');
    label.className = 'check port-check';
    label.title = portLabel(port);
    const box = document.createElement('input');
    box.type = 'checkbox';
    box.value = port.port_name;
    box.addEventListener('change', () => {
      if (box.checked) this.checked.add(port.port_name);
      else this.checked.delete(port.port_name);
      this.draw();
      this.#onChange();
    });
    const text = document.createElement('span');
    text.textContent = shownLabel(port, BOX_NAME_CHARS);
    label.append(box, text);
    return label;
  }

  // Automatic mode answers twice a second; the boxes are rebuilt only when the list
  // changed, so a box is never replaced under the pointer.
  draw(): void {
    const usb = this.usbPorts();
    const other = this.otherPorts();
    const shown = JSON.stringify(this.ports.map((p) => [p.port_name, portLabel(p), isUsbPort(p)]));
    if (shown !== this.#drawn) {
      this.#drawn = shown;
      const empty = document.createElement('div');
      empty.className = 'empty';
      empty.textContent = this.#noPortsText;
      this.#usbArea.replaceChildren(...(usb.length === 0 ? [empty] : usb.map((p) => this.#box(p))));
      this.#otherArea.replaceChildren(...other.map((p) => this.#box(p)));
      this.#otherGroup.hidden = other.length === 0;
    }
    for (const box of [...this.#usbArea.querySelectorAll('input'), ...this.#otherArea.querySelectorAll('input')]) {
      box.checked = this.checked.has(box.value);
    }
    this.#selectAll.disabled = usb.length === 0;
    this.#selectAll.checked = usb.length > 0 && usb.every((p) => this.checked.has(p.port_name));
  }
}
