// The stored documents as they paint before any script runs.
import { describe, expect, it } from 'vitest';
import { useBrowser } from '../support/harness';

const open = useBrowser();

describe('documents without scripts', () => {
  it.each(['/', '/sync', '/factory', '/flash', '/404'])('%s has the shared frame', async (path) => {
    const { page } = await open(path, { javaScript: false });
    const frame = await page.evaluate(() => ({
      lang: document.documentElement.lang,
      charset: document.characterSet,
      viewport: document.querySelector('meta[name="viewport"]')?.getAttribute('content'),
      sheets: [...document.querySelectorAll('link[rel="stylesheet"]')].map((l) => l.getAttribute('href')),
      scripts: [...document.querySelectorAll('script')].map((s) => s.type),
      background: getComputedStyle(document.body).backgroundColor,
    }));
    expect(frame).toEqual({
      lang: 'en',
      charset: 'UTF-8',
      viewport: 'width=device-width, initial-scale=1',
      sheets: ['/theme.css'],
      scripts: ['module'],
      background: 'rgb(43, 11, 11)',
    });
  });

  it('index.html paints the configuration page in its initial state', async () => {
    const { page } = await open('/index.html', { javaScript: false });
    expect(await page.locator('.title').textContent()).toBe('选择配置');
    expect(await page.locator('input[name="env"]').evaluateAll((radios) => radios.map((r) => [(r as HTMLInputElement).value, (r as HTMLInputElement).checked]))).toEqual([
      ['vesk', false],
      ['corvenna', false],
      ['lumbrick', false],
    ]);
    expect(await page.locator('.option').allTextContents()).toEqual(['Vesk', 'Corvenna', 'Lumbrick']);
    await expect(page.locator('#version-select').isDisabled()).resolves.toBe(true);
    expect(await page.locator('#version-select option').allTextContents()).toEqual(['无可用版本']);
    expect(await page.locator('#port-select option').allTextContents()).toEqual(['请选择串口']);
    await expect(page.locator('#toggle-littlefs').isChecked()).resolves.toBe(false);
    expect(await page.locator('label[for="toggle-littlefs"]').textContent()).toBe('是否烧录 LittleFS（默认关闭）');
    await expect(page.locator('#confirm').isDisabled()).resolves.toBe(true);
    expect(await page.locator('.actions button').evaluateAll((all) => all.map((b) => [b.textContent, (b as HTMLButtonElement).disabled]))).toEqual([
      ['批量烧录', true],
      ['确定', true],
    ]);
  });

  it.each(['/sync?env=vesk', '/factory?env=vesk'])('%s paints only the loading card', async (path) => {
    const { page } = await open(path, { javaScript: false });
    expect(await page.locator('body').innerHTML()).toBe('<div class="container-center"><div class="card">加载中...</div></div>');
  });

  it('flash.html has an empty body', async () => {
    const { page } = await open('/flash', { javaScript: false });
    expect(await page.locator('body').innerHTML()).toBe('');
  });

  it('404.html shows the not-found line in its own colours', async () => {
    const { page } = await open('/404', { javaScript: false });
    expect(await page.locator('h1').textContent()).toBe('404');
    expect(await page.locator('h2').textContent()).toBe('This page could not be found.');
    const colours = await page.locator('.not-found').evaluate((el) => [getComputedStyle(el).color, getComputedStyle(el).backgroundColor]);
    expect(colours).toEqual(['rgb(0, 0, 0)', 'rgb(255, 255, 255)']);
  });

  it('an unknown path is answered with the configuration page', async () => {
    const { page } = await open('/no/such/page', { javaScript: false });
    expect(await page.locator('.title').textContent()).toBe('选择配置');
  });
});
