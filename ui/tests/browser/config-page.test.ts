import { describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import { useBrowser } from '../support/harness';
import type { Answer } from '../support/page-mocks';
import { calls, pending, settle } from '../support/mock-calls';

const open = useBrowser();

const ports = [
  { port_name: 'COM3', port_type: 'USB', description: 'CP2102 USB to UART', manufacturer: 'Silicon Labs', vid: 1, pid: 2 },
  { port_name: 'COM7', port_type: 'USB', description: '', manufacturer: null, vid: null, pid: null },
];
const firmware = [
  { env: 'VESK', version: '1.0', path: 'C:\\Program Files\\固件\\vesk upper' },
  { env: 'vesk', version: '1.0', path: 'lower' },
  { env: 'vesk', version: '2.0', path: 'vesk-2' },
  { env: 'corvenna', version: '1.9.0', path: 'c-1.9' },
  { env: 'Corvenna', version: '2.0', path: 'c-2' },
  { env: 'corvenna', version: '1.10.0', path: 'c-1.10' },
  { env: 'lumbrick-old', version: '0.1', path: 'never' },
];
const answered: Record<string, Answer> = { list_serial_ports: { result: ports }, list_firmware: { result: firmware } };

const options = (page: Page, select: string) =>
  page.locator(`${select} option`).evaluateAll((all) => all.map((o) => [(o as HTMLOptionElement).value, o.textContent]));
const chooseRole = (page: Page, label: string) => page.locator('.option', { hasText: label }).click();
const confirmDisabled = (page: Page) => page.locator('#confirm').isDisabled();
const factoryDisabled = (page: Page) => page.locator('#factory').isDisabled();

describe('configuration page', () => {
  it('asks for ports, then packages, and lists the ports', async () => {
    const { page, errors } = await open('/', { fixture: { answers: answered } });
    await expect.poll(() => options(page, '#port-select')).toEqual([
      ['', '请选择串口'],
      ['COM3', 'COM3 - CP2102 USB to UART'],
      ['COM7', 'COM7 - USB'],
    ]);
    expect(await page.evaluate(() => window.__mock__.calls)).toEqual([
      { command: 'list_serial_ports', args: {} },
      { command: 'list_firmware', args: {} },
    ]);
    expect(errors).toEqual([]);
  });

  it('keeps a role and the LittleFS switch chosen on the first paint, before the script ran', async () => {
    let release = () => {};
    const held = new Promise<void>((resolve) => (release = resolve));
    const { page, errors } = await open('/', {
      fixture: { answers: answered },
      waitUntil: 'commit',
      beforeLoad: (page) =>
        page.route('**/*.js', async (route) => {
          await held;
          await route.continue();
        }),
    });
    await chooseRole(page, 'Vesk');
    await page.locator('label[for="toggle-littlefs"]').click();
    release();
    await expect.poll(() => options(page, '#version-select')).toEqual([
      ['1.0', '1.0'],
      ['2.0', '2.0'],
    ]);
    expect(await page.locator('input[name="env"][value="vesk"]').isChecked()).toBe(true);
    expect(await page.locator('#toggle-littlefs').isChecked()).toBe(true);
    expect(errors).toEqual([]);
  });

  it('derives versions per role and keeps or resets the chosen one', async () => {
    const { page } = await open('/', { fixture: { answers: answered } });
    const version = page.locator('#version-select');

    await chooseRole(page, 'Vesk');
    await expect.poll(() => options(page, '#version-select')).toEqual([
      ['1.0', '1.0'],
      ['2.0', '2.0'],
    ]);
    expect(await version.inputValue()).toBe('1.0');
    await version.selectOption('2.0');

    await chooseRole(page, 'Corvenna');
    expect(await options(page, '#version-select')).toEqual([
      ['1.10.0', '1.10.0'],
      ['1.9.0', '1.9.0'],
      ['2.0', '2.0'],
    ]);
    expect(await version.inputValue()).toBe('2.0');

    await chooseRole(page, 'Lumbrick');
    expect(await options(page, '#version-select')).toEqual([['', '无可用版本']]);
    expect(await version.isDisabled()).toBe(true);

    await chooseRole(page, 'Vesk');
    expect(await version.inputValue()).toBe('1.0');
    expect(await version.isDisabled()).toBe(false);
    expect(await confirmDisabled(page)).toBe(true);
  });

  it('hands the choice to the flash page through history, without a reload', async () => {
    const { page, errors } = await open('/', { fixture: { answers: answered } });
    await chooseRole(page, 'Vesk');
    await page.locator('#port-select').selectOption('COM7');
    expect(await confirmDisabled(page)).toBe(false);
    await page.locator('label[for="toggle-littlefs"]').click();
    await page.evaluate(() => Object.assign(window, { sameDocument: true }));

    await page.locator('#confirm').click();

    expect(new URL(page.url()).pathname + new URL(page.url()).search).toBe(
      '/sync?env=vesk&version=1.0&port=COM7&firmwarePath=C%3A%5CProgram+Files%5C%E5%9B%BA%E4%BB%B6%5Cvesk+upper&includeLittleFS=1&flasher=built-in',
    );
    expect(await page.evaluate(() => 'sameDocument' in window)).toBe(true);
    expect(await page.locator('#summary').textContent()).toBe('角色：vesk，版本：1.0，串口：COM7，LittleFS：是');
    expect(errors).toEqual([]);
  });

  it('does not offer LittleFS for a package without its image, and offers it again for one with it', async () => {
    const { page, errors } = await open('/', { fixture: { answers: answered } });
    const littleFs = () =>
      page.evaluate(() => {
        const box = document.querySelector<HTMLInputElement>('#toggle-littlefs')!;
        const note = document.querySelector<HTMLElement>('#littlefs-note')!;
        return { checked: box.checked, disabled: box.disabled, note: note.hidden ? null : note.textContent };
      });
    await chooseRole(page, 'Corvenna');
    await page.locator('label[for="toggle-littlefs"]').click();
    await page.locator('#port-select').selectOption('COM3');
    await expect.poll(() => calls(page, 'package_has_littlefs')).toEqual([{ firmware_path: 'c-1.10' }]);
    // Chosen again before the first answer: that answer is for a package no longer chosen.
    await page.locator('#version-select').selectOption('2.0');
    await settle(page, 'package_has_littlefs', { result: false }, 1);
    await settle(page, 'package_has_littlefs', { result: true }, 0);
    expect(await littleFs()).toEqual({ checked: false, disabled: true, note: '此固件包没有 LittleFS 镜像' });

    await page.locator('#version-select').selectOption('1.9.0');
    await expect.poll(() => pending(page, 'package_has_littlefs')).toBe(1);
    await settle(page, 'package_has_littlefs', { result: true });
    expect(await littleFs()).toEqual({ checked: false, disabled: false, note: null });
    await page.locator('label[for="toggle-littlefs"]').click();
    expect(await littleFs()).toMatchObject({ checked: true });

    // Back to the package without one, ticked: "确定" hands it over without LittleFS.
    await page.locator('#version-select').selectOption('2.0');
    await settle(page, 'package_has_littlefs', { result: false });
    expect(await littleFs()).toEqual({ checked: false, disabled: true, note: '此固件包没有 LittleFS 镜像' });
    await page.locator('#confirm').click();
    expect(new URL(page.url()).search).toBe('?env=corvenna&version=2.0&port=COM3&firmwarePath=c-2&includeLittleFS=0&flasher=built-in');
    expect(errors).toEqual([]);
  });

  it('hands over includeLittleFS=0 when the box stays unticked', async () => {
    const { page } = await open('/', { fixture: { answers: answered } });
    await chooseRole(page, 'Corvenna');
    await page.locator('#version-select').selectOption('2.0');
    await page.locator('#port-select').selectOption('COM3');
    await page.locator('#confirm').click();
    expect(new URL(page.url()).search).toBe('?env=corvenna&version=2.0&port=COM3&firmwarePath=c-2&includeLittleFS=0&flasher=built-in');
  });

  it('logs failed lists and stays usable', async () => {
    const { page, errors } = await open('/', {
      fixture: { answers: { list_serial_ports: { error: 'no ports today' }, list_firmware: { error: 'no firmware dir' } } },
    });
    await expect.poll(() => errors.length).toBe(2);
    expect(errors.join('\n')).toMatch(/no ports today/);
    expect(errors.join('\n')).toMatch(/no firmware dir/);
    await chooseRole(page, 'Vesk');
    expect(await options(page, '#version-select')).toEqual([['', '无可用版本']]);
    expect(await options(page, '#port-select')).toEqual([['', '请选择串口']]);
    expect(await confirmDisabled(page)).toBe(true);
  });

  it('lets the last port answer win, and marks a chosen port that disappeared as gone, no longer chosen', async () => {
    const { page } = await open('/', { fixture: { answers: { list_firmware: { result: firmware } } } });
    const settle = (index: number, result: unknown) =>
      page.evaluate(([i, r]) => window.__mock__.settle('list_serial_ports', i as number, { result: r }), [index, result] as const);
    await settle(0, ports);
    await chooseRole(page, 'Vesk');
    await page.locator('#port-select').selectOption('COM3');

    await page.locator('#refresh-ports').click();
    await page.locator('#refresh-ports').click();
    expect(await page.evaluate(() => window.__mock__.pendingCount('list_serial_ports'))).toBe(2);
    await settle(1, [{ port_name: 'COM9', port_type: 'USB' }]);
    await settle(0, [{ port_name: 'COM5', port_type: 'PCI' }]);

    await expect.poll(() => options(page, '#port-select')).toEqual([
      ['', '请选择串口'],
      ['COM5', 'COM5 - PCI'],
      ['COM3', 'COM3 - 已断开'],
    ]);
    expect(await page.locator('#port-select option[value="COM3"]').isDisabled()).toBe(true);
    expect(await page.locator('#port-select').inputValue()).toBe('');
    expect(await page.locator('#port-note').textContent()).toBe('串口 COM3 已断开：重新连接后点击刷新，或选择其他串口');
    expect(await confirmDisabled(page)).toBe(true);

    // Another choice takes the mark away.
    await page.locator('#port-select').selectOption('COM5');
    expect(await page.locator('#port-note').textContent()).toBe('');
    await page.locator('#confirm').click();
    expect(new URL(page.url()).searchParams.get('port')).toBe('COM5');
  });

  it('says how to get a port when none is listed, and stops once one is', async () => {
    const { page } = await open('/', { fixture: { answers: { list_firmware: { result: firmware } } } });
    const settle = (index: number, result: unknown) =>
      page.evaluate(([i, r]) => window.__mock__.settle('list_serial_ports', i as number, { result: r }), [index, result] as const);
    // Nothing is said before the first answer.
    expect(await page.locator('#port-note').isVisible()).toBe(false);
    await settle(0, []);
    await expect.poll(() => page.locator('#port-note').textContent()).toBe('未发现串口：连接设备后点击刷新');
    expect(await page.locator('#port-note').isVisible()).toBe(true);
    await page.locator('#refresh-ports').click();
    await settle(0, ports);
    await expect.poll(() => page.locator('#port-note').isVisible()).toBe(false);
  });

  it('picks the first version when packages arrive after the role', async () => {
    const { page } = await open('/', { fixture: { answers: { list_serial_ports: { result: ports } } } });
    await chooseRole(page, 'Corvenna');
    expect(await page.locator('#version-select').isDisabled()).toBe(true);
    await page.evaluate((result) => window.__mock__.settle('list_firmware', 0, { result }), firmware);
    await expect.poll(() => page.locator('#version-select').inputValue()).toBe('1.10.0');
    expect(await page.locator('#version-select').isDisabled()).toBe(false);
  });

  it('opens the factory page with the package once role and version are chosen, no port needed', async () => {
    const { page, errors } = await open('/', { fixture: { answers: answered } });
    expect(await factoryDisabled(page)).toBe(true);
    await chooseRole(page, 'Lumbrick');
    expect(await factoryDisabled(page)).toBe(true);
    await chooseRole(page, 'Vesk');
    await page.locator('#version-select').selectOption('2.0');
    expect(await factoryDisabled(page)).toBe(false);
    expect(await confirmDisabled(page)).toBe(true);
    await page.locator('label[for="toggle-littlefs"]').click();

    await page.locator('#factory').click();
    expect(new URL(page.url()).pathname + new URL(page.url()).search).toBe(
      '/factory?env=vesk&version=2.0&firmwarePath=vesk-2&includeLittleFS=1&flasher=built-in',
    );
    expect(await page.locator('#summary').textContent()).toBe('角色：vesk，版本：2.0，LittleFS：是');
    expect(errors).toEqual([]);
  });

  it('says under "确定" what is still missing, and nothing once it is enabled', async () => {
    const { page } = await open('/', { fixture: { answers: answered } });
    const hint = page.locator('#confirm-hint');
    expect(await hint.textContent()).toBe('请选择角色和串口');
    await chooseRole(page, 'Lumbrick');
    expect(await hint.textContent()).toBe('所选角色没有可用的固件版本；请选择串口');
    await chooseRole(page, 'Vesk');
    await expect.poll(() => hint.textContent()).toBe('请选择串口');
    await page.locator('#port-select').selectOption('COM3');
    expect(await hint.textContent()).toBe('');
    expect(await confirmDisabled(page)).toBe(false);
  });

  it('remembers the flasher between runs and hands it to both pages', async () => {
    const { page } = await open('/', { fixture: { answers: answered } });
    expect(await page.locator('input[name="flasher"]:checked').getAttribute('value')).toBe('built-in');
    await page.locator('label', { hasText: 'espflash' }).click();
    await chooseRole(page, 'Vesk');
    await page.locator('#port-select').selectOption('COM3');
    await page.locator('#confirm').click();
    expect(new URL(page.url()).searchParams.get('flasher')).toBe('espflash');

    // A new run of the program: the same storage, a fresh document.
    await page.goto(new URL('/', page.url()).href);
    expect(await page.locator('input[name="flasher"]:checked').getAttribute('value')).toBe('espflash');
    await chooseRole(page, 'Vesk');
    await page.locator('#factory').click();
    expect(new URL(page.url()).search).toBe('?env=vesk&version=1.0&firmwarePath=C%3A%5CProgram+Files%5C%E5%9B%BA%E4%BB%B6%5Cvesk+upper&includeLittleFS=0&flasher=espflash');
  });
});
