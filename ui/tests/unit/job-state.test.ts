import { describe, expect, it } from 'vitest';
import { JobState } from '../../src/job/state';
import { failure, tookText } from '../../src/result';

const seen = (job: JobState) => [job.percentage, job.message, job.warning, job.outcome()];

describe('JobState', () => {
  it('keeps the highest level of a job, the warning on its own line, until a new job', () => {
    const job = new JobState();
    job.start();
    const steps: [unknown, unknown[]][] = [
      [{ stage: 'connecting', percentage: 10, message: '连接到 COM3 (460800)' }, [10, '连接到 COM3 (460800)', '', 'running']],
      [{ stage: 'warning', percentage: 0, message: '⚠️ 警告: 路径' }, [10, '连接到 COM3 (460800)', '⚠️ 警告: 路径', 'running']],
      // An image's first event names the level it ends at: the bar begins the image where it
      // stands and the tool's percentages move it; the next image begins where this one ends.
      [{ stage: 'flashing', current: 1, total: 2, percentage: 50, message: '烧录 a.bin (1/2)' }, [10, '烧录 a.bin (1/2)', '⚠️ 警告: 路径', 'running']],
      [{ stage: 'flashing', current: 1, total: 2, percentage: 14, message: 'a.bin: 10%' }, [14, 'a.bin: 10%', '⚠️ 警告: 路径', 'running']],
      [{ stage: 'flashing', current: 1, total: 2, percentage: 12, message: 'a.bin: 5%' }, [14, 'a.bin: 5%', '⚠️ 警告: 路径', 'running']],
      [{ stage: 'flashing', current: 2, total: 2, percentage: 90, message: '烧录 b.bin (2/2)' }, [50, '烧录 b.bin (2/2)', '⚠️ 警告: 路径', 'running']],
      [{ stage: 'flashing', current: 2, total: 2, percentage: 61.5, message: 'b.bin: 29%' }, [61.5, 'b.bin: 29%', '⚠️ 警告: 路径', 'running']],
      [{ stage: 'flashing', message: 'no level' }, [61.5, 'no level', '⚠️ 警告: 路径', 'running']],
      [{ stage: 'flashing', percentage: -5, message: 'below zero' }, [61.5, 'below zero', '⚠️ 警告: 路径', 'running']],
    ];
    for (const [payload, expected] of steps) {
      job.progress(payload);
      expect(seen(job)).toEqual(expected);
    }
    // The last step is not what failed: its line goes, the failure says what happened.
    job.complete({ success: false, message: '烧录失败: x', chip: 'ESP32', mac: '24:0a:c4:12:34:56' });
    expect(seen(job)).toEqual([61.5, '', '⚠️ 警告: 路径', 'failed']);
    expect(job.result).toEqual({ success: false, message: '烧录失败: x', chip: 'ESP32', mac: '24:0a:c4:12:34:56', boot: null });

    // The next job's events start from nothing; the last result stays until a start.
    job.progress({ stage: 'verifying', percentage: 5, message: '验证文件完整性...' });
    expect(seen(job)).toEqual([5, '验证文件完整性...', '', 'failed']);
    job.start();
    expect(seen(job)).toEqual([null, '', '', 'running']);
    expect(job.result).toBeNull();
  });

  it('times a board from its start to its result, once, and not a job it did not see start', () => {
    let now = 1000;
    const job = new JobState(() => now);
    job.start();
    now = 13_460;
    job.complete({ success: true, message: '固件烧录成功' });
    now = 20_000;
    // The batch's answer after the event leaves the time as it was.
    job.end(failure('late'), true);
    expect([job.took, tookText(job.took)]).toEqual([12_460, '用时 12.5 秒']);
    job.start();
    expect(job.took).toBeNull();
    job.resume({ percentage: 30 });
    now = 40_000;
    job.complete({ success: true, message: '固件烧录成功' });
    expect(job.took).toBeNull();
  });

  it.each([
    [null, ''],
    [0, '用时 0.0 秒'],
    [59_940, '用时 59.9 秒'],
    [-1, ''],
    [Number.NaN, ''],
  ])('time text of %s ms', (ms, text) => {
    expect(tookText(ms)).toBe(text);
  });

  it('a job found running keeps the level of the last event it sent, whatever event that was', () => {
    const job = new JobState();
    job.resume({ stage: 'flashing', current: 2, total: 2, percentage: 70, message: 'b.bin: 50%' });
    expect(job.percentage).toBe(70);
    job.progress({ stage: 'flashing', current: 2, total: 2, percentage: 90, message: 'b.bin: 100%' });
    expect(job.percentage).toBe(90);
  });

  it('a "preparing" event begins a new job even while one is known to run', () => {
    const job = new JobState();
    job.resume({ stage: 'flashing', percentage: 80, message: 'old' });
    job.progress({ stage: 'preparing', percentage: 0, message: '准备烧录...' });
    expect(seen(job)).toEqual([0, '准备烧录...', '', 'running']);
  });

  it.each([
    [{ success: true, message: '固件烧录成功' }, 'succeeded'],
    [{ success: false, message: '烧录失败: 已取消' }, 'cancelled'],
    [{ success: false, message: '已取消' }, 'cancelled'],
    [{ success: false, message: '烧录失败: 已取消\n该板未写完' }, 'cancelled'],
    [{ success: false, message: '烧录失败: 设备没有应答\n已取消' }, 'failed'],
    [{ success: false, message: '烧录失败: 用户已取消操作' }, 'failed'],
    [{ success: 'true', message: '固件烧录成功' }, 'failed'],
    [null, 'failed'],
  ])('%j ends %s', (payload, outcome) => {
    const job = new JobState();
    job.start();
    job.complete(payload);
    expect(job.outcome()).toBe(outcome);
  });

  it('a filled-in result keeps the one an event brought; a plain end replaces it', () => {
    const job = new JobState();
    job.start();
    job.complete({ success: false, message: '烧录失败: espflash exited with code 1' });
    job.end({ success: false, message: 'espflash exited with code 1', chip: '', mac: '', boot: null }, true);
    expect(job.result?.message).toBe('烧录失败: espflash exited with code 1');
    job.end({ success: false, message: 'port busy', chip: '', mac: '', boot: null });
    expect(job.result?.message).toBe('port busy');
  });
});
