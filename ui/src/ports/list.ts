// Port entries as the pages show them: only usable entries, labelled like the configuration
// page's drop-down, USB ports (the boards) apart from the machine's own serial lines.
import type { PortEntry } from '../records';
import { naturalCompare } from '../text';

export function validPorts(ports: readonly PortEntry[]): PortEntry[] {
  return ports.filter((p) => typeof p?.port_name === 'string');
}

function nonEmpty(value: unknown): string {
  return typeof value === 'string' ? value : '';
}

export function portDetail(port: PortEntry): string {
  return [port.description, port.manufacturer, port.port_type].map(nonEmpty).find((v) => v !== '') ?? '';
}

export function portLabel(port: PortEntry): string {
  return `${port.port_name} - ${portDetail(port)}`;
}

export function isUsbPort(port: PortEntry): boolean {
  return port.port_type === 'USB';
}

export function sortedPorts(ports: readonly PortEntry[]): PortEntry[] {
  return [...ports].sort((a, b) => naturalCompare(a.port_name, b.port_name));
}
