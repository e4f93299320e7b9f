import { describe, expect, it } from 'vitest';
import { JobState } from '../../src/job/state';
import { boardValuesText, perBoardParts, readBoardValues, readPerBoardStatus } from '../../src/per-board';

describe('per-board values', () => {
  it('reads a board’s values in their order, leaving out what is not text', () => {
    const cases: [unknown, [string, string][]][] = [
      [{ per_board: { serial: 'SN-0042', batch: '7' } }, [['serial', 'SN-0042'], ['batch', '7']]],
      [{ per_board: { serial: 42, hw: 'B', mac: null } }, [['hw', 'B']]],
      [{ per_board: 'SN-0042' }, []],
      [{}, []],
      [null, []],
    ];
    for (const [payload, values] of cases) expect(readBoardValues(payload)).toEqual(values);
    expect(boardValuesText([['serial', 'SN-0042'], ['batch', '7']])).toBe('serial SN-0042 · batch 7');
  });

  it('reads the status of the values to come, and nothing for a package without them', () => {
    const full = {
      next: { serial: 'SN-0043' },
      range: [1, 5000],
      station: 'A2',
      csv_rows_left: 12,
      exhausted: null,
    };
    const cases: [unknown, ReturnType<typeof readPerBoardStatus>, string[]][] = [
      [full, { next: [['serial', 'SN-0043']], range: [1, 5000], station: 'A2', csvRowsLeft: 12, exhausted: null }, ['下一个: serial SN-0043', '范围 1–5000', '工位 A2', 'CSV 剩余 12 行']],
      // Used up: nothing is next, a CSV without rows left says 0.
      [
        { next: {}, range: [1, 3], station: null, csv_rows_left: 0, exhausted: 'CSV 中没有未使用的行' },
        { next: [], range: [1, 3], station: null, csvRowsLeft: 0, exhausted: 'CSV 中没有未使用的行' },
        ['范围 1–3', 'CSV 剩余 0 行'],
      ],
      // Members of the wrong shape read as absent.
      [
        { next: null, range: [1], station: 5, csv_rows_left: -1, exhausted: 7 },
        { next: [], range: null, station: null, csvRowsLeft: null, exhausted: null },
        [],
      ],
    ];
    for (const [answer, status, parts] of cases) {
      expect(readPerBoardStatus(answer)).toEqual(status);
      expect(perBoardParts(status!)).toEqual(parts);
    }
    for (const none of [null, undefined, [], 'x']) expect(readPerBoardStatus(none)).toBeNull();
  });

  it('a job keeps its board’s values from its end or the core’s listing until the next start', () => {
    const job = new JobState();
    job.start();
    job.complete({ success: true, message: '固件烧录成功', per_board: { serial: 'SN-0042' } });
    expect(job.values).toEqual([['serial', 'SN-0042']]);
    job.start();
    expect(job.values).toEqual([]);
    job.resume({ stage: 'flashing', percentage: 40 }, [['serial', 'SN-0043']]);
    expect(job.values).toEqual([['serial', 'SN-0043']]);
    // A job that failed before its values were taken has none.
    job.complete({ success: false, message: '烧录失败: x' });
    expect(job.values).toEqual([]);
  });
});
