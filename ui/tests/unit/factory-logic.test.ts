import { describe, expect, it } from 'vitest';
import { factoryQuery } from '../../src/config/logic';
import { BatchRows, appearedPorts, batchRequest, factorySummary, readFactoryQuery } from '../../src/factory/logic';

describe('the factory address', () => {
  it('reads back what the configuration page writes and builds the batch request from it', () => {
    const firmwarePath = 'C:\\Program Files\\固件\\v 1.0 & more=+%';
    const params = readFactoryQuery(`?${factoryQuery({ env: 'vesk', version: '1.0', firmwarePath, includeLittleFS: true })}`);
    expect(params).toEqual({ env: 'vesk', version: '1.0', firmwarePath, includeLittleFS: true });
    expect(batchRequest(params, ['COM3', '/dev/ttyUSB0'])).toEqual({
      ports: ['COM3', '/dev/ttyUSB0'],
      firmware_path: firmwarePath,
      include_littlefs: true,
      custom_baud: null,
    });
  });

  it.each([
    ['?env=vesk&version=1.0&includeLittleFS=1', '角色：vesk，版本：1.0，LittleFS：是'],
    ['?includeLittleFS=true', '角色：-，版本：-，LittleFS：否'],
    ['', '角色：-，版本：-，LittleFS：否'],
  ])('summary of %j', (search, expected) => {
    expect(factorySummary(readFactoryQuery(search))).toBe(expected);
  });
});

describe('appearedPorts', () => {
  it.each([
    ['nothing new', ['A', 'B'], ['B', 'A'], []],
    ['new ones in the order listed now', ['A'], ['C', 'A', 'B'], ['C', 'B']],
    ['one that left and came back counts again', ['A'], ['B'], ['B']],
    ['from nothing', [], ['A'], ['A']],
  ])('%s', (_, before, now, expected) => {
    expect(appearedPorts(before, now)).toEqual(expected);
  });
});

describe('BatchRows', () => {
  const view = (rows: BatchRows) =>
    rows.list().map((r) => [r.port, r.percentage, r.message, r.result && `${r.result.success ? 'ok' : 'failed'}:${r.result.message}`, r.running]);

  it('follows each port through its own events, in arrival order', () => {
    const rows = new BatchRows();
    rows.start(['A', 'B'], true);
    expect(rows.progress({ port: 'B', stage: 'flashing', percentage: 40, message: 'b 40' })).toBe('B');
    rows.progress({ port: 'A', percentage: 90, message: 'a 90' });
    rows.progress({ port: 'A', percentage: 12.5, message: 'a back' });
    expect(rows.complete({ port: 'A', success: true, message: '固件烧录成功' })).toBe('A');
    expect(view(rows)).toEqual([
      ['A', 12.5, 'a back', 'ok:固件烧录成功', false],
      ['B', 40, 'b 40', null, true],
    ]);
  });

  it('reads odd payloads as empty and ignores events that name no port', () => {
    const rows = new BatchRows();
    rows.start(['A'], true);
    rows.progress({ port: 'A', percentage: 50, message: 'half' });
    for (const payload of [{ port: 'A' }, { port: 'A', percentage: '50', message: 7 }, { port: 'A', percentage: Number.NaN }]) {
      rows.progress(payload);
      expect(view(rows)).toEqual([['A', null, '', null, true]]);
    }
    for (const payload of [null, 'A', { percentage: 10 }, { port: 3, success: true }]) {
      expect(rows.progress(payload)).toBeNull();
      expect(rows.complete(payload)).toBeNull();
    }
    rows.complete({ port: 'A', success: 'yes' });
    expect(view(rows)).toEqual([['A', null, '', 'failed:', false]]);
  });

  it('gives a port seen only through events a row of its own', () => {
    const rows = new BatchRows();
    rows.progress({ port: 'X', percentage: 30, message: 'from an earlier visit' });
    expect(view(rows)).toEqual([['X', 30, 'from an earlier visit', null, false]]);
  });

  it('keeps the job texts and fills in from the answer only what no event brought', () => {
    const rows = new BatchRows();
    rows.start(['A', 'B', 'C', 'D'], true);
    rows.complete({ port: 'A', success: false, message: '烧录失败: espflash exited with code 1' });
    rows.complete({ port: 'B', success: true, message: '固件烧录成功' });
    rows.answer(['A', 'B', 'C', 'D'], {
      succeeded: ['B', 'D'],
      failed: [
        { port: 'A', error: 'espflash exited with code 1' },
        { port: 'C', error: '串口 C 正在烧录中' },
      ],
    });
    expect(view(rows)).toEqual([
      ['A', null, '', 'failed:烧录失败: espflash exited with code 1', false],
      ['B', null, '', 'ok:固件烧录成功', false],
      ['C', null, '', 'failed:串口 C 正在烧录中', false],
      ['D', null, '', 'ok:固件烧录成功', false],
    ]);
    expect(rows.failedPorts()).toEqual(['A', 'C']);
  });

  it('fails the waiting ports of a rejected call with its error', () => {
    const rows = new BatchRows();
    rows.start(['A', 'B'], true);
    rows.complete({ port: 'A', success: true, message: '固件烧录成功' });
    rows.rejected(['A', 'B'], 'native bridge unavailable');
    expect(view(rows)).toEqual([
      ['A', null, '', 'ok:固件烧录成功', false],
      ['B', null, '', 'failed:native bridge unavailable', false],
    ]);
  });

  it('restarts only the retried rows, and a new full start replaces them all', () => {
    const rows = new BatchRows();
    rows.start(['A', 'B', 'C'], true);
    rows.progress({ port: 'A', percentage: 60, message: 'a' });
    rows.complete({ port: 'A', success: false, message: 'failed A' });
    rows.complete({ port: 'B', success: true, message: 'ok B' });
    rows.complete({ port: 'C', success: false, message: 'failed C' });

    rows.start(rows.failedPorts(), false);
    expect(view(rows)).toEqual([
      ['A', null, '', null, true],
      ['B', null, '', 'ok:ok B', false],
      ['C', null, '', null, true],
    ]);
    expect(rows.failedPorts()).toEqual([]);

    rows.start(['D'], true);
    expect(view(rows)).toEqual([['D', null, '', null, true]]);
  });
});
