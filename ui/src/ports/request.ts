// The port list as pages ask for it: only usable entries reach them; a failed request is
// logged and leaves the page's list as it was.
import { errorText, listSerialPorts } from '../bridge';
import type { PortEntry } from '../records';
import { validPorts } from './list';

export function requestPorts(onPorts: (ports: PortEntry[]) => void, onFailure: () => void = () => {}): void {
  listSerialPorts().then(
    (answer) => onPorts(validPorts(answer)),
    (error) => {
      console.error(`list_serial_ports failed: ${errorText(error)}`);
      onFailure();
    },
  );
}
