// Jobs through the stand-in writing exactly as the real espflash does (its bar on a
// terminal, redrawn with carriage returns and escape sequences, "pos/len" and no percent
// sign): the flash page's bar moves inside every image, and a failure reads as plain text.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, it } from 'node:test';
import { choose, click, configState, syncState } from '../helpers/pages.js';
import { buildDir } from '../helpers/paths.js';
import { imageBegins, startPercent, toolPercent } from '../helpers/percent.js';
import { openSession } from '../helpers/session.js';
import { step, waitFor } from '../helpers/steps.js';

const port = `/dev/ttyE2E${process.pid}real`;
const images = ['bootloader.bin', 'partitions.bin', 'app.bin'];
// Bar positions per image and the time between them: slow enough for several readings of
// the page per image on a loaded machine. The second image, photographed mid-way, is slower.
const STEPS = 20;
const SLOW_STEPS = 40;
const STEP_MS = 200;
const shotFile = path.join(buildDir, 'e2e', 'real-tool-mid-image.png');

const width = (state) => Number.parseFloat(state.barWidth);
// The tool's percentage a status line of image `image` shows, or null for another line.
function toolValue(status, image) {
  const m = new RegExp(`^${image.replace('.', '\\.')}: (\\d+)%$`).exec(status ?? '');
  return m ? Number(m[1]) : null;
}

describe('the real tool\'s output in the real window', () => {
  let session;
  let workspace;
  let app;
  const guarded = (fn) => step(() => app, fn);

  before(async () => {
    session = await openSession({ fakePorts: [port] });
    ({ workspace, app } = session);
  });

  after(async () => {
    await session?.close();
  });

  async function openFlashPage() {
    await waitFor('the configuration page with its port', async () => {
      const s = await configState(app).catch(() => null);
      return s?.path === '/index.html' && s.port.options.length === 2;
    });
    await click(app, 'input[name="env"][value="vesk"]');
    await choose(app, '#version-select', '1.10.0');
    await choose(app, '#port-select', port);
    await click(app, 'input[name="flasher"][value="espflash"]');
    assert.equal((await configState(app)).littleFs, false, 'three images: LittleFS left out');
    await click(app, '#confirm');
    await waitFor('the flash page', async () => (await syncState(app)).startDisabled === false);
  }

  const finished = (s) => s.result && !s.startDisabled;

  it('moves the bar inside each image, from the tool\'s pos/len', guarded(async (t) => {
    await openFlashPage();
    workspace.setScript([`real ok ${STEPS} ${STEP_MS}`, 'run 2', `real ok ${SLOW_STEPS} ${STEP_MS}`]);
    await click(app, '#start');

    const readings = [];
    let shot = null;
    for (const deadline = Date.now() + 90000; Date.now() < deadline;) {
      const state = await syncState(app);
      readings.push(state);
      if (finished(state)) break;
      const value = toolValue(state.status, images[1]);
      if (!shot && value !== null && value >= 10 && value <= 40) {
        fs.mkdirSync(path.dirname(shotFile), { recursive: true });
        const taken = await app.screenshot('real-tool-mid-image', path.dirname(shotFile));
        fs.renameSync(taken, shotFile);
        shot = { before: state, after: await syncState(app) };
      }
    }
    const last = readings.at(-1);
    assert.ok(finished(last), `the job did not end; last seen: ${JSON.stringify(last)}`);
    assert.equal(last.result.text, '固件烧录成功');

    images.forEach((image, k) => {
      const i = k + 1;
      const steps = i === 2 ? SLOW_STEPS : STEPS;
      const low = imageBegins(i, 3);
      const high = startPercent(i, 3);
      const seen = readings.filter((s) => toolValue(s.status, image) !== null);
      // Each value is a drawing's pos × 100 ÷ len, whole, and the bar stands where it puts it.
      const drawn = new Set(Array.from({ length: steps + 1 }, (_, pos) => Math.floor((pos * 100) / steps)));
      for (const s of seen) {
        const v = toolValue(s.status, image);
        assert.ok(drawn.has(v), `${image}: ${v}% is no pos/len of a ${steps}-step bar`);
        assert.equal(width(s), toolPercent(v, i, 3), `${image}: the bar at ${v}%`);
      }
      const inside = [...new Set(seen.map(width))].filter((w) => w > low && w < high);
      t.diagnostic(`${image}: bar read at ${inside.join(', ')} (image from ${low} to ${high})`);
      assert.ok(inside.length >= 3, `${image}: the bar was read inside the image only at ${JSON.stringify(inside)}`);
      inside.forEach((w, n) => assert.ok(n === 0 || w > inside[n - 1], `${image}: the bar went back: ${inside}`));
    });

    assert.ok(shot, 'no reading of partitions.bin mid-way to photograph');
    for (const state of [shot.before, shot.after]) {
      const v = toolValue(state.status, images[1]);
      assert.ok(v !== null && v > 0 && v < 100, `not mid-image around the screenshot: ${state.status}`);
      assert.equal(state.result, null);
      assert.equal(state.startDisabled, true);
      assert.match(state.summary, /LittleFS：否$/);
    }
    assert.ok(fs.statSync(shotFile).size > 0);
    t.diagnostic(`mid-image screenshot: ${shotFile} (${shot.before.status} → ${shot.after.status})`);
  }));

  it('shows a failing job\'s reason as plain text: no escape sequences, the bar as it was left', guarded(async () => {
    workspace.setScript(['real fail 10 20']);
    await click(app, '#start');
    const state = await waitFor('the result line', async () => {
      const s = await syncState(app);
      return finished(s) ? s : null;
    }, 60000);
    const text = state.result.text;
    assert.equal(state.result.color, 'rgb(248, 113, 113)');
    assert.match(text, /^(烧录失败: )?espflash 执行失败:\nSTDERR: /);
    assert.doesNotMatch(text, /[\x1b\r]/, `escape sequence or carriage return in ${JSON.stringify(text)}`);
    // Of the redrawn bar only its last drawing is left, as on a terminal.
    const bars = text.split('\n').filter((line) => /^\[\d\d:\d\d:\d\d\] \[/.test(line));
    assert.equal(bars.length, 1, `bar lines: ${JSON.stringify(bars)}`);
    assert.match(bars[0], /\]\s+5\/10\s+0x1000$/);
    assert.ok(text.includes('Error: espflash::timeout\n\n  × Error while running FlashData command\n'), text);
    // The step it had reached is in the failure's text, not left on the line above it.
    assert.equal(state.status, '');
  }));
});
