// The factory page's line of today's total from the flash log and its folder's button.
import { describe, expect, it } from 'vitest';
import { factoryQuery } from '../../src/config/logic';
import { useBrowser } from '../support/harness';
import { calls, emit, pending, settle, usbPorts } from '../support/mock-calls';

const open = useBrowser();
const query = factoryQuery({ env: 'vesk', version: '1.0', firmwarePath: 'fw/vesk/1.0', includeLittleFS: false, flasher: 'built-in' });
const LOG = '/home/operator/.local/state/oriel-flint/flash-log.csv';

describe("factory page's record of the day", () => {
  it('shows the log’s total on opening and asks again as each board ends, drawing only the latest answer', async () => {
    const { page, errors } = await open(`/factory?${query}`, {
      fixture: { answers: { list_serial_ports: { result: usbPorts(['COM3', 'COM4']) } } },
    });
    const today = page.locator('#today');
    await expect.poll(() => pending(page, 'flash_log_today')).toBe(1);
    await settle(page, 'flash_log_today', { result: { succeeded: 41, failed: 2, path: LOG } });
    await expect.poll(() => today.textContent()).toBe('今日 成功 41 · 失败 2');
    expect(await today.getAttribute('title')).toBe(LOG);

    await page.locator('#select-all').check();
    await page.locator('#start-all').click();
    // Progress asks nothing; two boards that end together ask twice, and an answer that
    // comes late is not drawn over a newer one.
    await emit(page, 'batch-progress', { port: 'COM3', stage: 'flashing', percentage: 50, message: 'x' });
    await emit(page, 'batch-complete', { port: 'COM3', success: true, message: '固件烧录成功' });
    await emit(page, 'batch-complete', { port: 'COM4', success: false, message: '烧录失败: x' });
    expect(await pending(page, 'flash_log_today')).toBe(2);
    await settle(page, 'flash_log_today', { result: { succeeded: 42, failed: 3, path: LOG } }, 1);
    await expect.poll(() => today.textContent()).toBe('今日 成功 42 · 失败 3');
    await settle(page, 'flash_log_today', { result: { succeeded: 42, failed: 2, path: LOG } }, 0);
    await page.waitForTimeout(50);
    expect(await today.textContent()).toBe('今日 成功 42 · 失败 3');
    expect(errors).toEqual([]);
  });

  it('opens the log’s folder, and says so when the system cannot', async () => {
    const { page } = await open(`/factory?${query}`, {
      fixture: { answers: { list_serial_ports: { result: [] }, flash_log_today: { result: { succeeded: 0, failed: 0, path: null } } } },
    });
    await expect.poll(() => page.locator('#today').textContent()).toBe('今日 成功 0 · 失败 0');
    await page.locator('#open-log').click();
    await expect.poll(() => calls(page, 'open_log_folder')).toHaveLength(1);
    await settle(page, 'open_log_folder', { error: 'xdg-open not found on PATH' });
    await expect.poll(() => page.locator('#today').textContent()).toBe('无法打开记录文件夹: xdg-open not found on PATH');
  });
});
