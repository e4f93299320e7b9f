// Reading the flash page's address and the texts derived from it.
import { flasherMember, littleFsText, readQuery, shown, type SyncParams } from '../query';
import type { FlashRequest } from '../records';

export type { SyncParams };

export function readSyncQuery(search: string): SyncParams {
  return readQuery(search);
}

export function summaryText(params: SyncParams): string {
  return (
    `角色：${shown(params.env)}，版本：${shown(params.version)}，串口：${shown(params.port)}` +
    `，LittleFS：${littleFsText(params.includeLittleFS)}`
  );
}

export function flashRequest(params: SyncParams): FlashRequest {
  return {
    port: params.port,
    firmware_path: params.firmwarePath,
    include_littlefs: params.includeLittleFS,
    custom_baud: null,
    ...flasherMember(params),
  };
}

export function canStart(params: SyncParams, running: boolean): boolean {
  return !running && params.port !== '' && params.firmwarePath !== '';
}
