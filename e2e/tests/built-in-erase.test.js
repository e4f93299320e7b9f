// A package whose manifest asks for the whole flash to be erased ("erase_flash": true),
// written from the factory page by the built-in flasher to two simulated boards whose flash
// an earlier firmware had filled: each row says "擦除整个闪存…" while its board erases, the
// board's record has ERASE_FLASH before the first image, and afterwards every byte outside
// the images is erased. The package is the bundled sample's images with such a manifest.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, it } from 'node:test';
import { startBoards } from '../../board_sim/proof/sim.js';
import { repoRoot } from '../helpers/paths.js';
import { choose, click, configState, factoryState } from '../helpers/pages.js';
import { lookForRun } from '../helpers/screen-pixels.js';
import { openSession } from '../helpers/session.js';
import { step, waitFor } from '../helpers/steps.js';

const GREEN = [34, 197, 94];
const ERASING = '擦除整个闪存…';
const sampleDir = path.join(repoRoot, 'native/resources/firmware/vesk/1.1.0-sample');
const PACKAGE = { role: 'vesk', version: '1.1.0-erase' };
// Whatever an earlier firmware left: no byte of it is 0xFF.
const OLD_CONTENT = Buffer.from('old firmware and its data \x00\x01\x7e ');

// The sample's images under a manifest that asks for the whole flash to be erased.
function writeErasingPackage(dir) {
  const sample = JSON.parse(fs.readFileSync(path.join(sampleDir, 'manifest.json'), 'utf8'));
  fs.mkdirSync(dir, { recursive: true });
  for (const f of sample.files) fs.copyFileSync(path.join(sampleDir, f.path), path.join(dir, f.path));
  const manifest = { ...sample, version: PACKAGE.version, erase_flash: true };
  fs.writeFileSync(path.join(dir, 'manifest.json'), JSON.stringify(manifest, null, 2));
  return sample.files.map((f) => ({ path: f.path, offset: Number(f.offset), bytes: fs.readFileSync(path.join(dir, f.path)) }));
}

// Every row's message as it changes, from now on; a row drawn anew is read anew.
function recordRowMessages(app) {
  return app.run(`
    const seen = {};
    window.__e2eRowMessages = seen;
    window.__e2eRowObserver?.disconnect();
    window.__e2eRowObserver = new MutationObserver(() => {
      for (const row of document.querySelectorAll('.batch-row')) {
        const list = (seen[row.dataset.port] ??= []);
        const text = row.querySelector('.status').textContent;
        if (list.at(-1) !== text) list.push(text);
      }
    });
    window.__e2eRowObserver.observe(document.body, { subtree: true, childList: true, characterData: true });
    return true;`);
}

describe('a package that erases the whole flash, from the factory page', () => {
  let sim;
  let session;
  let app;
  let images;
  const guarded = (fn) => step(() => app, fn);
  const port = (i) => sim.boards[i].link;

  before(async () => {
    // An erase that takes a second and a half, long enough for the rows to show it.
    sim = await startBoards(['esp32:fault=slow-erase:1.5', 'esp32:fault=slow-erase:1.5']);
    for (const i of [0, 1]) {
      const size = sim.flash(i).length;
      const old = Buffer.alloc(size);
      for (let at = 0; at < size; at += OLD_CONTENT.length) OLD_CONTENT.copy(old, at);
      sim.fill(i, 0, old);
    }
    session = await openSession({ fakePorts: sim.boards.map((b) => b.link) });
    ({ app } = session);
    images = writeErasingPackage(path.join(session.workspace.firmware, PACKAGE.role, PACKAGE.version));
  });

  after(async () => {
    try {
      await session?.close();
    } finally {
      await sim?.stop();
    }
  });

  it('erases each board before its first image and leaves nothing of the old content', guarded(async (t) => {
    await waitFor('the boards in the port list', async () => (await configState(app)).port.options.length === 3);
    await click(app, `input[name="env"][value="${PACKAGE.role}"]`);
    await choose(app, '#version-select', PACKAGE.version);
    await click(app, 'input[name="flasher"][value="built-in"]');
    await click(app, '#factory');
    await waitFor('the factory page with the boards', async () => {
      const s = await factoryState(app);
      return s.path === '/factory' && s.ports.length === 2 ? s : null;
    });
    for (const i of [0, 1]) await click(app, `#port-checks input[value="${port(i)}"]`);
    await recordRowMessages(app);
    await click(app, '#start-all');
    const state = await waitFor('two rows with a result and the batch over', async () => {
      const s = await factoryState(app);
      return s.rows.length === 2 && s.rows.every((row) => row.result) && !s.stop ? s : null;
    }, 90000);

    assert.deepEqual(state.rows.map((row) => [row.port, row.result.text, row.width]).sort(),
      [0, 1].map((i) => [port(i), '固件烧录成功', '100%']).sort());
    const messages = await app.run('return window.__e2eRowMessages');
    for (const i of [0, 1]) {
      const shown = messages[port(i)] ?? [];
      const erasing = shown.indexOf(ERASING);
      assert.ok(erasing >= 0, `row ${i} never said ${ERASING}: ${JSON.stringify(shown)}`);
      assert.ok(shown.findIndex((m) => m.startsWith('烧录 bootloader.bin')) > erasing,
        `row ${i} erased after its first image: ${JSON.stringify(shown)}`);
    }

    for (const i of [0, 1]) {
      const commands = sim.record(i).map((line) => line.command).filter(Boolean);
      const erase = commands.indexOf('ERASE_FLASH');
      assert.ok(erase >= 0, `board ${i} got no ERASE_FLASH: ${commands.join(' ')}`);
      assert.equal(commands.filter((c) => c === 'ERASE_FLASH').length, 1, `board ${i}: one whole erase`);
      assert.ok(erase < commands.indexOf('FLASH_DEFL_BEGIN'), `board ${i}: ERASE_FLASH before the first image`);

      // The images where they belong, and 0xFF everywhere else.
      const flash = sim.flash(i);
      const expected = Buffer.alloc(flash.length, 0xff);
      for (const image of images) image.bytes.copy(expected, image.offset);
      const differs = flash.findIndex((byte, at) => byte !== expected[at]);
      assert.equal(differs, -1, `board ${i}: byte 0x${differs.toString(16)} is 0x${flash[differs]?.toString(16)}`);
    }

    // On the screen: each row's bar green across its whole track (the screen can lag the
    // page by a frame, so it is looked at again).
    const track = await app.run(`const bar = document.querySelector('.batch-row .bar');
      return { color: getComputedStyle(bar).backgroundColor, px: bar.parentElement.clientWidth * devicePixelRatio };`);
    assert.equal(track.color, `rgb(${GREEN.join(', ')})`);
    const { shot, run } = await lookForRun(app, 'factory-erase', GREEN, 0.95 * track.px);
    t.diagnostic(`screenshot: ${shot}`);
    assert.ok(run >= 0.95 * track.px, `the longest green run on the screen is ${run} px, a row's bar track ${track.px} px`);
  }));
});
