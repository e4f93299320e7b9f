import { describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import { syncQuery } from '../../src/config/logic';
import { useBrowser } from '../support/harness';

const open = useBrowser();

const firmwarePath = 'C:\\Program Files\\固件\\vesk 1.0';
const query = syncQuery({ env: 'vesk', version: '1.0', port: 'COM3', firmwarePath, includeLittleFS: true });

const emit = (page: Page, event: string, payload: unknown) =>
  page.evaluate(([e, p]) => window.__mock__.emit(e as string, p), [event, payload] as const);
const barWidth = (page: Page) => page.locator('#bar').evaluate((bar) => bar.getBoundingClientRect().width);
const trackWidth = (page: Page) => page.locator('.progress').evaluate((track) => track.clientWidth);
const startDisabled = (page: Page) => page.locator('#start').isDisabled();
const resultLine = (page: Page) =>
  page.locator('#result').evaluate((el) => ({
    shown: !(el as HTMLElement).hidden,
    text: el.textContent,
    colour: getComputedStyle(el).color,
  }));
const GREEN = 'rgb(34, 197, 94)';
const RED = 'rgb(239, 68, 68)';

// The width the page set; empty means the sheet's width 0 applies.
const setWidth = (page: Page) => page.locator('#bar').evaluate((bar) => (bar as HTMLElement).style.width);

describe('flash page', () => {
  it('without a query shows "-" and keeps start disabled', async () => {
    const { page } = await open('/sync');
    expect(await page.locator('#summary').textContent()).toBe('角色：-，版本：-，串口：-，LittleFS：否');
    expect(await page.locator('.title').textContent()).toBe('参数同步');
    expect(await startDisabled(page)).toBe(true);
    expect(await resultLine(page)).toMatchObject({ shown: false });
  });

  it('starts the job and follows it to success', async () => {
    const { page, errors } = await open(`/sync?${query}`);
    await expect.poll(() => page.evaluate(() => window.__mock__.listenerCount('flash-progress'))).toBe(1);
    expect(await startDisabled(page)).toBe(false);

    await page.locator('#start').click();
    expect(await startDisabled(page)).toBe(true);
    expect(await page.evaluate(() => window.__mock__.calls)).toEqual([
      { command: 'flash_esp32', args: { request: { port: 'COM3', firmware_path: firmwarePath, include_littlefs: true, custom_baud: null } } },
    ]);

    await emit(page, 'flash-progress', { stage: 'flashing', current: 1, total: 2, percentage: 37.5, message: '烧录 app.bin (1/2)' });
    expect(await setWidth(page)).toBe('37.5%');
    expect(await page.locator('#status').textContent()).toBe('烧录 app.bin (1/2)');

    await emit(page, 'flash-progress', { stage: 'warning', percentage: 0, message: '⚠️ 警告' });
    expect(await setWidth(page)).toBe('0%');
    await expect.poll(() => barWidth(page)).toBe(0);
    await emit(page, 'flash-progress', { stage: 'completed', percentage: 100, message: '烧录完成！' });
    const track = await trackWidth(page);
    await expect.poll(() => barWidth(page)).toBeCloseTo(track, 0);

    await emit(page, 'flash-complete', { message: '固件烧录成功', success: true });
    expect(await resultLine(page)).toEqual({ shown: true, text: '固件烧录成功', colour: GREEN });
    expect(await startDisabled(page)).toBe(false);

    await page.evaluate(() => window.__mock__.settle('flash_esp32', 0, { result: null }));
    expect(await resultLine(page)).toEqual({ shown: true, text: '固件烧录成功', colour: GREEN });
    expect(await page.locator('#status').textContent()).toBe('烧录完成！');
    expect(errors).toEqual([]);
  });

  it('empties the bar and the message for payloads without them, and survives odd payloads', async () => {
    const { page, errors } = await open(`/sync?${query}`);
    await emit(page, 'flash-progress', { percentage: 60, message: 'half' });
    await emit(page, 'flash-progress', { stage: 'flashing' });
    expect(await setWidth(page)).toBe('');
    await expect.poll(() => barWidth(page)).toBe(0);
    expect(await page.locator('#status').textContent()).toBe('');
    for (const payload of [null, 'text', { percentage: '50', message: 7 }, { percentage: -5 }]) {
      await emit(page, 'flash-progress', { percentage: 60 });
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
      if (arrival === 'call') await page.evaluate(() => window.__mock__.settle('flash_esp32', 0, { error: 'port busy' }));
      else await emit(page, 'flash-complete', { message: '烧录失败: port busy', success: false });
    }
    await expect.poll(() => resultLine(page)).toEqual({ shown: true, text: shown, colour: RED });
    expect(await startDisabled(page)).toBe(false);
  });

  it('shows a failure of several lines line by line, its text unchanged', async () => {
    const { page } = await open(`/sync?${query}`);
    const rendered = () =>
      page.locator('#result').evaluate((el) => ({ text: (el as HTMLElement).innerText, height: el.getBoundingClientRect().height }));
    await emit(page, 'flash-complete', { message: '烧录失败: 未找到 espflash 工具', success: false });
    const oneLine = (await rendered()).height;

    const message = '烧录失败: 未找到 espflash 工具\n\n最后尝试路径: /home/user/.cargo/bin/espflash\n已检查的位置:\n - /usr/share/oriel-flint/bin/espflash';
    await emit(page, 'flash-complete', { message, success: false });
    expect(await resultLine(page)).toEqual({ shown: true, text: message, colour: RED });
    // As rendered: every break and indent kept, the blank line too, five lines one above the other.
    const lines = await rendered();
    expect(lines.text).toBe(message);
    expect(Math.round(lines.height / oneLine)).toBe(5);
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
    expect(await page.evaluate(() => window.__mock__.calls.length)).toBe(1);
  });

  it('goes back through history and, once left, listens and animates no more', async () => {
    const { page, errors } = await open('/', {
      manualFrames: true,
      fixture: {
        answers: {
          list_serial_ports: { result: [{ port_name: 'COM3', port_type: 'USB' }] },
          list_firmware: { result: [{ env: 'vesk', version: '1.0', path: firmwarePath }] },
        },
      },
    });
    await page.locator('.option', { hasText: 'Vesk' }).click();
    await page.locator('#port-select').selectOption('COM3');
    await page.locator('#confirm').click();
    await expect.poll(() => page.evaluate(() => window.__mock__.listenerCount('flash-complete'))).toBe(1);
    await page.locator('#start').click();
    expect(await page.evaluate(() => window.__frames__.pending())).toBe(1);

    await page.locator('#back').click();
    await page.waitForURL((url) => url.pathname === '/');
    expect(await page.locator('.title').textContent()).toBe('选择配置');
    expect(await page.evaluate(() => [window.__mock__.listenerCount('flash-progress'), window.__mock__.listenerCount('flash-complete')])).toEqual([0, 0]);
    expect(await page.evaluate(() => window.__frames__.pending())).toBe(0);
    expect(await page.locator('input[name="env"]:checked').count()).toBe(0);
    await expect.poll(() => page.evaluate(() => window.__mock__.calls.filter((c) => c.command === 'list_firmware').length)).toBe(2);

    // The job carries on natively; its late answer must not disturb the configuration page.
    await page.evaluate(() => window.__mock__.settle('flash_esp32', 0, { error: 'late failure' }));
    expect(await page.locator('.title').textContent()).toBe('选择配置');
    expect(errors).toEqual([]);
  });
});
