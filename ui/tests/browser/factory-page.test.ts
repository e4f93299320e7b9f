import { describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import { factoryQuery } from '../../src/config/logic';
import { POLL_MS } from '../../src/factory/automatic';
import { useBrowser } from '../support/harness';
import { batchPorts, calls, emit, pending, settle } from '../support/mock-calls';

const open = useBrowser();

const firmwarePath = 'C:\\Program Files\\固件\\vesk 1.0';
const query = factoryQuery({ env: 'vesk', version: '1.0', firmwarePath, includeLittleFS: false, flasher: null });
const ports = [
  { port_name: 'COM3', port_type: 'USB', description: 'CP2102 USB to UART', manufacturer: 'Silicon Labs' },
  { port_name: 'COM4', port_type: 'USB', description: '', manufacturer: 'wch.cn' },
  { port_name: '/dev/ttyACM0', port_type: 'USB', description: null, manufacturer: null },
];
const listed = { list_serial_ports: { result: ports } };
const GREEN = 'rgb(34, 197, 94)';
const RED = 'rgb(248, 113, 113)';

const buttons = (page: Page) =>
  page.evaluate(() =>
    Object.fromEntries(['start-all', 'stop-all', 'retry-failed'].map((id) => [id, !(document.getElementById(id) as HTMLButtonElement).disabled])),
  );
const tick = (page: Page, port: string) => page.locator(`#port-checks input[value="${port}"]`).check();

// What each row shows: label, the width the page set, message, and the result with its colour.
const rows = (page: Page) =>
  page.locator('.batch-row').evaluateAll((all) =>
    all.map((row) => {
      const result = row.querySelector<HTMLElement>('.result')!;
      return {
        label: row.querySelector('.row-label')!.textContent,
        width: row.querySelector<HTMLElement>('.bar')!.style.width,
        message: row.querySelector('.status')!.textContent,
        result: result.closest('[hidden]') ? null : [result.textContent, getComputedStyle(result).color],
      };
    }),
  );

describe('factory page', () => {
  it('shows the package, the ports with the configuration page labels, and nothing to start yet', async () => {
    const { page, errors } = await open(`/factory?${query}`, { fixture: { answers: listed } });
    expect(await page.locator('.title').textContent()).toBe('批量烧录');
    expect(await page.locator('#summary').textContent()).toBe('角色：vesk，版本：1.0，LittleFS：否');
    await expect
      .poll(() => page.locator('#port-checks label').allTextContents())
      .toEqual(['/dev/ttyACM0 - USB', 'COM3 - CP2102 USB to UART', 'COM4 - wch.cn']);
    expect(await buttons(page)).toEqual({ 'start-all': false, 'stop-all': false, 'retry-failed': false });
    expect(await page.locator('#batch-rows').textContent()).toBe('勾选串口后点击“全部开始”');

    await page.locator('#select-all').check();
    expect(await page.locator('#port-checks input:checked').count()).toBe(3);
    await page.locator('#select-all').uncheck();
    await tick(page, 'COM4');
    expect(await buttons(page)).toEqual({ 'start-all': true, 'stop-all': false, 'retry-failed': false });
    expect(errors).toEqual([]);
  });

  it('without a package in its address starts nothing', async () => {
    const { page } = await open('/factory?env=vesk', { fixture: { answers: listed } });
    await tick(page, 'COM3');
    expect(await buttons(page)).toEqual({ 'start-all': false, 'stop-all': false, 'retry-failed': false });
    expect(await page.locator('#auto-flash').isDisabled()).toBe(true);
    expect(await page.locator('#summary').textContent()).toBe('角色：vesk，版本：-，LittleFS：否');
  });

  it('runs a batch on the ticked ports, one row each, and stops it on request', async () => {
    const { page, errors } = await open(`/factory?${query}`, { fixture: { answers: { ...listed, cancel_batch: { result: null } } } });
    await tick(page, '/dev/ttyACM0');
    await tick(page, 'COM3');
    await page.locator('#start-all').click();
    expect(await calls(page, 'flash_batch')).toEqual([
      { request: { ports: ['/dev/ttyACM0', 'COM3'], firmware_path: firmwarePath, include_littlefs: false, custom_baud: null } },
    ]);
    expect(await buttons(page)).toEqual({ 'start-all': false, 'stop-all': true, 'retry-failed': false });

    await emit(page, 'batch-progress', { port: '/dev/ttyACM0', stage: 'flashing', current: 1, total: 2, percentage: 37.5, message: '烧录 app.bin (1/2)' });
    await emit(page, 'batch-progress', { port: 'COM3', stage: 'connecting', current: 0, total: 100, percentage: 10, message: '连接到 COM3 (460800)' });
    await emit(page, 'batch-complete', { port: '/dev/ttyACM0', success: false, message: '烧录失败: espflash exited with code 1' });
    expect(await rows(page)).toEqual([
      // The failed row's last step is gone: its failure says what happened.
      { label: '/dev/ttyACM0 - USB', width: '10%', message: '', result: ['烧录失败: espflash exited with code 1', RED] },
      { label: 'COM3 - CP2102 USB to UART', width: '10%', message: '连接到 COM3 (460800)', result: null },
    ]);

    await page.locator('#stop-all').click();
    expect(await calls(page, 'cancel_batch')).toEqual([{}]);
    await emit(page, 'batch-complete', { port: 'COM3', success: false, message: '烧录失败: 已取消' });
    await settle(page, 'flash_batch', {
      result: { succeeded: [], failed: [{ port: 'COM3', error: '已取消' }, { port: '/dev/ttyACM0', error: 'espflash exited with code 1' }] },
    });
    await expect.poll(() => buttons(page)).toEqual({ 'start-all': true, 'stop-all': false, 'retry-failed': true });
    // Once all have ended the failed row comes before the cancelled one.
    expect((await rows(page)).map((row) => row.result)).toEqual([
      ['烧录失败: espflash exited with code 1', RED],
      ['烧录失败: 已取消', RED],
    ]);
    expect(errors).toEqual([]);
  });

  it('retries only the ports that failed, keeping the others on their rows', async () => {
    const { page } = await open(`/factory?${query}`, { fixture: { answers: listed } });
    await page.locator('#select-all').check();
    await page.locator('#start-all').click();
    await emit(page, 'batch-complete', { port: 'COM3', success: true, message: '固件烧录成功' });
    await emit(page, 'batch-complete', { port: 'COM4', success: false, message: '烧录失败: espflash exited with code 1' });
    // The third port is refused before its job starts: only the answer reports it.
    await settle(page, 'flash_batch', {
      result: { succeeded: ['COM3'], failed: [{ port: 'COM4', error: 'espflash exited with code 1' }, { port: '/dev/ttyACM0', error: '串口 /dev/ttyACM0 正在烧录中' }] },
    });
    await expect.poll(() => buttons(page)).toMatchObject({ 'retry-failed': true });
    expect((await rows(page)).map((row) => [row.label, row.result])).toEqual([
      ['/dev/ttyACM0 - USB', ['串口 /dev/ttyACM0 正在烧录中', RED]],
      ['COM4 - wch.cn', ['烧录失败: espflash exited with code 1', RED]],
      ['COM3 - CP2102 USB to UART', ['固件烧录成功', GREEN]],
    ]);

    await page.locator('#retry-failed').click();
    expect(await batchPorts(page)).toEqual([['/dev/ttyACM0', 'COM3', 'COM4'], ['/dev/ttyACM0', 'COM4']]);
    // The rows stay where the end of the batch put them.
    expect((await rows(page)).map((row) => row.result)).toEqual([null, null, ['固件烧录成功', GREEN]]);

    await emit(page, 'batch-complete', { port: 'COM4', success: true, message: '固件烧录成功' });
    await settle(page, 'flash_batch', { error: 'native bridge unavailable' });
    await expect.poll(() => rows(page)).toMatchObject([
      { result: ['native bridge unavailable', RED] },
      { result: ['固件烧录成功', GREEN] },
      { result: ['固件烧录成功', GREEN] },
    ]);
    await page.locator('#retry-failed').click();
    expect((await batchPorts(page)).at(-1)).toEqual(['/dev/ttyACM0']);
  });

  it('in automatic mode flashes a port that appears, not the ones already there, until turned off', async () => {
    const { page, errors } = await open(`/factory?${query}`);
    const answerPorts = (names: string[]) =>
      settle(page, 'list_serial_ports', { result: names.map((port_name) => ({ port_name, port_type: 'USB' })) });
    await answerPorts(['COM3']);
    await page.locator('#auto-flash').check();
    await expect.poll(() => pending(page, 'list_serial_ports')).toBe(1);
    await answerPorts(['COM3', 'COM4']); // the starting point: COM4 was plugged in before
    await expect.poll(() => pending(page, 'list_serial_ports')).toBe(1);
    expect(await batchPorts(page)).toEqual([]);

    await answerPorts(['COM3', 'COM5', 'COM4']);
    await expect.poll(() => batchPorts(page)).toEqual([['COM5']]);
    expect(await page.locator('#port-checks label').allTextContents()).toEqual(['COM3 - USB', 'COM4 - USB', 'COM5 - USB']);
    expect(await rows(page)).toEqual([{ label: 'COM5 - USB', width: '', message: '', result: null }]);

    // Unplugged and plugged in again while its job still runs: not started twice.
    await expect.poll(() => pending(page, 'list_serial_ports')).toBe(1);
    await answerPorts(['COM3']);
    await expect.poll(() => pending(page, 'list_serial_ports')).toBe(1);
    await answerPorts(['COM3', 'COM5']);
    await expect.poll(() => pending(page, 'list_serial_ports')).toBe(1);
    expect(await batchPorts(page)).toEqual([['COM5']]);

    // Once its job has ended, a board that comes back is written again.
    await settle(page, 'flash_batch', { result: { succeeded: ['COM5'], failed: [] } });
    await answerPorts(['COM3']);
    await expect.poll(() => pending(page, 'list_serial_ports')).toBe(1);
    await answerPorts(['COM3', 'COM5', 'COM6']);
    await expect.poll(() => batchPorts(page)).toEqual([['COM5'], ['COM5', 'COM6']]);

    // Turned off while a listing is out: its late answer starts nothing.
    await expect.poll(() => pending(page, 'list_serial_ports')).toBe(1);
    await page.locator('#auto-flash').uncheck();
    const asked = (await calls(page, 'list_serial_ports')).length;
    await settle(page, 'list_serial_ports', { result: [{ port_name: 'COM7' }] });
    await page.waitForTimeout(POLL_MS * 3);
    expect((await calls(page, 'list_serial_ports')).length).toBe(asked);
    expect(await batchPorts(page)).toEqual([['COM5'], ['COM5', 'COM6']]);
    expect(errors).toEqual([]);
  });

  it('is opened from the configuration page and, once left, polls and animates no more and draws nothing', async () => {
    const { page, errors } = await open('/', {
      manualFrames: true,
      fixture: { answers: { ...listed, list_firmware: { result: [{ env: 'vesk', version: '1.0', path: firmwarePath }] } } },
    });
    const listeners = () =>
      page.evaluate(() => [window.__mock__.listenerCount('batch-progress'), window.__mock__.listenerCount('batch-complete')]);
    await page.locator('.option', { hasText: 'Vesk' }).click();
    await page.locator('#factory').click();
    expect(new URL(page.url()).pathname + new URL(page.url()).search).toBe(`/factory?${query}&flasher=built-in`);
    await expect.poll(listeners).toEqual([1, 1]);
    await page.locator('#auto-flash').check();
    await tick(page, 'COM3');
    await page.locator('#start-all').click();
    expect(await page.evaluate(() => window.__frames__.pending())).toBe(1);

    await page.locator('#back').click();
    await page.locator('#leave-go').click();
    await page.waitForURL((url) => url.pathname === '/');
    expect(await page.locator('.title').textContent()).toBe('选择配置');
    // The rows follow their batch while the page is away, with one listener each, not one per visit.
    expect(await listeners()).toEqual([1, 1]);
    expect(await page.evaluate(() => window.__frames__.pending())).toBe(0);
    const asked = (await calls(page, 'list_serial_ports')).length;
    await page.waitForTimeout(POLL_MS * 3);
    expect((await calls(page, 'list_serial_ports')).length).toBe(asked);

    // The batch carries on natively; its late answer must not disturb the configuration page.
    await settle(page, 'flash_batch', { error: 'late failure' });
    expect(await page.locator('.title').textContent()).toBe('选择配置');
    expect(errors).toEqual([]);
  });

  it('opened again after a board finished while it was away, shows that board finished and starts again', async () => {
    const { page, errors } = await open('/', {
      fixture: { answers: { ...listed, list_firmware: { result: [{ env: 'vesk', version: '1.0', path: firmwarePath }] } } },
    });
    const openFactory = async () => {
      await page.locator('.option', { hasText: 'Vesk' }).click();
      await page.locator('#factory').click();
      await page.waitForURL((url) => url.pathname === '/factory');
    };
    await openFactory();
    await settle(page, 'running_jobs', { result: [] });
    await tick(page, 'COM3');
    await tick(page, 'COM4');
    await page.locator('#start-all').click();
    await emit(page, 'batch-progress', { port: 'COM3', stage: 'flashing', percentage: 40, message: 'app.bin: 40%' });
    await emit(page, 'batch-progress', { port: 'COM4', stage: 'flashing', percentage: 30, message: 'app.bin: 30%' });

    await page.locator('#back').click();
    await page.locator('#leave-go').click();
    await page.waitForURL((url) => url.pathname === '/');
    // COM3 finishes while the configuration page is shown.
    await emit(page, 'batch-progress', { port: 'COM3', stage: 'completed', percentage: 100, message: '烧录完成！' });
    await emit(page, 'batch-complete', { port: 'COM3', success: true, message: '固件烧录成功', chip: 'ESP32', mac: '24:0a:c4:00:00:01' });

    await openFactory();
    // Drawn from what the page kept, before the core has answered.
    expect(await rows(page)).toEqual([
      { label: 'COM3 - CP2102 USB to UART', width: '100%', message: '烧录完成！', result: ['固件烧录成功', GREEN] },
      { label: 'COM4 - wch.cn', width: '30%', message: 'app.bin: 30%', result: null },
    ]);
    // The board's time, from its start before the page was left to its result while away.
    expect(await page.locator('.batch-row[data-port="COM3"] .took').textContent()).toMatch(/^用时 \d+\.\d 秒$/);
    expect(await page.locator('.batch-row[data-port="COM4"] .took').isVisible()).toBe(false);
    await settle(page, 'running_jobs', {
      result: [{ port: 'COM4', firmware_path: firmwarePath, flasher: 'built-in', kind: 'batch', progress: { stage: 'flashing', percentage: 30, message: 'app.bin: 30%' } }],
    });
    await expect.poll(() => page.locator('#tally').textContent()).toBe('成功 1 · 失败 0 · 已取消 0 · 进行中 1');
    expect(await buttons(page)).toEqual({ 'start-all': false, 'stop-all': true, 'retry-failed': false });

    await emit(page, 'batch-complete', { port: 'COM4', success: false, message: '烧录失败: 设备没有应答' });
    expect(await buttons(page)).toEqual({ 'start-all': false, 'stop-all': false, 'retry-failed': true });
    await page.locator('#retry-failed').click();
    expect(await batchPorts(page)).toEqual([['COM3', 'COM4'], ['COM4']]);
    await emit(page, 'batch-complete', { port: 'COM4', success: true, message: '固件烧录成功' });
    await tick(page, 'COM3');
    await page.locator('#start-all').click();
    expect((await batchPorts(page)).at(-1)).toEqual(['COM3']);
    expect(await page.evaluate(() => [window.__mock__.listenerCount('batch-progress'), window.__mock__.listenerCount('batch-complete')])).toEqual([1, 1]);
    expect(errors).toEqual([]);
  });

  it('opened again after the core ended a job the page never heard of, stops showing it as running', async () => {
    const { page } = await open('/', {
      fixture: { answers: { ...listed, list_firmware: { result: [{ env: 'vesk', version: '1.0', path: firmwarePath }] } } },
    });
    await page.locator('.option', { hasText: 'Vesk' }).click();
    await page.locator('#factory').click();
    await settle(page, 'running_jobs', { result: [] });
    await tick(page, 'COM3');
    await page.locator('#start-all').click();
    await emit(page, 'batch-progress', { port: 'COM3', stage: 'flashing', percentage: 40, message: 'app.bin: 40%' });
    await page.locator('#back').click();
    await page.locator('#leave-go').click();
    await page.waitForURL((url) => url.pathname === '/');
    await page.goForward();
    await page.waitForURL((url) => url.pathname === '/factory');
    // The core lists nothing: the job has ended, and its row keeps the last state it reported.
    await settle(page, 'running_jobs', { result: [] });
    await expect.poll(() => buttons(page)).toEqual({ 'start-all': false, 'stop-all': false, 'retry-failed': false });
    expect(await rows(page)).toEqual([{ label: 'COM3 - CP2102 USB to UART', width: '40%', message: 'app.bin: 40%', result: null }]);
    expect(await page.locator('#tally').textContent()).toBe('成功 0 · 失败 0 · 已取消 0 · 进行中 0');
    await tick(page, 'COM3');
    await page.locator('#start-all').click();
    expect(await batchPorts(page)).toEqual([['COM3'], ['COM3']]);
  });

  it.each([
    ['while boards are written', false, '仍有板子在烧录：离开后作业继续，结果保留在此页。确定离开？'],
    ['while automatic mode is on', true, '插入即烧录已开启，离开将停止自动烧录。确定离开？'],
  ])('asks before leaving %s, and stays when told to', async (_, automatic, question) => {
    const { page } = await open(`/factory?${query}`, { fixture: { answers: { ...listed, running_jobs: { result: [] } } } });
    if (automatic) await page.locator('#auto-flash').check();
    else {
      await tick(page, 'COM3');
      await page.locator('#start-all').click();
    }
    await page.locator('#back').click();
    expect(await page.locator('#leave-ask').isVisible()).toBe(true);
    expect(await page.locator('#leave-text').textContent()).toBe(question);
    expect(await page.evaluate(() => document.activeElement?.id)).toBe('leave-stay');
    await page.keyboard.press('Enter');
    expect(await page.locator('#leave-ask').isVisible()).toBe(false);
    expect(new URL(page.url()).pathname).toBe('/factory');
    expect(await page.locator('#auto-flash').isChecked()).toBe(automatic);
  });

  it('leaves at once when nothing runs and automatic mode is off', async () => {
    const { page } = await open('/', {
      fixture: { answers: { ...listed, running_jobs: { result: [] }, list_firmware: { result: [{ env: 'vesk', version: '1.0', path: firmwarePath }] } } },
    });
    await page.locator('.option', { hasText: 'Vesk' }).click();
    await page.locator('#factory').click();
    await page.locator('#back').click();
    await page.waitForURL((url) => url.pathname === '/');
  });

  it('starts the ticked ports on Enter, but leaves Enter on a button to the button', async () => {
    const { page } = await open(`/factory?${query}`, { fixture: { answers: { ...listed, running_jobs: { result: [] } } } });
    await tick(page, 'COM3');
    await tick(page, 'COM4');
    await page.locator('#refresh-ports').focus();
    await page.keyboard.press('Enter');
    expect(await batchPorts(page)).toEqual([]);
    await page.locator('#port-checks input[value="COM4"]').focus();
    await page.keyboard.press('Enter');
    expect(await batchPorts(page)).toEqual([['COM3', 'COM4']]);
    // Running: Enter starts nothing more.
    await page.keyboard.press('Enter');
    expect(await batchPorts(page)).toEqual([['COM3', 'COM4']]);
  });

  it('keeps the rows scrolled and the port boxes in place while automatic mode watches', async () => {
    const many = Array.from({ length: 32 }, (_, i) => ({ port_name: `/dev/ttyUSB${i}`, port_type: 'USB' }));
    const { page } = await open(`/factory?${query}`, { fixture: { answers: { list_serial_ports: { result: many } } } });
    await page.locator('#select-all').check();
    await page.locator('#start-all').click();
    await page.evaluate(() => {
      const area = document.getElementById('batch-rows')!;
      area.scrollTop = area.scrollHeight;
      Object.assign(window, { firstBox: document.querySelector('#port-checks input'), scrolled: area.scrollTop });
    });
    await page.locator('#auto-flash').check();
    const polls = (await calls(page, 'list_serial_ports')).length;
    await expect.poll(async () => (await calls(page, 'list_serial_ports')).length, { timeout: POLL_MS * 8 }).toBeGreaterThan(polls + 1);
    expect(
      await page.evaluate(() => ({
        scrolled: document.getElementById('batch-rows')!.scrollTop === (window as unknown as { scrolled: number }).scrolled,
        sameBox: document.querySelector('#port-checks input') === (window as unknown as { firstBox: Element }).firstBox,
      })),
    ).toEqual({ scrolled: true, sameBox: true });
  });

  it('shows 32 rows in a scrolling area inside an 800 x 600 window', async () => {
    const many = Array.from({ length: 32 }, (_, i) => ({ port_name: `/dev/ttyUSB${i}`, port_type: 'USB' }));
    const { page } = await open(`/factory?${query}`, { fixture: { answers: { list_serial_ports: { result: many } } } });
    await page.locator('#select-all').check();
    await page.locator('#start-all').click();
    expect(await page.locator('.batch-row').count()).toBe(32);
    const fit = await page.evaluate(() => {
      const card = document.querySelector('.factory-card')!.getBoundingClientRect();
      const area = document.getElementById('batch-rows')!;
      return {
        cardInside: card.top >= 0 && card.bottom <= innerHeight,
        areaScrolls: area.scrollHeight > area.clientHeight,
        pageScrolls: document.documentElement.scrollHeight > innerHeight,
      };
    });
    expect(fit).toEqual({ cardInside: true, areaScrolls: true, pageScrolls: false });
  });

  it("shows each board's boot as a badge in its outcome's colour, with that board's log behind a click", async () => {
    const { page, errors } = await open(`/factory?${query}`, { fixture: { answers: listed } });
    await tick(page, 'COM3');
    await tick(page, 'COM4');
    await tick(page, '/dev/ttyACM0');
    await page.locator('#start-all').click();
    const panic = "Guru Meditation Error: Core  0 panic'ed (LoadProhibited). Exception was unhandled.";
    await emit(page, 'batch-complete', {
      port: 'COM3',
      boot: { outcome: 'booted', detail: '已启动: vesk 1.0', log: ['I (298) app_init: App version:      1.0'] },
      message: '固件烧录成功',
      success: true,
    });
    await emit(page, 'batch-complete', {
      port: 'COM4',
      boot: { outcome: 'failed', detail: `启动失败: ${panic}`, log: ['ESP-ROM:esp32s3-20210327', panic] },
      message: '固件烧录成功',
      success: true,
    });
    await emit(page, 'batch-complete', { port: '/dev/ttyACM0', boot: { outcome: 'unknown', detail: '未确认启动', log: [] }, message: '固件烧录成功', success: true });
    const boots = () =>
      page.locator('.batch-row').evaluateAll((all) =>
        Object.fromEntries(
          all.map((row) => {
            const badge = row.querySelector<HTMLElement>('.boot-badge')!;
            const lines = row.querySelector<HTMLElement>('.boot-lines')!;
            return [
              (row as HTMLElement).dataset.port,
              {
                badge: badge.closest('[hidden]') ? null : badge.textContent,
                colour: getComputedStyle(badge).color,
                log: lines.checkVisibility() ? lines.textContent : null,
              },
            ];
          }),
        ),
      );
    const ORANGE = 'rgb(251, 146, 60)';
    const GREY = 'rgb(200, 184, 184)';
    expect(await boots()).toEqual({
      COM3: { badge: '已启动: vesk 1.0', colour: GREEN, log: null },
      COM4: { badge: `启动失败: ${panic}`, colour: ORANGE, log: null },
      '/dev/ttyACM0': { badge: '未确认启动', colour: GREY, log: null },
    });
    await page.locator('.batch-row[data-port="COM4"] .boot-badge').click();
    const opened = await boots();
    expect([opened.COM3.log, opened.COM4.log]).toEqual([null, `ESP-ROM:esp32s3-20210327\n${panic}`]);
    // A board that printed nothing has no log to open.
    expect(await page.locator('.batch-row[data-port="/dev/ttyACM0"] .boot-badge').isDisabled()).toBe(true);
    await page.locator('.batch-row[data-port="COM4"] .boot-badge').click();
    expect((await boots()).COM4.log).toBeNull();
    expect(errors).toEqual([]);
  });
});
