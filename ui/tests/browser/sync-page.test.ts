import { describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import { syncQuery } from '../../src/config/logic';
import { useBrowser } from '../support/harness';
import { calls, emit, pending, settle } from '../support/mock-calls';

const open = useBrowser();

const firmwarePath = 'C:\\Program Files\\固件\\vesk 1.0';
const choice = { env: 'vesk', version: '1.0', port: 'COM3', firmwarePath, includeLittleFS: true };
// The address of old, without a flasher: the request must be the one of old too.
const query = syncQuery({ ...choice, flasher: null });
const plainRequest = { port: 'COM3', firmware_path: firmwarePath, include_littlefs: true, custom_baud: null };

const barWidth = (page: Page) => page.locator('#bar').evaluate((bar) => bar.getBoundingClientRect().width);
const trackWidth = (page: Page) => page.locator('.progress').evaluate((track) => track.clientWidth);
const startDisabled = (page: Page) => page.locator('#start').isDisabled();
const resultLine = (page: Page) =>
  page.locator('#result').evaluate((el) => ({
    shown: !(el.closest('.result-box') as HTMLElement).hidden,
    text: el.textContent,
    colour: getComputedStyle(el).color,
  }));
const GREEN = 'rgb(34, 197, 94)';
const RED = 'rgb(248, 113, 113)';

// The width the page set; empty means the sheet's width 0 applies.
const setWidth = (page: Page) => page.locator('#bar').evaluate((bar) => (bar as HTMLElement).style.width);
// What a person sees besides the bar: message, warning, mark and board lines, the state.
const shownLines = (page: Page) =>
  page.locator('#job').evaluate((job) => {
    const visible = (css: string) => {
      const el = job.querySelector<HTMLElement>(css)!;
      return el.closest('[hidden]') ? null : el.textContent;
    };
    return {
      state: (job as HTMLElement).dataset.state,
      status: visible('.status'),
      warning: visible('.warning'),
      mark: visible('.mark'),
      board: visible('.board'),
      copy: visible('.copy'),
    };
  });

describe('flash page', () => {
  it('without a query shows "-" and keeps start disabled', async () => {
    const { page } = await open('/sync');
    expect(await page.locator('#summary').textContent()).toBe('角色：-，版本：-，串口：-，LittleFS：否');
    expect(await page.locator('.title').textContent()).toBe('参数同步');
    expect(await startDisabled(page)).toBe(true);
    expect(await resultLine(page)).toMatchObject({ shown: false });
    expect(await page.locator('#cancel').isVisible()).toBe(false);
  });

  it.each([
    ['without a flasher sends the request of old', query, plainRequest],
    ['with flasher=built-in sends it', syncQuery({ ...choice, flasher: 'built-in' }), { ...plainRequest, flasher: 'built-in' }],
    ['with flasher=espflash sends it', syncQuery({ ...choice, flasher: 'espflash' }), { ...plainRequest, flasher: 'espflash' }],
  ])('%s', async (_, search, request) => {
    const { page } = await open(`/sync?${search}`);
    await page.locator('#start').click();
    const sent = await calls(page, 'flash_esp32');
    expect(sent).toEqual([{ request }]);
    expect(Object.keys((sent[0] as { request: object }).request)).toEqual(Object.keys(request));
  });

  it('starts the job, follows it to success and shows the board it wrote', async () => {
    const { page, errors } = await open(`/sync?${query}`);
    await expect.poll(() => page.evaluate(() => window.__mock__.listenerCount('flash-progress'))).toBe(1);
    expect(await startDisabled(page)).toBe(false);

    await page.locator('#start').click();
    expect(await startDisabled(page)).toBe(true);
    await emit(page, 'flash-progress', { stage: 'flashing', current: 1, total: 2, percentage: 37.5, message: '烧录 app.bin (1/2)' });
    expect(await setWidth(page)).toBe('10%');
    expect(await page.locator('#status').textContent()).toBe('烧录 app.bin (1/2)');
    await emit(page, 'flash-progress', { stage: 'flashing', current: 1, total: 2, percentage: 27.5, message: 'app.bin: 50%' });
    expect(await setWidth(page)).toBe('27.5%');

    await emit(page, 'flash-progress', { stage: 'completed', percentage: 100, message: '烧录完成！' });
    const track = await trackWidth(page);
    await expect.poll(() => barWidth(page)).toBeCloseTo(track, 0);

    await emit(page, 'flash-complete', { chip: 'ESP32-S3', mac: '24:0a:c4:12:34:56', message: '固件烧录成功', success: true });
    expect(await resultLine(page)).toEqual({ shown: true, text: '固件烧录成功', colour: GREEN });
    expect(await shownLines(page)).toEqual({
      state: 'succeeded',
      status: '烧录完成！',
      warning: null,
      mark: '✓',
      board: '芯片 ESP32-S3 · MAC 24:0a:c4:12:34:56',
      copy: null,
    });
    expect(await page.locator('.took').textContent()).toMatch(/^用时 \d+\.\d 秒$/);
    expect(await startDisabled(page)).toBe(false);

    await settle(page, 'flash_esp32', { result: null });
    expect(await resultLine(page)).toEqual({ shown: true, text: '固件烧录成功', colour: GREEN });
    expect(errors).toEqual([]);
  });

  it('never moves the bar back within a job, moves it through each image and keeps the warning on its own line', async () => {
    const { page } = await open(`/sync?${query}`);
    await page.locator('#start').click();
    const warning = '⚠️ 警告: 检测到包含中文的安装路径，可能导致烧录失败';
    const events: [object, string][] = [
      [{ stage: 'connecting', percentage: 10, message: '连接到 COM3 (460800)' }, '10%'],
      [{ stage: 'warning', percentage: 0, message: warning }, '10%'],
      // An image's first event names where it ends: the image begins where the last one ended.
      [{ stage: 'flashing', current: 1, total: 2, percentage: 50, message: '烧录 a.bin (1/2)' }, '10%'],
      [{ stage: 'flashing', current: 1, total: 2, percentage: 18, message: 'a.bin: 20%' }, '18%'],
      [{ stage: 'flashing', current: 1, total: 2, percentage: 14, message: 'a.bin: 10%' }, '18%'],
      [{ stage: 'flashing', current: 2, total: 2, percentage: 90, message: '烧录 b.bin (2/2)' }, '50%'],
      [{ stage: 'flashing', current: 2, total: 2, percentage: 54, message: 'b.bin: 10%' }, '54%'],
      [{ stage: 'flashing' }, '54%'],
    ];
    for (const [payload, width] of events) {
      await emit(page, 'flash-progress', payload);
      expect(await setWidth(page)).toBe(width);
    }
    expect(await shownLines(page)).toMatchObject({ status: '', warning, state: 'running' });
    await emit(page, 'flash-complete', { message: '烧录失败: espflash exited with code 1', success: false });
    expect(await shownLines(page)).toMatchObject({ warning, mark: '✗', state: 'failed', copy: '复制' });
    expect(await page.locator('#bar').evaluate((bar) => getComputedStyle(bar).backgroundColor)).toBe('rgb(239, 68, 68)');

    // A new start begins from an empty bar and no warning.
    await page.locator('#start').click();
    expect(await setWidth(page)).toBe('');
    expect(await shownLines(page)).toMatchObject({ warning: null, state: 'running' });
  });

  it('survives odd payloads', async () => {
    const { page, errors } = await open(`/sync?${query}`);
    for (const payload of [null, 'text', { percentage: '50', message: 7 }, { percentage: -5 }]) {
      await emit(page, 'flash-progress', payload);
      expect(await setWidth(page)).toBe('');
      expect(await page.locator('#status').textContent()).toBe('');
    }
    await emit(page, 'flash-complete', null);
    expect(await resultLine(page)).toEqual({ shown: true, text: '', colour: RED });
    expect(errors).toEqual([]);
  });

  it.each([
    ['the call fails, then the event arrives', ['call', 'event'], '烧录失败: port busy'],
    ['the event arrives, then the call fails', ['event', 'call'], 'port busy'],
  ])('shows the later failure when %s', async (_, order, shown) => {
    const { page } = await open(`/sync?${query}`);
    await page.locator('#start').click();
    for (const arrival of order) {
      if (arrival === 'call') await settle(page, 'flash_esp32', { error: 'port busy' });
      else await emit(page, 'flash-complete', { message: '烧录失败: port busy', success: false });
    }
    await expect.poll(() => resultLine(page)).toEqual({ shown: true, text: shown, colour: RED });
    expect(await startDisabled(page)).toBe(false);
  });

  it.each([
    ['a verify failure', '烧录失败: 校验失败: app.bin 写入后的内容与文件不一致\n重试一次；仍失败则该板可能损坏，请放到一边', 'failed'],
    [
      'a lost connection',
      '烧录失败: 与设备的连接中断: app.bin 写到 0x10400\n检查数据线后重新插入，再重试；该板未写完，不能启动（第 3/3 个镜像 app.bin 已写入 1 KiB）',
      'failed',
    ],
    ['a wrong chip', '烧录失败: 芯片不匹配: 设备是 ESP32-C3，固件包要求 ESP32-S3\n可用于 ESP32-C3 的角色: lumbrick', 'failed'],
    ['a cancelled job', '烧录失败: 已取消\n该板未写完', 'cancelled'],
  ])('after %s shows the next step on a line of its own, the board, and no stale step', async (_, message, state) => {
    const { page } = await open(`/sync?${query}`, { viewport: { width: 800, height: 600 } });
    await page.locator('#start').click();
    await emit(page, 'flash-progress', { stage: 'connecting', percentage: 10, message: '连接到 COM3 (921600)' });
    await emit(page, 'flash-progress', { stage: 'connecting', percentage: 10, message: '已连接: ESP32-C3, MAC 58:cf:79:00:00:03' });
    await emit(page, 'flash-complete', { chip: 'ESP32-C3', mac: '58:cf:79:00:00:03', message, success: false });
    expect(await shownLines(page)).toMatchObject({ state, status: '', board: '芯片 ESP32-C3 · MAC 58:cf:79:00:00:03' });
    const shown = await page.locator('#result').evaluate((el) => ({
      rendered: (el as HTMLElement).innerText,
      whole: el.scrollHeight <= el.clientHeight && el.scrollWidth <= el.clientWidth,
    }));
    expect(shown).toEqual({ rendered: message, whole: true });
  });

  it('keeps a long failure in a scrolling box, the buttons on screen, and copies it whole', async () => {
    const { page } = await open(`/sync?${query}`);
    await page.context().grantPermissions(['clipboard-read', 'clipboard-write']);
    const lines = Array.from({ length: 60 }, (_, i) => ` - /usr/share/oriel-flint/bin/espflash (${i})`);
    const message = ['烧录失败: 未找到 espflash 工具', '', '已检查的位置:', ...lines].join('\n');
    await emit(page, 'flash-complete', { message, success: false });
    expect(await resultLine(page)).toEqual({ shown: true, text: message, colour: RED });
    const layout = await page.evaluate(() => {
      const result = document.getElementById('result')!;
      const inside = (id: string) => {
        const box = document.getElementById(id)!.getBoundingClientRect();
        return box.top >= 0 && box.bottom <= innerHeight;
      };
      return {
        scrolls: result.scrollHeight > result.clientHeight,
        // Every break and indent kept, as rendered.
        rendered: result.innerText,
        buttons: [inside('start'), inside('back')],
        pageScrolls: document.documentElement.scrollHeight > innerHeight,
      };
    });
    expect(layout).toEqual({ scrolls: true, rendered: message, buttons: [true, true], pageScrolls: false });

    await page.locator('.copy').click();
    await expect.poll(() => page.evaluate(() => navigator.clipboard.readText())).toBe(message);
  });

  it('shows a result that arrives without a start, and a new start clears it', async () => {
    const { page } = await open(`/sync?${query}`);
    await emit(page, 'flash-progress', { percentage: 42, message: 'from another job' });
    await emit(page, 'flash-complete', { message: '固件烧录成功', success: true });
    expect(await resultLine(page)).toMatchObject({ shown: true, colour: GREEN });
    expect(await startDisabled(page)).toBe(false);

    await page.locator('#start').click();
    expect(await resultLine(page)).toMatchObject({ shown: false });
    expect(await page.locator('#status').textContent()).toBe('');
    expect(await setWidth(page)).toBe('');
    expect(await calls(page, 'flash_esp32')).toHaveLength(1);
  });

  it('offers "取消" only while its job runs, and it calls cancel_flash', async () => {
    const { page, errors } = await open(`/sync?${query}`, { fixture: { answers: { cancel_flash: { result: null } } } });
    const cancel = page.locator('#cancel');
    expect(await cancel.isVisible()).toBe(false);
    await page.locator('#start').click();
    expect(await cancel.isVisible()).toBe(true);
    await cancel.click();
    expect(await calls(page, 'cancel_flash')).toEqual([{}]);
    await emit(page, 'flash-complete', { message: '烧录失败: 已取消', success: false });
    expect(await shownLines(page)).toMatchObject({ state: 'cancelled', mark: '✗' });
    expect(await page.locator('#bar').evaluate((bar) => getComputedStyle(bar).backgroundColor)).toBe('rgb(154, 140, 140)');
    expect(await cancel.isVisible()).toBe(false);
    expect(await startDisabled(page)).toBe(false);
    expect(errors).toEqual([]);
  });

  it('opened again while its port\'s job runs, shows that job and can stop it', async () => {
    const running = [
      { port: 'COM9', firmware_path: 'other', flasher: 'espflash', kind: 'single', progress: { percentage: 90, message: 'not ours' } },
      { port: 'COM3', firmware_path: 'fw', flasher: 'built-in', kind: 'batch', progress: { percentage: 80, message: 'a batch job' } },
      { port: 'COM3', firmware_path: firmwarePath, flasher: 'built-in', kind: 'single', progress: { stage: 'flashing', percentage: 42.5, message: 'app.bin: 40%' } },
    ];
    const { page, errors } = await open(`/sync?${query}`, {
      fixture: { answers: { running_jobs: { result: running }, cancel_flash: { result: null } } },
    });
    await expect.poll(() => setWidth(page)).toBe('42.5%');
    expect(await page.locator('#status').textContent()).toBe('app.bin: 40%');
    expect(await startDisabled(page)).toBe(true);
    await page.locator('#cancel').click();
    expect(await calls(page, 'cancel_flash')).toEqual([{}]);
    await emit(page, 'flash-complete', { message: '烧录失败: 已取消', success: false });
    expect(await startDisabled(page)).toBe(false);
    expect(errors).toEqual([]);
  });

  it('opened again after its job ended, does not take an old listing for a running job', async () => {
    const { page } = await open(`/sync?${query}`);
    await expect.poll(() => pending(page, 'running_jobs')).toBe(1);
    await emit(page, 'flash-complete', { message: '固件烧录成功', success: true });
    await settle(page, 'running_jobs', {
      result: [{ port: 'COM3', firmware_path: 'fw', flasher: 'built-in', kind: 'single', progress: { percentage: 99 } }],
    });
    await page.waitForTimeout(50);
    expect(await startDisabled(page)).toBe(false);
    expect(await resultLine(page)).toMatchObject({ shown: true, text: '固件烧录成功' });
  });

  it('opened again for its port after its job ended while it was away, shows that result; another port starts afresh', async () => {
    const { page, errors } = await open('/', {
      fixture: {
        answers: {
          list_serial_ports: { result: [{ port_name: 'COM3', port_type: 'USB' }, { port_name: 'COM4', port_type: 'USB' }] },
          list_firmware: { result: [{ env: 'vesk', version: '1.0', path: firmwarePath }] },
          running_jobs: { result: [] },
        },
      },
    });
    const openFor = async (port: string) => {
      await page.locator('.option', { hasText: 'Vesk' }).click();
      await page.locator('#port-select').selectOption(port);
      await page.locator('#confirm').click();
      await page.waitForURL((url) => url.pathname === '/sync');
    };
    await openFor('COM4');
    await page.locator('#start').click();
    await emit(page, 'flash-progress', { stage: 'flashing', percentage: 60, message: 'app.bin: 60%' });
    await page.locator('#back').click();
    await page.waitForURL((url) => url.pathname === '/');
    await emit(page, 'flash-progress', { stage: 'completed', percentage: 100, message: '烧录完成！' });
    await emit(page, 'flash-complete', { chip: 'ESP32', mac: '24:0a:c4:00:00:07', message: '固件烧录成功', success: true });

    await openFor('COM4');
    expect(await resultLine(page)).toMatchObject({ shown: true, text: '固件烧录成功' });
    expect(await page.locator('#status').textContent()).toBe('烧录完成！');
    expect(await page.locator('.board').textContent()).toBe('芯片 ESP32 · MAC 24:0a:c4:00:00:07');
    expect(await startDisabled(page)).toBe(false);

    await page.locator('#back').click();
    await page.waitForURL((url) => url.pathname === '/');
    await openFor('COM3');
    expect(await resultLine(page)).toMatchObject({ shown: false });
    expect(await page.locator('#status').textContent()).toBe('');
    expect(errors).toEqual([]);
  });

  it('opens with the start button focused and gives it the focus back after each job, so Enter writes the next board', async () => {
    const { page } = await open(`/sync?${query}`, { fixture: { answers: { running_jobs: { result: [] } } } });
    const focused = () => page.evaluate(() => document.activeElement?.id);
    expect(await focused()).toBe('start');
    await page.keyboard.press('Enter');
    expect(await calls(page, 'flash_esp32')).toHaveLength(1);
    // Enter while the job runs starts nothing.
    await page.keyboard.press('Enter');
    expect(await calls(page, 'flash_esp32')).toHaveLength(1);
    for (const ending of [
      () => emit(page, 'flash-complete', { message: '烧录失败: 设备没有应答', success: false }),
      () => settle(page, 'flash_esp32', { error: 'native bridge unavailable' }, 1),
    ]) {
      await ending();
      await expect.poll(focused).toBe('start');
      await page.keyboard.press('Enter');
    }
    expect(await calls(page, 'flash_esp32')).toHaveLength(3);
  });

  it('goes back to the configuration page with the choice kept and, once left, animates no more', async () => {
    const { page, errors } = await open('/', {
      manualFrames: true,
      fixture: {
        answers: {
          list_serial_ports: { result: [{ port_name: 'COM3', port_type: 'USB' }, { port_name: 'COM4', port_type: 'USB' }] },
          list_firmware: { result: [{ env: 'vesk', version: '1.0', path: firmwarePath }, { env: 'vesk', version: '2.0', path: 'v2' }] },
        },
      },
    });
    await page.locator('.option', { hasText: 'Vesk' }).click();
    await page.locator('#version-select').selectOption('2.0');
    await page.locator('#port-select').selectOption('COM4');
    await page.locator('label[for="toggle-littlefs"]').click();
    await page.locator('#confirm').click();
    await expect.poll(() => page.evaluate(() => window.__mock__.listenerCount('flash-complete'))).toBe(1);
    await page.locator('#start').click();
    expect(await page.evaluate(() => window.__frames__.pending())).toBe(1);

    await page.locator('#back').click();
    await page.waitForURL((url) => url.pathname === '/');
    expect(await page.locator('.title').textContent()).toBe('选择配置');
    // The job is followed while the page is away, with one listener each, not one per visit.
    expect(await page.evaluate(() => [window.__mock__.listenerCount('flash-progress'), window.__mock__.listenerCount('flash-complete')])).toEqual([1, 1]);
    expect(await page.evaluate(() => window.__frames__.pending())).toBe(0);
    await expect.poll(() => calls(page, 'list_firmware')).toHaveLength(2);
    await expect.poll(() => page.locator('#confirm').isDisabled()).toBe(false);
    expect({
      role: await page.locator('input[name="env"]:checked').getAttribute('value'),
      version: await page.locator('#version-select').inputValue(),
      port: await page.locator('#port-select').inputValue(),
      littleFs: await page.locator('#toggle-littlefs').isChecked(),
    }).toEqual({ role: 'vesk', version: '2.0', port: 'COM4', littleFs: true });

    // The job carries on natively; its late answer must not disturb the configuration page.
    await settle(page, 'flash_esp32', { error: 'late failure' });
    expect(await page.locator('.title').textContent()).toBe('选择配置');
    expect(errors).toEqual([]);
  });

  it('shows how the board booted beside the result, its first lines in a "启动日志" box that opens, plain and copyable', async () => {
    const { page, errors } = await open(`/sync?${query}`);
    await page.context().grantPermissions(['clipboard-read', 'clipboard-write']);
    await page.locator('#start').click();
    const log = [
      'ESP-ROM:esp32s3-20210327',
      '\x1b[0;32mI (293) app_init: Project name:     vesk\x1b[0m',
      'I (298) app_init: App version:      1.0',
    ];
    const plain = 'ESP-ROM:esp32s3-20210327\nI (293) app_init: Project name:     vesk\nI (298) app_init: App version:      1.0';
    const boot = { outcome: 'booted', detail: '已启动: vesk 1.0', log };
    await emit(page, 'flash-complete', { boot, chip: 'ESP32-S3', mac: '24:0a:c4:12:34:56', message: '固件烧录成功', success: true });
    const shownBoot = () =>
      page.locator('#job .boot').evaluate((el) => {
        const badge = el.querySelector<HTMLElement>('.boot-badge')!;
        const box = el.querySelector<HTMLDetailsElement>('.boot-log')!;
        const lines = el.querySelector<HTMLElement>('.boot-lines')!;
        return {
          shown: !(el as HTMLElement).hidden,
          badge: badge.textContent,
          colour: getComputedStyle(badge).color,
          summary: box.querySelector('summary')!.textContent,
          lines: lines.checkVisibility() ? lines.textContent : null,
        };
      });
    expect(await shownBoot()).toEqual({ shown: true, badge: '已启动: vesk 1.0', colour: GREEN, summary: '启动日志', lines: null });
    await page.locator('#job .boot-log > summary').click();
    expect(await shownBoot()).toMatchObject({ lines: plain });
    await page.locator('#job .copy-boot').click();
    await expect.poll(() => page.evaluate(() => navigator.clipboard.readText())).toBe(plain);
    await page.locator('#job .boot-badge').click();
    expect(await shownBoot()).toMatchObject({ lines: null });

    // A failed boot beside a written board has its own colour, neither the write's green nor its red.
    await page.locator('#start').click();
    expect(await shownBoot()).toMatchObject({ shown: false });
    const failed = { outcome: 'failed', detail: "启动失败: Guru Meditation Error: Core  0 panic'ed (LoadProhibited).", log: [] };
    await emit(page, 'flash-complete', { boot: failed, message: '固件烧录成功', success: true });
    expect(await shownBoot()).toMatchObject({ shown: true, badge: failed.detail, colour: 'rgb(251, 146, 60)', lines: null });
    expect(await page.locator('#job .boot-log').isHidden()).toBe(true);

    // The espflash road reads no console: no boot at all.
    await page.locator('#start').click();
    await emit(page, 'flash-complete', { message: '固件烧录成功', success: true });
    expect(await shownBoot()).toMatchObject({ shown: false });
    expect(errors).toEqual([]);
  });
});
