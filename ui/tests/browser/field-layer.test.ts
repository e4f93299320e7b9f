import { describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import { fieldText } from '../../src/field/field';
import { useBrowser } from '../support/harness';

const open = useBrowser();

const openField = (viewport = { width: 800, height: 600 }) => open('/sync?port=COM3&firmwarePath=fw', { manualFrames: true, viewport });
const drawn = (page: Page) => page.locator('.field-text').textContent();
const step = (page: Page, count: number) => page.evaluate((n) => window.__frames__.step(n), count);

describe('background field', () => {
  it('fills 800 x 600 with 69 x 42 cells, first row "-/0..." at frame 0', async () => {
    const { page } = await openField();
    const text = await drawn(page);
    expect(text).toBe(fieldText({ cols: 69, rows: 42 }, 0));
    expect(text!.split('\n')[0].slice(0, 3)).toBe('-/0');
  });

  it('advances one frame per display frame and wraps after 1439', async () => {
    const { page } = await openField();
    const grid = { cols: 69, rows: 42 };
    await step(page, 1);
    expect(await drawn(page)).toBe(fieldText(grid, 1));
    await step(page, 1438);
    expect(await drawn(page)).toBe(fieldText(grid, 1439));
    await step(page, 1);
    expect(await drawn(page)).toBe(fieldText(grid, 0));
  });

  it('follows the window size', async () => {
    const { page } = await openField();
    await page.setViewportSize({ width: 1024, height: 768 });
    await expect.poll(() => drawn(page)).toBe(fieldText({ cols: 88, rows: 54 }, 0));
  });

  it('lets the pointer through to what lies beneath and stays behind the card', async () => {
    const { page } = await openField();
    const layer = await page.locator('.field-layer').evaluate((el) => ({
      firstChild: el.parentElement!.firstElementChild === el,
      pointerEvents: getComputedStyle(el).pointerEvents,
      position: getComputedStyle(el).position,
      zIndex: getComputedStyle(el).zIndex,
      hitAtCorner: document.elementFromPoint(4, 4)?.className,
    }));
    expect(layer).toEqual({ firstChild: true, pointerEvents: 'none', position: 'fixed', zIndex: '0', hitAtCorner: 'container-center sync-container' });
    const before = await drawn(page);
    await page.mouse.move(10, 10);
    await page.mouse.down();
    await page.mouse.move(200, 150);
    await page.mouse.up();
    expect(await drawn(page)).toBe(before);
  });
});
