// Script time of the background field per display frame at 1920 x 1080 in Chromium.
// Each frame step is timed with the performance API around its own callback; the
// DevTools ScriptDuration metric over the same frames is printed as a cross-check.
import { launchChromium } from '../tests/support/browser';
import { serveDist } from '../tests/support/static-server';

const FRAMES = 600;

declare global {
  interface Window {
    __frameTimes__: number[];
  }
}

function timeFrameCallbacks(): void {
  const request = window.requestAnimationFrame.bind(window);
  window.__frameTimes__ = [];
  window.requestAnimationFrame = (callback) =>
    request((time) => {
      const start = performance.now();
      callback(time);
      window.__frameTimes__.push(performance.now() - start);
    });
}

const percentile = (sorted: number[], p: number) => sorted[Math.min(sorted.length - 1, Math.floor(p * sorted.length))];

const [browser, server] = await Promise.all([launchChromium(), serveDist()]);
try {
  const context = await browser.newContext({ viewport: { width: 1920, height: 1080 } });
  const page = await context.newPage();
  await page.addInitScript(timeFrameCallbacks);
  await page.goto(`${server.origin}/sync?port=COM3&firmwarePath=fw`);
  const cdp = await context.newCDPSession(page);
  await cdp.send('Performance.enable');
  const scriptSeconds = async () =>
    ((await cdp.send('Performance.getMetrics')).metrics.find((m) => m.name === 'ScriptDuration')?.value ?? 0);

  // Let start-up settle, then measure a fixed number of frames.
  await page.waitForFunction(() => window.__frameTimes__.length >= 30);
  const [firstFrame, firstScript] = [await page.evaluate(() => window.__frameTimes__.length), await scriptSeconds()];
  await page.waitForFunction((n) => window.__frameTimes__.length >= n, firstFrame + FRAMES, { timeout: 120_000 });
  const [times, lastScript] = [await page.evaluate(() => window.__frameTimes__.slice()), await scriptSeconds()];
  const measured = times.slice(firstFrame);
  const sorted = [...measured].sort((a, b) => a - b);
  const mean = measured.reduce((sum, t) => sum + t, 0) / measured.length;
  const grid = await page.locator('.field-text').evaluate((el) => {
    const lines = el.textContent!.split('\n');
    return `${lines[0].length} x ${lines.length - 1}`;
  });

  console.log(`field frame at 1920 x 1080 (${grid} cells), ${measured.length} frames:`);
  console.log(
    `  frame step script time: mean ${mean.toFixed(3)} ms, median ${percentile(sorted, 0.5).toFixed(3)} ms, ` +
      `p95 ${percentile(sorted, 0.95).toFixed(3)} ms (target <= 2 ms)`,
  );
  console.log(`  DevTools ScriptDuration per frame: ${(((lastScript - firstScript) * 1000) / measured.length).toFixed(3)} ms`);
} finally {
  await browser.close();
  await server.close();
}
