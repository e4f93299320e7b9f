// The built-in flasher writes an ESP32-C6 from the flash page in the real window: a
// simulated C6 on a pseudo-terminal, a package made for that chip (bootloader at 0x0,
// images whose headers name the C6), the result and the full green bar on the screen.
// The test build lists the port as the chip's own USB-Serial/JTAG port (303a:1001), where
// only a core reset reaches a C6, and its console shows no app: the page says how to reset
// it by hand.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, it } from 'node:test';
import { startBoards } from '../../board_sim/proof/sim.js';
import { sampleImagePath } from '../helpers/paths.js';
import { choose, click, configState, syncState } from '../helpers/pages.js';
import { lookForRun } from '../helpers/screen-pixels.js';
import { openSession } from '../helpers/session.js';
import { step, waitFor } from '../helpers/steps.js';

const GREEN = [34, 197, 94];
// The roles are the program's own; this one's folder holds only the C6 package here.
const PACKAGE = { role: 'lumbrick', version: '2.0.0-c6' };
const MAC = '40:4c:ca:12:34:56';
const C6_IMAGE_ID = '0d';

// Bootloader, partition table and app, as the sample packages are made, for the C6.
function writeC6Package(dir) {
  fs.mkdirSync(dir, { recursive: true });
  const tool = sampleImagePath();
  const files = [
    { offset: 0x0, path: 'bootloader.bin', bytes: execFileSync(tool, ['app', C6_IMAGE_ID, '2', 'C6 bootloader sample']) },
    { offset: 0x8000, path: 'partitions.bin', bytes: execFileSync(tool, ['table', 'nvs:1:2:9000:6000', 'factory:0:0:10000:3f0000']) },
    { offset: 0x10000, path: 'app.bin', bytes: execFileSync(tool, ['app', C6_IMAGE_ID, '2', 'C6 application sample']) },
  ];
  for (const f of files) fs.writeFileSync(path.join(dir, f.path), f.bytes);
  const manifest = {
    name: 'C6 sample firmware',
    version: PACKAGE.version,
    env: PACKAGE.role,
    chip: 'esp32c6',
    flash_size: '4MB',
    baud: 460800,
    flash_mode: 'dio',
    flash_freq: '80m',
    erase_flash: false,
    files: files.map((f) => ({ offset: `0x${f.offset.toString(16)}`, path: f.path })),
  };
  fs.writeFileSync(path.join(dir, 'manifest.json'), JSON.stringify(manifest, null, 2));
  return files;
}

describe('an ESP32-C6 written by the built-in flasher from the flash page', () => {
  let sim;
  let session;
  let app;
  let files;
  const guarded = (fn) => step(() => app, fn);

  before(async () => {
    sim = await startBoards([`esp32c6:mac=${MAC}`]);
    session = await openSession({ fakePorts: [sim.boards[0].link] });
    ({ app } = session);
    files = writeC6Package(path.join(session.workspace.firmware, PACKAGE.role, PACKAGE.version));
  });

  after(async () => {
    try {
      await session?.close();
    } finally {
      await sim?.stop();
    }
  });

  it('writes every image, names the C6 and shows the finished bar', guarded(async (t) => {
    const port = sim.boards[0].link;
    await waitFor('the board in the port list', async () => (await configState(app)).port.options.length === 2);
    await click(app, `input[name="env"][value="${PACKAGE.role}"]`);
    await choose(app, '#version-select', PACKAGE.version);
    await click(app, 'input[name="flasher"][value="built-in"]');
    await choose(app, '#port-select', port);
    await waitFor('确定 to be enabled', async () => !(await configState(app)).confirmDisabled);
    await click(app, '#confirm');
    await waitFor('the flash page', async () => (await syncState(app)).startDisabled === false);

    await click(app, '#start');
    const state = await waitFor('the result line', async () => {
      const s = await syncState(app);
      return s.result && !s.startDisabled ? s : null;
    }, 90000);
    assert.deepEqual(state.result, { text: '固件烧录成功', color: `rgb(${GREEN.join(', ')})` });
    assert.equal(await app.run('const b = document.querySelector(".board"); return b.hidden ? null : b.textContent'), `芯片 ESP32-C6 · MAC ${MAC}`);
    // Its app names no version on the console, so nothing shows that the board left download mode.
    assert.equal(await app.run('return document.querySelector("#job .boot-badge").textContent'), '未确认启动');
    assert.equal(
      await app.run('const w = document.querySelector(".warning"); return w.hidden ? null : w.textContent'),
      '⚠️ 警告: 设备可能仍在下载模式: 请按一下 RESET 键或重新上电，设备才会运行新固件',
    );

    const flash = sim.flash(0);
    for (const f of files) {
      assert.ok(flash.subarray(f.offset, f.offset + f.bytes.length).equals(f.bytes), `${f.path} at 0x${f.offset.toString(16)}`);
    }
    const commands = sim.record(0).map((line) => line.command).filter(Boolean);
    // One connection, every image, and the stub's empty begin that lets FLASH_DEFL_END run the app.
    assert.equal(commands.filter((c) => c === 'FLASH_DEFL_BEGIN').length, files.length + 1, 'one connection, every image');

    // On the screen: the bar green (its colour on success) and drawn across its whole
    // track; the screen may lag the page by a frame or two, so it is looked at again.
    const bar = await app.run(`const bar = document.getElementById('bar');
      return { color: getComputedStyle(bar).backgroundColor, px: bar.parentElement.clientWidth * devicePixelRatio };`);
    assert.equal(bar.color, `rgb(${GREEN.join(', ')})`);
    const { shot, run } = await lookForRun(app, 'built-in-c6', GREEN, 0.95 * bar.px);
    t.diagnostic(`screenshot: ${shot}`);
    assert.ok(run >= 0.95 * bar.px, `the longest green run on the screen is ${run} px, the bar's track ${bar.px} px`);
  }));
});
