// The port list both pages ask for: only usable entries reach them; a failed
// request is logged and leaves the page's list as it was.
import { errorText, listSerialPorts } from './bridge';
import { validPorts } from './config/logic';
import type { PortEntry } from './records';

export function requestPorts(onPorts: (ports: PortEntry[]) => void): void {
  listSerialPorts().then(
    (answer) => onPorts(validPorts(answer)),
    (error) => console.error(`list_serial_ports failed: ${errorText(error)}`),
  );
}
