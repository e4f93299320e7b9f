// Pure rules of the configuration page: derived versions, the matching package, what is
// still missing, and the addresses handed to the flash and factory pages.
import type { Flasher } from '../flasher';
import { writeQuery, type PackageParams, type SyncParams } from '../query';
import type { FirmwareInfo } from '../records';
import type { RoleKey } from '../roles';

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

export function syncQuery(choice: SyncParams): string {
  return writeQuery(choice);
}

// The flash page's query without its port, in the same order and encoding.
export function factoryQuery(choice: PackageParams): string {
  return writeQuery(choice);
}

export interface ConfigState {
  role: RoleKey | null;
  version: string;
  port: string;
  includeLittleFS: boolean;
  packages: readonly FirmwareInfo[];
  flasher?: Flasher;
}

// The package that "批量烧录" hands over, or null while it must stay disabled.
export function packageChoice(state: ConfigState): PackageParams | null {
  if (state.role === null || state.version === '') return null;
  const pkg = matchingPackage(state.role, state.version, state.packages);
  if (!pkg) return null;
  return {
    env: state.role,
    version: state.version,
    firmwarePath: pkg.path,
    includeLittleFS: state.includeLittleFS,
    flasher: state.flasher ?? null,
  };
}

// The choice that "确定" hands over, or null while it must stay disabled.
export function confirmedChoice(state: ConfigState): SyncParams | null {
  if (state.port === '') return null;
  const pkg = packageChoice(state);
  return pkg && { ...pkg, port: state.port };
}

// Said under the port list after an answer: how to get a port when none is listed, and
// which chosen port has gone (it is no longer the choice).
export function portNote(listed: number, gone: string): string {
  if (gone !== '') return `串口 ${gone} 已断开：重新连接后点击刷新，或选择其他串口`;
  return listed === 0 ? '未发现串口：连接设备后点击刷新' : '';
}

// What "确定" still waits for, said under it; empty once it is enabled.
export function confirmHint(state: ConfigState): string {
  if (confirmedChoice(state) !== null) return '';
  const missing: string[] = [];
  if (state.role === null) missing.push('角色');
  const noPackage = state.role !== null && packageChoice(state) === null;
  if (state.port === '') missing.push('串口');
  const parts = [];
  if (noPackage) parts.push('所选角色没有可用的固件版本');
  if (missing.length > 0) parts.push(`请选择${missing.join('和')}`);
  return parts.join('；');
}
