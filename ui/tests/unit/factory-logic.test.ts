import { describe, expect, it } from 'vitest';
import { factoryQuery } from '../../src/config/logic';
import {
  BatchRows,
  TALLY_SEPARATOR,
  appearedPorts,
  batchRequest,
  factorySummary,
  readFactoryQuery,
  tallyParts,
} from '../../src/factory/logic';

describe('the factory address', () => {
  it('reads back what the configuration page writes and builds the batch request from it', () => {
    const firmwarePath = 'C:\\Program Files\\固件\\v 1.0 & more=+%';
    const params = readFactoryQuery(`?${factoryQuery({ env: 'vesk', version: '1.0', firmwarePath, includeLittleFS: true, flasher: null })}`);
    expect(params).toEqual({ env: 'vesk', version: '1.0', firmwarePath, includeLittleFS: true, flasher: null });
    expect(batchRequest(params, ['COM3', '/dev/ttyUSB0'])).toEqual({
      ports: ['COM3', '/dev/ttyUSB0'],
      firmware_path: firmwarePath,
      include_littlefs: true,
      custom_baud: null,
    });
    expect(batchRequest({ ...params, flasher: 'built-in' }, ['COM3'])).toMatchObject({ ports: ['COM3'], flasher: 'built-in' });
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

const view = (rows: BatchRows) =>
    rows
      .list()
      .map(({ port, job }) => [port, job.percentage, job.message, job.result && `${job.result.success ? 'ok' : 'failed'}:${job.result.message}`, job.running]);

describe('BatchRows', () => {
  it('follows each port through its own events, its bar never moving back', () => {
    const rows = new BatchRows();
    rows.start(['A', 'B'], true);
    expect(rows.progress({ port: 'B', stage: 'flashing', percentage: 40, message: 'b 40' })).toBe('B');
    rows.progress({ port: 'A', percentage: 90, message: 'a 90' });
    rows.progress({ port: 'A', percentage: 12.5, message: 'a back' });
    expect(rows.complete({ port: 'A', success: true, message: '固件烧录成功' })).toBe('A');
    expect(view(rows)).toEqual([
      ['A', 90, 'a back', 'ok:固件烧录成功', false],
      ['B', 40, 'b 40', null, true],
    ]);
  });

  it('reads odd payloads as empty, keeps the bar where it was, and ignores events that name no port', () => {
    const rows = new BatchRows();
    rows.start(['A'], true);
    rows.progress({ port: 'A', percentage: 50, message: 'half' });
    for (const payload of [{ port: 'A' }, { port: 'A', percentage: '50', message: 7 }, { port: 'A', percentage: Number.NaN }]) {
      rows.progress(payload);
      expect(view(rows)).toEqual([['A', 50, '', null, true]]);
    }
    for (const payload of [null, 'A', { percentage: 10 }, { port: 3, success: true }]) {
      expect(rows.progress(payload)).toBeNull();
      expect(rows.complete(payload)).toBeNull();
    }
    rows.complete({ port: 'A', success: 'yes' });
    expect(view(rows)).toEqual([['A', 50, '', 'failed:', false]]);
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

describe('a batch at a glance', () => {
  const ended = (rows: BatchRows, port: string, message: string, success = false) =>
    rows.complete({ port, success, message, ...(success ? { chip: 'ESP32', mac: '24:0a:c4:00:00:01' } : {}) });

  it('tallies and orders a 32-port batch: failed first once all have ended, cancelled next', () => {
    const rows = new BatchRows();
    const ports = Array.from({ length: 32 }, (_, i) => `/dev/ttyUSB${i}`);
    rows.start(ports, true);
    ports.slice(0, 29).forEach((port) => ended(rows, port, '固件烧录成功', true));
    ended(rows, '/dev/ttyUSB30', '烧录失败: 设备没有应答');
    expect(rows.tally()).toEqual({ succeeded: 29, failed: 1, cancelled: 0, running: 2 });
    // While anything runs the rows stay where they are.
    expect(rows.shown().map((row) => row.port)).toEqual(ports);

    ended(rows, '/dev/ttyUSB29', '烧录失败: 已取消');
    rows.answer(['/dev/ttyUSB31'], { succeeded: [], failed: [{ port: '/dev/ttyUSB31', error: '已取消' }] });
    expect(rows.tally()).toEqual({ succeeded: 29, failed: 1, cancelled: 2, running: 0 });
    expect(rows.shown().map((row) => [row.port, row.job.outcome()]).slice(0, 4)).toEqual([
      ['/dev/ttyUSB30', 'failed'],
      ['/dev/ttyUSB29', 'cancelled'],
      ['/dev/ttyUSB31', 'cancelled'],
      ['/dev/ttyUSB0', 'succeeded'],
    ]);
    // The new order stays: a retry of the failed rows leaves them on top.
    expect(rows.failedPorts()).toEqual(['/dev/ttyUSB30', '/dev/ttyUSB29', '/dev/ttyUSB31']);
    rows.start(rows.failedPorts(), false);
    expect(rows.shown().map((row) => row.port).slice(0, 4)).toEqual(['/dev/ttyUSB30', '/dev/ttyUSB29', '/dev/ttyUSB31', '/dev/ttyUSB0']);
  });

  it.each([
    [{ succeeded: 0, failed: 0, cancelled: 0, running: 0 }, null, '成功 0 · 失败 0 · 已取消 0 · 进行中 0'],
    [{ succeeded: 29, failed: 1, cancelled: 1, running: 2 }, null, '成功 29 · 失败 1 · 已取消 1 · 进行中 2'],
    [{ succeeded: 3, failed: 0, cancelled: 0, running: 1 }, 2, '成功 3 · 失败 0 · 已取消 0 · 进行中 1 · 自动模式已完成 2'],
  ])('tally text of %j in automatic mode %s', (tally, done, expected) => {
    expect(tallyParts(tally, done).join(TALLY_SEPARATOR)).toBe(expected);
  });

  it('takes up the batch jobs the core still runs, not its single jobs, and not a row already running', () => {
    const rows = new BatchRows();
    rows.start(['A'], true);
    const resumed = rows.resume([
      { port: 'A', firmware_path: 'fw', flasher: 'espflash', kind: 'batch', progress: { percentage: 5 } },
      { port: 'B', firmware_path: 'fw', flasher: 'built-in', kind: 'batch', progress: { stage: 'flashing', percentage: 42.5, message: 'b' } },
      { port: 'C', firmware_path: 'fw', flasher: 'built-in', kind: 'batch', progress: null },
      { port: 'D', firmware_path: 'fw', flasher: 'espflash', kind: 'single', progress: { percentage: 70 } },
    ]);
    expect(resumed).toEqual(['B', 'C']);
    expect(view(rows)).toEqual([
      ['A', null, '', null, true],
      ['B', 42.5, 'b', null, true],
      ['C', null, '', null, true],
    ]);
    expect(rows.anyRunning()).toBe(true);
  });

  it('ends a row the core no longer lists, but not one started or ended after the listing was asked for', () => {
    const rows = new BatchRows();
    rows.start(['A', 'B', 'C'], true);
    rows.progress({ port: 'A', percentage: 40, message: 'a 40' });
    const asked = rows.clock();
    // After the listing was asked for: C ends, D starts; the listing knows neither.
    rows.complete({ port: 'C', success: true, message: '固件烧录成功' });
    rows.start(['D'], false);
    const listing = [{ port: 'C', firmware_path: 'fw', flasher: 'built-in', kind: 'batch' as const, progress: null }, { port: 'B', firmware_path: 'fw', flasher: 'built-in', kind: 'batch' as const, progress: null }];
    expect(rows.resume(listing, asked)).toEqual([]);
    expect(view(rows)).toEqual([
      ['A', 40, 'a 40', null, false],
      ['B', null, '', null, true],
      ['C', null, '', 'ok:固件烧录成功', false],
      ['D', null, '', null, true],
    ]);
    expect(rows.tally()).toEqual({ succeeded: 1, failed: 0, cancelled: 0, running: 2 });
  });

  it('leaves a port that a later batch started to that batch when the earlier answer comes', () => {
    const rows = new BatchRows();
    const first = rows.start(['A'], true);
    rows.complete({ port: 'A', success: true, message: '固件烧录成功' });
    const second = rows.start(['A'], false);
    rows.answer(['A'], { succeeded: ['A'], failed: [] }, first);
    rows.rejected(['A'], 'late', first);
    expect(view(rows)).toEqual([['A', null, '', null, true]]);
    rows.answer(['A'], { succeeded: [], failed: [{ port: 'A', error: 'x' }] }, second);
    expect(view(rows)).toEqual([['A', null, '', 'failed:x', false]]);
  });

  it('marks a board unplugged only after its job, and unmarks it when it is back', () => {
    const rows = new BatchRows();
    rows.start(['A', 'B'], true);
    ended(rows, 'A', '固件烧录成功', true);
    expect(rows.markListed([])).toBe(true);
    expect(rows.list().map((row) => [row.port, row.unplugged])).toEqual([
      ['A', true],
      ['B', false],
    ]);
    expect(rows.markListed([])).toBe(false);
    rows.markListed(['A']);
    expect(rows.get('A')!.unplugged).toBe(false);
    rows.markListed([]);
    rows.start(['A'], false);
    expect(rows.get('A')!.unplugged).toBe(false);
  });
});
