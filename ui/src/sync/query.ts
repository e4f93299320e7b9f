// Reading the flash page's address and the texts derived from it.
import type { FlashRequest } from '../records';

export interface SyncParams {
  env: string;
  version: string;
  port: string;
  firmwarePath: string;
  includeLittleFS: boolean;
}

// URLSearchParams.get returns the first occurrence, which is the one that counts.
export function readSyncQuery(search: string): SyncParams {
  const query = new URLSearchParams(search);
  const text = (name: string) => query.get(name) ?? '';
  return {
    env: text('env'),
    version: text('version'),
    port: text('port'),
    firmwarePath: text('firmwarePath'),
    includeLittleFS: query.get('includeLittleFS') === '1',
  };
}

export function summaryText(params: SyncParams): string {
  const shown = (value: string) => (value === '' ? '-' : value);
  return (
    `角色：${shown(params.env)}，版本：${shown(params.version)}，串口：${shown(params.port)}` +
    `，LittleFS：${params.includeLittleFS ? '是' : '否'}`
  );
}

export function flashRequest(params: SyncParams): FlashRequest {
  return {
    port: params.port,
    firmware_path: params.firmwarePath,
    include_littlefs: params.includeLittleFS,
    custom_baud: null,
  };
}

export function canStart(params: SyncParams, running: boolean): boolean {
  return !running && params.port !== '' && params.firmwarePath !== '';
}
