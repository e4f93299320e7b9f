// The board's own values on the flash page and the factory rows, and the factory page's
// view of the values to come: next serial, range, the CSV and its rows left, used up.
import { describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import { factoryQuery, syncQuery } from '../../src/config/logic';
import { useBrowser } from '../support/harness';
import { calls, emit, pending, settle, usbPorts } from '../support/mock-calls';

const open = useBrowser();
const choice = { env: 'corvenna', version: '2.0', firmwarePath: 'fw/corvenna/2.0', includeLittleFS: false, flasher: 'built-in' as const };
const factory = `/factory?${factoryQuery(choice)}`;
const listed = { list_serial_ports: { result: usbPorts(['COM3', 'COM4']) } };
const status = (over: Record<string, unknown> = {}) => ({
  result: { next: { serial: 'SN-0043' }, range: [1, 5000], station: 'A2', csv_rows_left: null, exhausted: null, ...over },
});

const shown = (page: Page, css: string) => page.locator(css).evaluate((el) => (el.closest('[hidden]') ? null : el.textContent));
const statusCalls = (page: Page) => calls(page, 'per_board_status');

describe('per-board values', () => {
  it('the flash page shows the values its board got, and those of a job found running', async () => {
    const { page, errors } = await open(`/sync?${syncQuery({ ...choice, port: 'COM3' })}`, {
      fixture: { answers: { running_jobs: { result: [] } } },
    });
    await page.locator('#start').click();
    expect(await shown(page, '#job .values')).toBeNull();
    await emit(page, 'flash-complete', { success: true, message: '固件烧录成功', chip: 'ESP32-S3', mac: '24:0a:c4:12:34:56', per_board: { serial: 'SN-0042' } });
    await expect.poll(() => shown(page, '#job .values')).toBe('serial SN-0042');

    const { page: again } = await open(`/sync?${syncQuery({ ...choice, port: 'COM4' })}`, {
      fixture: {
        answers: {
          running_jobs: {
            result: [{ port: 'COM4', firmware_path: choice.firmwarePath, flasher: 'built-in', kind: 'single', progress: { stage: 'flashing', percentage: 40, message: 'x' }, per_board: { serial: 'SN-0050' } }],
          },
        },
      },
    });
    await expect.poll(() => shown(again, '#job .values')).toBe('serial SN-0050');
    expect(errors).toEqual([]);
  });

  it('the factory page shows what comes next, asks again as boards end, and each row shows its board’s values', async () => {
    const { page, errors } = await open(factory, { fixture: { answers: { ...listed, running_jobs: { result: [] } } } });
    await expect.poll(() => pending(page, 'per_board_status')).toBe(1);
    expect(await statusCalls(page)).toEqual([{ role: 'corvenna', version: '2.0' }]);
    expect(await page.locator('#per-board').isHidden()).toBe(true);
    await settle(page, 'per_board_status', status());
    await expect.poll(() => shown(page, '#per-board-status')).toBe('下一个: serial SN-0043 · 范围 1–5000 · 工位 A2');
    expect(await shown(page, '#exhausted')).toBeNull();

    await page.locator('#select-all').check();
    await page.locator('#start-all').click();
    await emit(page, 'batch-complete', { port: 'COM3', success: true, message: '固件烧录成功', per_board: { serial: 'SN-0043' } });
    await expect.poll(() => shown(page, '.batch-row[data-port="COM3"] .values')).toBe('serial SN-0043');
    expect(await shown(page, '.batch-row[data-port="COM4"] .values')).toBeNull();
    await expect.poll(() => pending(page, 'per_board_status')).toBe(1);
    await settle(page, 'per_board_status', status({ next: { serial: 'SN-0044' } }));
    await expect.poll(() => shown(page, '#per-board-status')).toBe('下一个: serial SN-0044 · 范围 1–5000 · 工位 A2');
    expect(errors).toEqual([]);
  });

  it('passes the CSV the operator types to the status and the batch; Enter in its field starts nothing', async () => {
    const { page } = await open(factory, { fixture: { answers: listed } });
    await settle(page, 'per_board_status', status());
    await page.locator('#select-all').check();
    const field = page.getByLabel('CSV 文件');
    await field.fill('  D:\\产线\\serials.csv ');
    await field.press('Enter');
    await expect.poll(() => pending(page, 'per_board_status')).toBe(1);
    expect((await statusCalls(page)).at(-1)).toEqual({ role: 'corvenna', version: '2.0', values_csv: 'D:\\产线\\serials.csv' });
    expect(await calls(page, 'flash_batch')).toEqual([]);
    await settle(page, 'per_board_status', status({ csv_rows_left: 12 }));
    await expect.poll(() => shown(page, '#per-board-status')).toBe('下一个: serial SN-0043 · 范围 1–5000 · 工位 A2 · CSV 剩余 12 行');

    await page.locator('#start-all').click();
    const [batch] = (await calls(page, 'flash_batch')) as { request: Record<string, unknown> }[];
    expect(batch.request).toMatchObject({ ports: ['COM3', 'COM4'], values_csv: 'D:\\产线\\serials.csv' });

    // A CSV that cannot be read says why, beside what is known.
    await field.fill('/nowhere.csv');
    await field.press('Tab');
    await expect.poll(() => pending(page, 'per_board_status')).toBe(1);
    await settle(page, 'per_board_status', { error: '/nowhere.csv: No such file or directory' });
    await expect.poll(() => shown(page, '#per-board-status')).toBe(
      '下一个: serial SN-0043 · 范围 1–5000 · 工位 A2 · CSV 剩余 12 行 · /nowhere.csv: No such file or directory',
    );
  });

  it('picks the CSV in the system’s file dialog; a dismissed or failing dialog leaves the field as it was', async () => {
    const { page, errors } = await open(factory, { fixture: { answers: listed } });
    await settle(page, 'per_board_status', status());
    const field = page.getByLabel('CSV 文件');
    const choose = page.getByRole('button', { name: '选择…' });
    const asked = { title: '选择 CSV 文件', filter: '*.csv' };

    await choose.click();
    await expect.poll(() => pending(page, 'choose_file')).toBe(1);
    expect(await calls(page, 'choose_file')).toEqual([asked]);
    // One dialog at a time.
    expect(await choose.isDisabled()).toBe(true);
    await settle(page, 'choose_file', { result: 'D:\\产线\\serials.csv' });
    await expect.poll(() => field.inputValue()).toBe('D:\\产线\\serials.csv');
    await expect.poll(() => pending(page, 'per_board_status')).toBe(1);
    expect((await statusCalls(page)).at(-1)).toEqual({ role: 'corvenna', version: '2.0', values_csv: 'D:\\产线\\serials.csv' });
    await settle(page, 'per_board_status', status({ csv_rows_left: 3 }));
    await expect.poll(() => shown(page, '#per-board-status')).toBe('下一个: serial SN-0043 · 范围 1–5000 · 工位 A2 · CSV 剩余 3 行');
    expect(await choose.isEnabled()).toBe(true);

    const statusAsked = (await statusCalls(page)).length;
    for (const [answer, line] of [
      [{ result: null }, '下一个: serial SN-0043 · 范围 1–5000 · 工位 A2 · CSV 剩余 3 行'],
      [{ error: 'the file dialog could not be shown: 0x80004005' }, '下一个: serial SN-0043 · 范围 1–5000 · 工位 A2 · CSV 剩余 3 行 · the file dialog could not be shown: 0x80004005'],
    ] as const) {
      await choose.click();
      await expect.poll(() => pending(page, 'choose_file')).toBe(1);
      await settle(page, 'choose_file', answer);
      await expect.poll(() => choose.isEnabled()).toBe(true);
      expect(await field.inputValue()).toBe('D:\\产线\\serials.csv');
      expect(await shown(page, '#per-board-status')).toBe(line);
    }
    expect(await statusCalls(page)).toHaveLength(statusAsked);

    // Its path goes with the batch like a typed one.
    await page.locator('#select-all').check();
    await page.locator('#start-all').click();
    const [batch] = (await calls(page, 'flash_batch')) as { request: Record<string, unknown> }[];
    expect(batch.request).toMatchObject({ values_csv: 'D:\\产线\\serials.csv' });
    expect(errors).toEqual(['choose_file failed: the file dialog could not be shown: 0x80004005']);
  });

  it('once the numbers or rows are used up, says so and starts nothing', async () => {
    for (const exhausted of ['序列号已用完', 'CSV 中没有未使用的行']) {
      const { page } = await open(factory, { fixture: { answers: listed } });
      await page.locator('#select-all').check();
      expect(await page.locator('#start-all').isEnabled()).toBe(true);
      await settle(page, 'per_board_status', status({ next: {}, csv_rows_left: 0, exhausted }));
      await expect.poll(() => shown(page, '#exhausted')).toBe(exhausted);
      expect(await page.locator('#start-all').isDisabled()).toBe(true);
      expect(await page.locator('#auto-flash').isDisabled()).toBe(true);
      await page.locator('#tally').click();
      await page.keyboard.press('Enter');
      expect(await calls(page, 'flash_batch')).toEqual([]);
    }
  });

  it('for a package without per-board values shows none of it and sends the request of old', async () => {
    const { page } = await open(factory, { fixture: { answers: { ...listed, per_board_status: { result: null } } } });
    await page.locator('#select-all').check();
    await page.locator('#start-all').click();
    const [batch] = (await calls(page, 'flash_batch')) as { request: Record<string, unknown> }[];
    expect(batch.request).not.toHaveProperty('values_csv');
    expect(await page.locator('#per-board').isHidden()).toBe(true);
  });
});
