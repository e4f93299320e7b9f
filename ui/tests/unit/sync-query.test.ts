import { describe, expect, it } from 'vitest';
import { syncQuery } from '../../src/config/logic';
import { canStart, flashRequest, readSyncQuery, summaryText } from '../../src/sync/query';

describe('readSyncQuery', () => {
  it('reads back what the configuration page writes', () => {
    const firmwarePath = 'C:\\Program Files\\固件\\v 1.0 & more=+%';
    for (const flasher of ['built-in', 'espflash', null] as const) {
      const params = { env: 'vesk', version: '1.0', port: 'COM3', firmwarePath, includeLittleFS: true, flasher };
      expect(readSyncQuery(`?${syncQuery(params)}`)).toEqual(params);
    }
  });

  it.each(['', 'flasher=', 'flasher=BUILT-IN', 'flasher=esptool'])('reads %j as no flasher', (extra) => {
    expect(readSyncQuery(`?port=COM3&${extra}`).flasher).toBeNull();
  });

  it('reads missing values as empty and the first of repeated ones', () => {
    expect(readSyncQuery('?port=COM3&port=COM4')).toEqual({
      env: '',
      version: '',
      port: 'COM3',
      firmwarePath: '',
      includeLittleFS: false,
      flasher: null,
    });
  });

  it.each([
    ['1', true],
    ['true', false],
    ['yes', false],
    ['0', false],
    ['', false],
    ['01', false],
  ])('includeLittleFS=%s reads as %s', (value, expected) => {
    expect(readSyncQuery(`?includeLittleFS=${value}`).includeLittleFS).toBe(expected);
  });
});

describe('summaryText', () => {
  it('shows values, "-" for empty ones and the LittleFS flag', () => {
    expect(summaryText(readSyncQuery('?env=vesk&version=1.0&port=COM3&includeLittleFS=1'))).toBe(
      '角色：vesk，版本：1.0，串口：COM3，LittleFS：是',
    );
    expect(summaryText(readSyncQuery(''))).toBe('角色：-，版本：-，串口：-，LittleFS：否');
  });
});

describe('flashRequest and canStart', () => {
  const params = readSyncQuery('?env=&version=&port=COM3&firmwarePath=fw%5Cv1&includeLittleFS=1');

  it('sends port, path and flag, with no baud of its own, and a flasher only when named', () => {
    const request = flashRequest(params);
    expect(request).toEqual({ port: 'COM3', firmware_path: 'fw\\v1', include_littlefs: true, custom_baud: null });
    expect(Object.keys(request)).toEqual(['port', 'firmware_path', 'include_littlefs', 'custom_baud']);
    expect(flashRequest({ ...params, flasher: 'espflash' })).toEqual({ ...request, flasher: 'espflash' });
  });

  it('needs port and path but not role or version, and not a running job', () => {
    expect(canStart(params, false)).toBe(true);
    expect(canStart(params, true)).toBe(false);
    expect(canStart({ ...params, port: '' }, false)).toBe(false);
    expect(canStart({ ...params, firmwarePath: '' }, false)).toBe(false);
  });
});
