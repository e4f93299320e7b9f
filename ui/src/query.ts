// The address that hands a choice from the configuration page to the flash and factory pages,
// written and read in one place. The flasher comes last, after the parameters of old, and
// only when a page is given one does its request carry it.
import { isFlasher, type Flasher } from './flasher';

export interface PackageParams {
  env: string;
  version: string;
  firmwarePath: string;
  includeLittleFS: boolean;
  flasher: Flasher | null;
}

export interface SyncParams extends PackageParams {
  port: string;
}

// URLSearchParams writes application/x-www-form-urlencoded: only letters, digits and
// * - . _ stay as they are, a space becomes "+", so Windows paths survive the trip.
// Without a port (the factory page chooses its own) that parameter is left out.
export function writeQuery(params: PackageParams & { port?: string }): string {
  const entries: [string, string][] = [
    ['env', params.env],
    ['version', params.version],
    ...(params.port === undefined ? [] : [['port', params.port] as [string, string]]),
    ['firmwarePath', params.firmwarePath],
    ['includeLittleFS', params.includeLittleFS ? '1' : '0'],
  ];
  if (params.flasher !== null) entries.push(['flasher', params.flasher]);
  return new URLSearchParams(entries).toString();
}

// URLSearchParams.get returns the first occurrence, which is the one that counts.
export function readQuery(search: string): SyncParams {
  const query = new URLSearchParams(search);
  const text = (name: string) => query.get(name) ?? '';
  const flasher = query.get('flasher');
  return {
    env: text('env'),
    version: text('version'),
    port: text('port'),
    firmwarePath: text('firmwarePath'),
    includeLittleFS: query.get('includeLittleFS') === '1',
    flasher: isFlasher(flasher) ? flasher : null,
  };
}

export function shown(value: string): string {
  return value === '' ? '-' : value;
}

export function littleFsText(include: boolean): string {
  return include ? '是' : '否';
}

// The request's optional member: absent unless the address named a flasher.
export function flasherMember(params: PackageParams): { flasher?: Flasher } {
  return params.flasher === null ? {} : { flasher: params.flasher };
}
