// The pages as a person at a bench sees them, at the window's first size and a larger one,
// with 1, 8 and 32 ports. Each screenshot is kept in test-results/ to be looked at, and
// what it should show is checked on the page it was taken of.
import { mkdirSync } from 'node:fs';
import { resolve } from 'node:path';
import { describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import { factoryQuery } from '../../src/config/logic';
import { PORTS_32, runBatchOf32, tally } from '../support/factory-view';
import { useBrowser } from '../support/harness';
import { emit, emitAll, settle, usbPorts } from '../support/mock-calls';

const open = useBrowser();
const SHOTS = resolve(__dirname, '../../test-results');
mkdirSync(SHOTS, { recursive: true });

const query = factoryQuery({ env: 'vesk', version: '1.0', firmwarePath: 'fw/vesk/1.0', includeLittleFS: false, flasher: 'built-in' });

// Everything a person needs is inside the window, nothing spills sideways, and no text of
// a control is cut off.
const fits = (page: Page) =>
  page.evaluate(() => {
    const card = document.querySelector('.card')!.getBoundingClientRect();
    const cut = [...document.querySelectorAll<HTMLElement>('.button, .tally, .title, .summary')].filter(
      (el) => el.offsetParent !== null && el.scrollWidth > el.clientWidth + 1,
    );
    return {
      cardInside: card.left >= 0 && card.right <= innerWidth && card.top >= 0 && card.bottom <= innerHeight,
      sideways: document.documentElement.scrollWidth > innerWidth,
      cut: cut.map((el) => el.id || el.className),
    };
  });

// The bars ease into their widths; a picture taken at once would show them short.
const settled = (page: Page) => page.waitForTimeout(300);

async function batchOf(page: Page, count: number): Promise<void> {
  if (count === 32) return runBatchOf32(page);
  await page.locator('#select-all').check();
  await page.locator('#start-all').click();
  for (const [i, port] of PORTS_32.slice(0, count).entries()) {
    await emit(page, 'batch-progress', { port, stage: 'flashing', percentage: 20 + 10 * i, message: `app.bin: ${10 * i}%` });
  }
  if (count > 1) await emit(page, 'batch-complete', { port: PORTS_32[1], success: false, message: '烧录失败: 与设备的连接中断: app.bin 写到 0x10400' });
  await emit(page, 'batch-complete', { port: PORTS_32[0], success: true, message: '固件烧录成功', chip: 'ESP32-S3', mac: '24:0a:c4:12:34:56' });
}

describe('screens', () => {
  for (const [width, height] of [
    [800, 600],
    [1280, 800],
  ]) {
    for (const count of [1, 8, 32]) {
      it(`factory page at ${width} x ${height} with ${count} ports`, async () => {
        const { page } = await open(`/factory?${query}`, {
          viewport: { width, height },
          fixture: { answers: { list_serial_ports: { result: usbPorts(PORTS_32.slice(0, count)) } } },
        });
        await batchOf(page, count);
        await settled(page);
        await page.screenshot({ path: `${SHOTS}/factory-${width}x${height}-${count}.png` });
        expect(await fits(page)).toEqual({ cardInside: true, sideways: false, cut: [] });
        expect(await page.locator('#tally').isVisible()).toBe(true);
        expect(await tally(page)).toMatch(/^成功 \d+ · 失败 \d+ · 已取消 \d+ · 进行中 \d+$/);
      });
    }

    it(`flash page at ${width} x ${height} with a long failure and a warning`, async () => {
      const search = 'env=vesk&version=1.0&port=%2Fdev%2FttyUSB0&firmwarePath=fw&includeLittleFS=0&flasher=built-in';
      const { page } = await open(`/sync?${search}`, { viewport: { width, height } });
      await page.locator('#start').click();
      await emit(page, 'flash-progress', { stage: 'warning', percentage: 0, message: '⚠️ 警告: 检测到包含中文的安装路径，可能导致烧录失败' });
      await emit(page, 'flash-progress', { stage: 'flashing', percentage: 61, message: 'app.bin: 64%' });
      const message = ['烧录失败: espflash 执行失败:', 'STDERR: Error: espflash::timeout', ...Array.from({ length: 30 }, (_, i) => `  × line ${i} of the reason`)].join('\n');
      await emit(page, 'flash-complete', { chip: 'ESP32-S3', mac: '24:0a:c4:12:34:56', message, success: false });
      await settled(page);
      await page.screenshot({ path: `${SHOTS}/sync-${width}x${height}.png` });
      expect(await fits(page)).toEqual({ cardInside: true, sideways: false, cut: [] });
      for (const id of ['#start', '#back', '.copy', '.warning', '.board']) expect(await page.locator(id).isVisible()).toBe(true);
    });
  }

  // One row per way a board fails, the board known where the job learnt it.
  const board = (i: number) => ({ chip: 'ESP32-S3', mac: `24:0a:c4:12:34:${i.toString(16).padStart(2, '0')}` });
  const FAILURES: [string, Record<string, string>][] = [
    ['烧录失败: 校验失败: app.bin 写入后的内容与文件不一致\n重试一次；仍失败则该板可能损坏，请放到一边', board(1)],
    [
      '烧录失败: 与设备的连接中断: app.bin 写到 0x10400\n检查数据线后重新插入，再重试；该板未写完，不能启动（第 3/3 个镜像 app.bin 已写入 1 KiB）',
      board(2),
    ],
    [
      '烧录失败: 芯片不匹配: 设备是 ESP32-C3，固件包要求 ESP32-S3\n可用于 ESP32-C3 的角色: lumbrick',
      { chip: 'ESP32-C3', mac: '58:cf:79:00:00:03' },
    ],
    ['烧录失败: 设备没有应答: 请按住 BOOT 键，再按一下 RESET 键，然后重试', {}],
    ['烧录失败: 已取消\n该板未写完', board(5)],
    ['烧录失败: 无法打开串口 /dev/ttyUSB7: 串口已断开：重新插入设备后点击刷新', {}],
    ['烧录失败: 设备报告错误: FLASH_DEFL_DATA 返回 0x0105', board(6)],
    ['烧录失败: espflash 执行失败:\nSTDERR: Error: espflash::serial_error\n  × Failed to open serial port /dev/ttyUSB6', {}],
  ];

  for (const [width, height] of [
    [800, 600],
    [1280, 800],
  ]) {
    it(`factory page at ${width} x ${height}: every kind of failure readable in its row`, async () => {
      const ports = PORTS_32.slice(0, FAILURES.length + 1);
      const { page } = await open(`/factory?${query}`, {
        viewport: { width, height },
        fixture: {
          answers: {
            list_serial_ports: { result: usbPorts(ports) },
            flash_log_today: { result: { succeeded: 118, failed: 7, path: '/home/operator/.local/state/oriel-flint/flash-log.csv' } },
            per_board_status: {
              result: { next: { serial: 'VK-202612-000119' }, range: [1, 5000], station: 'A2', csv_rows_left: null, exhausted: null },
            },
          },
        },
      });
      await page.locator('#select-all').check();
      await page.locator('#start-all').click();
      await emitAll(page, [
        ['batch-complete', { port: ports[0], success: true, message: '固件烧录成功', ...board(0), per_board: { serial: 'VK-202612-000118' } }],
        ...FAILURES.map(([message, facts], i): [string, unknown] => ['batch-complete', { port: ports[i + 1], success: false, message, ...facts }]),
      ]);
      await settle(page, 'flash_batch', { result: { succeeded: [ports[0]], failed: FAILURES.map((_, i) => ({ port: ports[i + 1], error: 'x' })) } });
      await expect.poll(() => tally(page)).toBe('成功 1 · 失败 7 · 已取消 1 · 进行中 0');
      await expect.poll(() => page.locator('#today').textContent()).toBe('今日 成功 118 · 失败 7');
      await expect.poll(() => page.locator('#per-board-status').textContent()).toBe('下一个: serial VK-202612-000119 · 范围 1–5000 · 工位 A2');
      await settled(page);
      await page.screenshot({ path: `${SHOTS}/factory-${width}x${height}-failures.png` });
      // The day's total shares the tally's line rather than taking the rows' height.
      const [tallyBox, todayBox] = await Promise.all([page.locator('#tally').boundingBox(), page.locator('#today').boundingBox()]);
      expect(todayBox!.y).toBeLessThan(tallyBox!.y + tallyBox!.height);
      const shown = await page.locator('.batch-row[data-state="failed"], .batch-row[data-state="cancelled"]').evaluateAll((all) =>
        all.map((row) => {
          const result = row.querySelector<HTMLElement>('.result')!;
          const box = row.querySelector<HTMLElement>('.result-box')!.getBoundingClientRect();
          const facts = row.querySelector<HTMLElement>('.board')!;
          return {
            text: result.textContent,
            title: result.title,
            chars: result.clientWidth / parseFloat(getComputedStyle(result).fontSize),
            cutSideways: result.scrollWidth > result.clientWidth,
            boardBelow: facts.hidden || facts.getBoundingClientRect().top >= box.bottom,
            // The next step keeps a line of its own, and the box shows every line without scrolling.
            rendered: result.innerText,
            wholeInBox: result.scrollHeight <= result.clientHeight,
          };
        }),
      );
      expect(shown.map((row) => row.text).sort()).toEqual(FAILURES.map(([message]) => message).sort());
      for (const row of shown) {
        expect(row.title).toBe(row.text);
        expect(row.chars).toBeGreaterThanOrEqual(20);
        expect(row).toMatchObject({ cutSideways: false, boardBelow: true, rendered: row.text });
        if (!row.text!.includes('serial_error')) expect(row.wholeInBox, row.text!).toBe(true);
      }
      // Pointed at, the longest reason opens to its whole text.
      const longest = page.locator('.batch-row .result', { hasText: 'serial_error' });
      await longest.hover();
      expect(await longest.evaluate((el) => el.scrollHeight <= el.clientHeight)).toBe(true);
      expect(await fits(page)).toEqual({ cardInside: true, sideways: false, cut: [] });
    });
  }

  it('a 32-port batch that ended with one failure, failure first under the tally', async () => {
    const { page } = await open(`/factory?${query}`, {
      viewport: { width: 1280, height: 800 },
      fixture: { answers: { list_serial_ports: { result: usbPorts(PORTS_32) } } },
    });
    await page.locator('#select-all').check();
    await page.locator('#start-all').click();
    await emitAll(
      page,
      PORTS_32.flatMap((port, i): [string, unknown][] => [
        ['batch-progress', { port, stage: 'flashing', percentage: i === 13 ? 41 : 100, message: 'app.bin: 40%' }],
        i === 13
          ? ['batch-complete', { port, success: false, message: '烧录失败: 与设备的连接中断: app.bin 写到 0x10400' }]
          : ['batch-complete', { port, success: true, message: '固件烧录成功', chip: 'ESP32-S3', mac: `24:0a:c4:12:34:${i.toString(16).padStart(2, '0')}` }],
      ]),
    );
    await settle(page, 'flash_batch', { result: { succeeded: PORTS_32.filter((p) => p !== '/dev/ttyUSB13'), failed: [{ port: '/dev/ttyUSB13', error: 'x' }] } });
    await expect.poll(() => tally(page)).toBe('成功 31 · 失败 1 · 已取消 0 · 进行中 0');
    await settled(page);
    await page.screenshot({ path: `${SHOTS}/factory-32-one-failure.png` });
    expect(await page.locator('.batch-row').first().getAttribute('data-port')).toBe('/dev/ttyUSB13');
    expect(await page.locator('.failed-count').textContent()).toBe('失败 1');
    expect(await fits(page)).toEqual({ cardInside: true, sideways: false, cut: [] });
  });

  it('configuration page with the keyboard on "确定"', async () => {
    const { page } = await open('/', {
      fixture: {
        answers: {
          list_serial_ports: { result: usbPorts(['COM3']) },
          list_firmware: { result: [{ env: 'vesk', version: '1.0', path: 'fw' }] },
        },
      },
    });
    await page.locator('.option', { hasText: 'Vesk' }).click();
    await page.locator('#port-select').selectOption('COM3');
    await page.locator('#confirm').focus();
    // Focus by Tab from the button before, as a keyboard user gets there.
    await page.locator('#factory').focus();
    await page.keyboard.press('Tab');
    expect(await page.evaluate(() => document.activeElement?.id)).toBe('confirm');
    await page.screenshot({ path: `${SHOTS}/config-focus.png` });
    const ring = await page.locator('#confirm').evaluate((el) => {
      const style = getComputedStyle(el);
      return [style.outlineStyle, style.outlineWidth, style.outlineColor];
    });
    expect(ring).toEqual(['solid', '2px', 'rgb(255, 209, 214)']);
    expect(await fits(page)).toEqual({ cardInside: true, sideways: false, cut: [] });
  });

  it('configuration page at 800 x 600 with a package that has no LittleFS image', async () => {
    const { page } = await open('/', {
      viewport: { width: 800, height: 600 },
      fixture: {
        answers: {
          list_serial_ports: { result: usbPorts(['COM3']) },
          list_firmware: { result: [{ env: 'vesk', version: '1.1.0', path: 'fw' }] },
          package_has_littlefs: { result: false },
        },
      },
    });
    await page.locator('.option', { hasText: 'Vesk' }).click();
    await page.locator('#port-select').selectOption('COM3');
    await expect.poll(() => page.locator('#littlefs-note').isVisible()).toBe(true);
    await page.screenshot({ path: `${SHOTS}/config-no-littlefs.png` });
    const row = await page.evaluate(() => {
      const note = document.getElementById('littlefs-note')!;
      const box = note.getBoundingClientRect();
      const card = document.querySelector('.card')!.getBoundingClientRect();
      return {
        note: note.textContent,
        inCard: box.left >= card.left && box.right <= card.right,
        cut: note.scrollWidth > note.clientWidth + 1,
        switchOff: !(document.getElementById('toggle-littlefs') as HTMLInputElement).checked,
      };
    });
    expect(row).toEqual({ note: '此固件包没有 LittleFS 镜像', inCard: true, cut: false, switchOff: true });
    expect(await fits(page)).toEqual({ cardInside: true, sideways: false, cut: [] });
  });

  it('factory page with the keyboard on a port box and on a failure\'s text', async () => {
    const { page } = await open(`/factory?${query}`, { fixture: { answers: { list_serial_ports: { result: usbPorts(PORTS_32.slice(0, 8)) } } } });
    await batchOf(page, 8);
    await page.locator('#refresh-ports').focus();
    await page.keyboard.press('Tab');
    expect(await page.evaluate(() => (document.activeElement as HTMLInputElement).value)).toBe('/dev/ttyUSB0');
    const ringOf = (css: string) => page.locator(css).evaluate((el) => [getComputedStyle(el).outlineStyle, getComputedStyle(el).outlineWidth]);
    expect(await ringOf('#port-checks label:first-child')).toEqual(['solid', '2px']);
    expect((await ringOf('#port-checks label:nth-child(2)'))[0]).toBe('none');
    await page.screenshot({ path: `${SHOTS}/factory-focus-port.png` });

    // The failure's scrolling box is reached by the keyboard too, so it can be scrolled without a mouse.
    await page.locator('.batch-row[data-port="/dev/ttyUSB1"] .copy').focus();
    await page.keyboard.press('Shift+Tab');
    expect(await page.evaluate(() => document.activeElement?.className)).toBe('result failed');
    expect(await ringOf('.batch-row[data-port="/dev/ttyUSB1"] .result')).toEqual(['solid', '2px']);
    await settled(page);
    await page.screenshot({ path: `${SHOTS}/factory-focus-failure.png` });
  });
});
