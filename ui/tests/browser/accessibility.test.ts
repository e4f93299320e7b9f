// axe-core over every page in the states a person meets at a bench: no serious or critical
// finding (contrast, names of controls, roles, focusable scrolling boxes among them).
import { createRequire } from 'node:module';
import { describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import { factoryQuery } from '../../src/config/logic';
import { PORTS_32, runBatchOf32 } from '../support/factory-view';
import { useBrowser } from '../support/harness';
import { emit, usbPorts } from '../support/mock-calls';

const open = useBrowser();
const AXE = createRequire(import.meta.url).resolve('axe-core/axe.min.js');

interface Finding {
  id: string;
  impact: string | null;
  nodes: string[];
}

async function seriousFindings(page: Page): Promise<Finding[]> {
  await page.addScriptTag({ path: AXE });
  // The bars ease into their widths; let them settle before colours are read.
  await page.waitForTimeout(200);
  const findings = await page.evaluate(async () => {
    const axe = (window as unknown as { axe: { run(context: Document, options: object): Promise<{ violations: { id: string; impact: string | null; nodes: { target: unknown[] }[] }[] }> } }).axe;
    const result = await axe.run(document, { runOnly: { type: 'tag', values: ['wcag2a', 'wcag2aa', 'wcag21aa', 'best-practice'] } });
    return result.violations.map((v) => ({ id: v.id, impact: v.impact, nodes: v.nodes.map((n) => String(n.target)) }));
  });
  return findings.filter((finding) => finding.impact === 'serious' || finding.impact === 'critical');
}

describe('accessibility', () => {
  it('configuration page, nothing chosen and everything chosen', async () => {
    const { page } = await open('/', {
      fixture: {
        answers: {
          list_serial_ports: { result: usbPorts(['COM3']) },
          list_firmware: { result: [{ env: 'vesk', version: '1.0', path: 'fw' }] },
        },
      },
    });
    await expect.poll(() => page.locator('#port-select option').count()).toBe(2);
    expect(await seriousFindings(page)).toEqual([]);
    await page.locator('.option', { hasText: 'Vesk' }).click();
    await page.locator('#port-select').selectOption('COM3');
    expect(await seriousFindings(page)).toEqual([]);
  });

  it('flash page with a warning, a long failure and the board', async () => {
    const { page } = await open('/sync?env=vesk&version=1.0&port=COM3&firmwarePath=fw&includeLittleFS=0&flasher=built-in');
    await page.locator('#start').click();
    await emit(page, 'flash-progress', { stage: 'warning', percentage: 0, message: '⚠️ 警告: 检测到包含中文的安装路径，可能导致烧录失败' });
    const message = ['烧录失败: 设备没有应答: 请按住 BOOT 键，再按一下 RESET 键，然后重试', ...Array.from({ length: 20 }, (_, i) => `detail ${i}`)].join('\n');
    await emit(page, 'flash-complete', { chip: 'ESP32', mac: '24:0a:c4:12:34:56', message, success: false });
    expect(await seriousFindings(page)).toEqual([]);
  });

  it('factory page during a 32-port batch with failures, automatic mode on', async () => {
    const query = factoryQuery({ env: 'vesk', version: '1.0', firmwarePath: 'fw', includeLittleFS: false, flasher: null });
    const { page } = await open(`/factory?${query}`, {
      fixture: {
        answers: {
          list_serial_ports: {
            result: [...usbPorts(PORTS_32), { port_name: '/dev/ttyS0', port_type: 'Unknown', description: null, manufacturer: null }],
          },
        },
      },
    });
    await runBatchOf32(page);
    await page.locator('#auto-flash').check();
    expect(await seriousFindings(page)).toEqual([]);
  });

  it('a disabled button looks unlike an enabled one, also under the pointer', async () => {
    const { page } = await open('/', { fixture: { answers: { list_firmware: { result: [{ env: 'vesk', version: '1.0', path: 'fw' }] } } } });
    const look = (id: string) =>
      page.locator(id).evaluate((el) => {
        const style = getComputedStyle(el);
        return [style.backgroundColor, style.borderStyle, style.cursor];
      });
    const disabled = await look('#confirm');
    await page.locator('#confirm').hover({ force: true });
    expect(await look('#confirm')).toEqual(disabled);
    await page.locator('.option', { hasText: 'Vesk' }).click();
    await page.evaluate(() => {
      (document.getElementById('port-select') as HTMLSelectElement).append(new Option('COM3', 'COM3'));
    });
    await page.locator('#port-select').selectOption('COM3');
    const enabled = await look('#confirm');
    expect(disabled).toEqual(['rgba(0, 0, 0, 0)', 'dashed', 'not-allowed']);
    expect(enabled).toEqual(['rgb(227, 93, 106)', 'solid', 'pointer']);
  });
});
