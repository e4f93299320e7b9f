// The factory page at a bench: what a batch looks like at a glance, ports in a sensible
// order, automatic mode saying what it does, and batches found again after leaving.
import { describe, expect, it } from 'vitest';
import { factoryQuery } from '../../src/config/logic';
import { PORTS_32, runBatchOf32, shownRows, tally } from '../support/factory-view';
import { useBrowser } from '../support/harness';
import { batchPorts, calls, emit, pending, settle, usbPorts } from '../support/mock-calls';

const open = useBrowser();

const choice = { env: 'vesk', version: '1.0', firmwarePath: 'fw/vesk/1.0', includeLittleFS: false };
const query = factoryQuery({ ...choice, flasher: null });
const RED_BAR = 'rgb(239, 68, 68)';
const GREEN_BAR = 'rgb(34, 197, 94)';
const GREY_BAR = 'rgb(154, 140, 140)';

describe('factory page at a glance', () => {
  it('tallies a 32-port batch and shows each row\'s state by colour and mark, failures first at the end', async () => {
    const { page, errors } = await open(`/factory?${query}`, {
      fixture: { answers: { list_serial_ports: { result: usbPorts(PORTS_32) } } },
    });
    expect(await tally(page)).toBe('成功 0 · 失败 0 · 已取消 0 · 进行中 0');
    await runBatchOf32(page);
    expect(await tally(page)).toBe('成功 29 · 失败 1 · 已取消 1 · 进行中 1');
    const running = await shownRows(page);
    // While the batch runs nothing moves.
    expect(running.map((row) => row.port)).toEqual(PORTS_32);
    expect(running.slice(28).map(({ port, state, mark }) => [port, state, mark])).toEqual([
      ['/dev/ttyUSB28', 'succeeded', '✓'],
      ['/dev/ttyUSB29', 'failed', '✗'],
      ['/dev/ttyUSB30', 'cancelled', '✗'],
      ['/dev/ttyUSB31', 'running', null],
    ]);
    expect(running[0]).toMatchObject({ bar: GREEN_BAR, board: '芯片 ESP32 · MAC 24:0a:c4:00:00:00' });
    expect([running[29].bar, running[30].bar]).toEqual([RED_BAR, GREY_BAR]);

    await emit(page, 'batch-complete', { port: '/dev/ttyUSB31', success: true, message: '固件烧录成功' });
    await settle(page, 'flash_batch', {
      result: { succeeded: PORTS_32.filter((p) => !['/dev/ttyUSB29', '/dev/ttyUSB30'].includes(p)), failed: [{ port: '/dev/ttyUSB29', error: 'x' }, { port: '/dev/ttyUSB30', error: '已取消' }] },
    });
    await expect.poll(() => tally(page)).toBe('成功 30 · 失败 1 · 已取消 1 · 进行中 0');
    const ended = await shownRows(page);
    expect(ended.slice(0, 3).map(({ port, state }) => [port, state])).toEqual([
      ['/dev/ttyUSB29', 'failed'],
      ['/dev/ttyUSB30', 'cancelled'],
      ['/dev/ttyUSB0', 'succeeded'],
    ]);
    // The failed row is on screen without scrolling, under a tally that is large and visible.
    const layout = await page.evaluate(() => {
      const area = document.getElementById('batch-rows')!.getBoundingClientRect();
      const first = document.querySelector('.batch-row')!.getBoundingClientRect();
      const tallyBox = document.getElementById('tally')!;
      const box = tallyBox.getBoundingClientRect();
      return {
        firstInView: first.top >= area.top && first.bottom <= area.bottom,
        tallyInView: box.top >= 0 && box.bottom <= area.top,
        tallySize: parseFloat(getComputedStyle(tallyBox).fontSize),
      };
    });
    expect(layout).toMatchObject({ firstInView: true, tallyInView: true });
    expect(layout.tallySize).toBeGreaterThanOrEqual(20);
    expect(errors).toEqual([]);
  });

  it('sorts ports naturally, keeps the ones that are not USB apart and out of "全选", and shortens long names in the middle', async () => {
    const byId = '/dev/serial/by-id/usb-Silicon_Labs_CP2102N_USB_to_UART_Bridge_Controller_7c2f1a-if00-port0';
    const ports = [
      ...usbPorts(['/dev/ttyUSB10', '/dev/ttyUSB2', byId, '/dev/ttyUSB1']),
      { port_name: '/dev/ttyS0', port_type: 'Unknown', description: null, manufacturer: null },
      { port_name: 'COM1', port_type: 'PCI', description: null, manufacturer: null },
    ];
    const { page } = await open(`/factory?${query}`, { fixture: { answers: { list_serial_ports: { result: ports } } } });
    const values = (css: string) => page.locator(`${css} input`).evaluateAll((all) => all.map((b) => (b as HTMLInputElement).value));
    await expect.poll(() => values('#port-checks')).toEqual(['/dev/serial/by-id/' + byId.slice(18), '/dev/ttyUSB1', '/dev/ttyUSB2', '/dev/ttyUSB10']);
    expect(await values('#other-checks')).toEqual(['/dev/ttyS0', 'COM1']);
    expect(await page.locator('#other-ports').isVisible()).toBe(true);

    const longBox = page.locator('#port-checks label').first();
    const shown = await longBox.locator('span').textContent();
    expect(shown).toMatch(/^\/dev\/serial.*….*if00-port0 - USB$/);
    expect(await longBox.getAttribute('title')).toBe(`${byId} - USB`);

    await page.locator('#select-all').check();
    expect(await page.locator('#other-checks input:checked').count()).toBe(0);
    // A port that is not USB can still be ticked by hand.
    await page.locator('#other-checks input[value="/dev/ttyS0"]').check();
    expect(await page.locator('#select-all').isChecked()).toBe(true);
    await page.locator('#start-all').click();
    expect(await batchPorts(page)).toEqual([[byId, '/dev/ttyUSB1', '/dev/ttyUSB2', '/dev/ttyUSB10', '/dev/ttyS0']]);
    const label = await page.locator(`.batch-row[data-port="${byId}"] .row-label`).evaluate((el) => ({
      text: el.textContent!,
      title: (el as HTMLElement).title,
      fits: el.scrollWidth <= el.clientWidth,
    }));
    expect(label).toMatchObject({ title: `${byId} - USB`, fits: true });
    expect(label.text).toMatch(/….*-if00-port0 - USB$/);
  });

  it('in automatic mode says it waits, counts its boards and marks one unplugged after its job', async () => {
    const { page, errors } = await open(`/factory?${query}`);
    const answerPorts = async (names: string[]) => {
      await expect.poll(() => pending(page, 'list_serial_ports')).toBe(1);
      await settle(page, 'list_serial_ports', { result: usbPorts(names) });
    };
    await answerPorts(['/dev/ttyUSB0']);
    expect(await page.locator('#auto-status').isVisible()).toBe(false);
    await page.locator('#auto-flash').check();
    expect(await page.locator('#auto-status').textContent()).toBe('等待插入…');
    expect(await tally(page)).toBe('成功 0 · 失败 0 · 已取消 0 · 进行中 0 · 自动模式已完成 0');
    await answerPorts(['/dev/ttyUSB0']);
    await answerPorts(['/dev/ttyUSB0', '/dev/ttyUSB1']);
    await expect.poll(() => batchPorts(page)).toEqual([['/dev/ttyUSB1']]);
    expect(await tally(page)).toBe('成功 0 · 失败 0 · 已取消 0 · 进行中 1 · 自动模式已完成 0');

    await emit(page, 'batch-complete', { port: '/dev/ttyUSB1', success: true, message: '固件烧录成功' });
    await settle(page, 'flash_batch', { result: { succeeded: ['/dev/ttyUSB1'], failed: [] } });
    await expect.poll(() => tally(page)).toBe('成功 1 · 失败 0 · 已取消 0 · 进行中 0 · 自动模式已完成 1');
    expect((await shownRows(page)).map((row) => [row.port, row.unplugged])).toEqual([['/dev/ttyUSB1', false]]);

    await answerPorts(['/dev/ttyUSB0']);
    await expect.poll(async () => (await shownRows(page)).map((row) => [row.port, row.unplugged])).toEqual([['/dev/ttyUSB1', true]]);
    expect(await page.locator('.batch-row .unplugged').textContent()).toBe('已拔出');

    // The next board on the same port clears the mark and starts afresh.
    await answerPorts(['/dev/ttyUSB0', '/dev/ttyUSB1']);
    await expect.poll(() => batchPorts(page)).toEqual([['/dev/ttyUSB1'], ['/dev/ttyUSB1']]);
    expect((await shownRows(page)).map((row) => [row.state, row.unplugged])).toEqual([['running', false]]);

    await page.locator('#auto-flash').uncheck();
    expect(await page.locator('#auto-status').isVisible()).toBe(false);
    expect(await tally(page)).toBe('成功 0 · 失败 0 · 已取消 0 · 进行中 1');
    expect(errors).toEqual([]);
  });

  it('opened again during a batch, shows its running jobs and stops them', async () => {
    const running = [
      { port: '/dev/ttyUSB3', firmware_path: 'fw/vesk/1.0', flasher: 'built-in', kind: 'batch', progress: { stage: 'flashing', percentage: 55, message: 'app.bin: 50%' } },
      { port: '/dev/ttyUSB0', firmware_path: 'fw/vesk/1.0', flasher: 'built-in', kind: 'batch', progress: null },
      { port: '/dev/ttyUSB9', firmware_path: 'other', flasher: 'espflash', kind: 'single', progress: { percentage: 20 } },
    ];
    const { page, errors } = await open(`/factory?${query}`, {
      fixture: {
        answers: {
          list_serial_ports: { result: usbPorts(['/dev/ttyUSB0', '/dev/ttyUSB3']) },
          running_jobs: { result: running },
          cancel_batch: { result: null },
        },
      },
    });
    await expect.poll(async () => (await shownRows(page)).map((row) => [row.port, row.state])).toEqual([
      ['/dev/ttyUSB3', 'running'],
      ['/dev/ttyUSB0', 'running'],
    ]);
    expect(await page.locator('.batch-row[data-port="/dev/ttyUSB3"] .bar').evaluate((bar) => (bar as HTMLElement).style.width)).toBe('55%');
    expect(await tally(page)).toBe('成功 0 · 失败 0 · 已取消 0 · 进行中 2');
    expect(await page.locator('#stop-all').isEnabled()).toBe(true);
    await page.locator('#select-all').check();
    expect(await page.locator('#start-all').isDisabled()).toBe(true);

    await page.locator('#stop-all').click();
    expect(await calls(page, 'cancel_batch')).toEqual([{}]);
    for (const port of ['/dev/ttyUSB3', '/dev/ttyUSB0']) {
      await emit(page, 'batch-complete', { port, success: false, message: '烧录失败: 已取消' });
    }
    expect(await tally(page)).toBe('成功 0 · 失败 0 · 已取消 2 · 进行中 0');
    expect(await page.locator('#stop-all').isDisabled()).toBe(true);
    expect(await page.locator('#start-all').isEnabled()).toBe(true);
    expect(errors).toEqual([]);
  });

  it.each([
    ['without a flasher sends the batch request of old', query, {}],
    ['hands the flasher on', factoryQuery({ ...choice, flasher: 'espflash' }), { flasher: 'espflash' }],
  ])('%s', async (_, search, extra) => {
    const { page } = await open(`/factory?${search}`, { fixture: { answers: { list_serial_ports: { result: usbPorts(['COM3']) } } } });
    await page.locator('#select-all').check();
    await page.locator('#start-all').click();
    const request = { ports: ['COM3'], firmware_path: 'fw/vesk/1.0', include_littlefs: false, custom_baud: null, ...extra };
    const sent = await calls(page, 'flash_batch');
    expect(sent).toEqual([{ request }]);
    expect(Object.keys((sent[0] as { request: object }).request)).toEqual(Object.keys(request));
  });

  it.each([
    [800, 600, 3, 2],
    [1280, 800, 5, 3],
  ])('at %i x %i uses the width: %i port columns, %i row columns', async (width, height, portColumns, rowColumns) => {
    const { page } = await open(`/factory?${query}`, {
      viewport: { width, height },
      fixture: { answers: { list_serial_ports: { result: usbPorts(PORTS_32.slice(0, 8)) } } },
    });
    await page.locator('#select-all').check();
    await page.locator('#start-all').click();
    const columns = await page.evaluate(() => {
      const count = (css: string) => new Set([...document.querySelectorAll(css)].map((el) => Math.round(el.getBoundingClientRect().left))).size;
      return { ports: count('#port-checks label'), rows: count('.batch-row'), overflow: document.documentElement.scrollWidth > innerWidth };
    });
    expect(columns).toEqual({ ports: portColumns, rows: rowColumns, overflow: false });
  });
});
