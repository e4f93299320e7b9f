// Reading the factory page as a person sees it.
import type { Page } from 'playwright-core';
import { emitAll } from './mock-calls';

export interface ShownRow {
  port: string;
  label: string;
  state: string;
  mark: string | null;
  bar: string;
  unplugged: boolean;
  board: string | null;
}

export const shownRows = (page: Page): Promise<ShownRow[]> =>
  page.locator('.batch-row').evaluateAll((all) =>
    all.map((row) => {
      const visible = (css: string) => {
        const el = row.querySelector<HTMLElement>(css)!;
        return el.closest('[hidden]') ? null : el.textContent;
      };
      return {
        port: (row as HTMLElement).dataset.port!,
        label: row.querySelector('.row-label')!.textContent!,
        state: (row as HTMLElement).dataset.state!,
        mark: visible('.mark'),
        bar: getComputedStyle(row.querySelector('.bar')!).backgroundColor,
        unplugged: visible('.unplugged') !== null,
        board: visible('.board'),
      };
    }),
  );

export const tally = (page: Page) => page.locator('#tally').textContent();

// A 32-port batch: 29 succeed, one fails, one is cancelled, one still runs.
export const PORTS_32 = Array.from({ length: 32 }, (_, i) => `/dev/ttyUSB${i}`);

export async function runBatchOf32(page: Page): Promise<void> {
  await page.locator('#select-all').check();
  await page.locator('#start-all').click();
  const events: [string, unknown][] = PORTS_32.slice(0, 29).flatMap((port, i) => [
    ['batch-progress', { port, stage: 'completed', percentage: 100, message: '烧录完成！' }],
    ['batch-complete', { port, success: true, message: '固件烧录成功', chip: 'ESP32', mac: `24:0a:c4:00:00:${i.toString(16).padStart(2, '0')}` }],
  ]);
  events.push(
    ['batch-progress', { port: '/dev/ttyUSB29', stage: 'flashing', percentage: 47, message: 'app.bin: 46%' }],
    ['batch-complete', { port: '/dev/ttyUSB29', success: false, message: '烧录失败: 设备没有应答: 请按住 BOOT 键，再按一下 RESET 键，然后重试' }],
    ['batch-progress', { port: '/dev/ttyUSB30', stage: 'flashing', percentage: 30, message: 'app.bin: 25%' }],
    ['batch-complete', { port: '/dev/ttyUSB30', success: false, message: '烧录失败: 已取消' }],
    ['batch-progress', { port: '/dev/ttyUSB31', stage: 'flashing', percentage: 62, message: 'app.bin: 60%' }],
  );
  await emitAll(page, events);
}
