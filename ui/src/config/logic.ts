// Pure rules of the configuration page: derived versions, the matching package,
// port labels and the query handed to the flash page.
import type { FirmwareInfo, PortEntry } from '../records';

export const ROLES = [
  { key: 'vesk', label: 'Vesk' },
  { key: 'corvenna', label: 'Corvenna' },
  { key: 'lumbrick', label: 'Lumbrick' },
] as const;

export type RoleKey = (typeof ROLES)[number]['key'];

export function isRoleKey(value: string): value is RoleKey {
  return ROLES.some((role) => role.key === value);
}

// Lists come from the native side; entries with the wrong shape are skipped, not trusted.
function ofRole(packages: readonly FirmwareInfo[], role: RoleKey): FirmwareInfo[] {
  return packages.filter(
    (p) => typeof p?.env === 'string' && typeof p.version === 'string' && p.env.toLowerCase() === role,
  );
}

// Plain code-unit order on purpose: 1.10.0 sorts before 1.9.0.
function byCodeUnits(a: string, b: string): number {
  return a < b ? -1 : a > b ? 1 : 0;
}

export function versionsFor(role: RoleKey | null, packages: readonly FirmwareInfo[]): string[] {
  if (role === null) return [];
  const unique = new Set(ofRole(packages, role).map((p) => p.version));
  return [...unique].sort(byCodeUnits);
}

export function defaultVersion(current: string, versions: readonly string[]): string {
  if (versions.length === 0) return '';
  return current !== '' && versions.includes(current) ? current : versions[0];
}

export function matchingPackage(
  role: RoleKey | null,
  version: string,
  packages: readonly FirmwareInfo[],
): FirmwareInfo | undefined {
  if (role === null || version === '') return undefined;
  return ofRole(packages, role).find((p) => p.version === version && typeof p.path === 'string');
}

function nonEmpty(value: unknown): string {
  return typeof value === 'string' ? value : '';
}

export function portLabel(port: PortEntry): string {
  const detail = [port.description, port.manufacturer, port.port_type].map(nonEmpty).find((v) => v !== '') ?? '';
  return `${port.port_name} - ${detail}`;
}

export function validPorts(ports: readonly PortEntry[]): PortEntry[] {
  return ports.filter((p) => typeof p?.port_name === 'string');
}

// What the factory page needs: the package, but no port (it chooses its own ports).
export interface PackageChoice {
  env: RoleKey;
  version: string;
  firmwarePath: string;
  includeLittleFS: boolean;
}

export interface SyncChoice extends PackageChoice {
  port: string;
}

// URLSearchParams writes application/x-www-form-urlencoded: only letters, digits and
// * - . _ stay as they are, a space becomes "+", so Windows paths survive the trip.
export function syncQuery(choice: SyncChoice): string {
  return new URLSearchParams([
    ['env', choice.env],
    ['version', choice.version],
    ['port', choice.port],
    ['firmwarePath', choice.firmwarePath],
    ['includeLittleFS', choice.includeLittleFS ? '1' : '0'],
  ]).toString();
}

// The flash page's query without its port, in the same order and encoding.
export function factoryQuery(choice: PackageChoice): string {
  const query = new URLSearchParams(syncQuery({ ...choice, port: '' }));
  query.delete('port');
  return query.toString();
}

export interface ConfigState {
  role: RoleKey | null;
  version: string;
  port: string;
  includeLittleFS: boolean;
  packages: readonly FirmwareInfo[];
}

// The package that "批量烧录" hands over, or null while it must stay disabled.
export function packageChoice(state: ConfigState): PackageChoice | null {
  if (state.role === null || state.version === '') return null;
  const pkg = matchingPackage(state.role, state.version, state.packages);
  if (!pkg) return null;
  return { env: state.role, version: state.version, firmwarePath: pkg.path, includeLittleFS: state.includeLittleFS };
}

// The choice that "确定" hands over, or null while it must stay disabled.
export function confirmedChoice(state: ConfigState): SyncChoice | null {
  if (state.port === '') return null;
  const pkg = packageChoice(state);
  return pkg && { ...pkg, port: state.port };
}
