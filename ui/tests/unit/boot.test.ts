import { describe, expect, it } from 'vitest';
import { readBoot } from '../../src/job/boot';

describe('the boot report of a job', () => {
  const lines = (n: number) => Array.from({ length: n }, (_, i) => `I (${i}) app: line`);
  it.each([
    ['no boot member: the console was not read', { message: '固件烧录成功' }, null],
    ['an outcome the core does not send', { boot: { outcome: 'maybe', detail: 'x', log: [] } }, null],
    ['a boot that is no object', { boot: 'booted' }, null],
    [
      'a log that is no list, a detail that is no text',
      { boot: { outcome: 'unknown', detail: 7, log: 'ets Jun  8 2016' } },
      { outcome: 'unknown', detail: '', log: [] },
    ],
    [
      'escape sequences and other controls taken out, lines of another type read as empty',
      { boot: { outcome: 'booted', detail: '已启动: vesk 1.0', log: ['\x1b[0;32mI (29) boot: ESP-IDF\x1b[0m', 'a\x07b\tc', 42] } },
      { outcome: 'booted', detail: '已启动: vesk 1.0', log: ['I (29) boot: ESP-IDF', 'ab\tc', ''] },
    ],
    [
      'no more lines than the core keeps',
      { boot: { outcome: 'failed', detail: '启动失败: abort()', log: lines(200) } },
      { outcome: 'failed', detail: '启动失败: abort()', log: lines(80) },
    ],
  ])('%s', (_, payload, expected) => {
    expect(readBoot(payload)).toEqual(expected);
  });
});
