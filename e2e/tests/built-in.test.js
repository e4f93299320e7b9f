// The built-in flasher in the real window, against simulated boards on pseudo-terminals:
// the flash page writes a sample package to one board, the factory page to three at once,
// one of which writes well and then panics at its boot. The test build of the program lists
// exactly the boards' ports.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, it } from 'node:test';
import { startBoards } from '../../board_sim/proof/sim.js';
import { repoRoot } from '../helpers/paths.js';
import { choose, click, configState, factoryState, syncState } from '../helpers/pages.js';
import { longestRun } from '../helpers/screen-pixels.js';
import { openSession } from '../helpers/session.js';
import { step, waitFor } from '../helpers/steps.js';

const GREEN = 'rgb(34, 197, 94)';
const ORANGE = [251, 146, 60];
const PANIC = "启动失败: Guru Meditation Error: Core  0 panic'ed";
const SAMPLE = { role: 'vesk', version: '1.1.0-sample' };
const sampleDir = path.join(repoRoot, 'native/resources/firmware', SAMPLE.role, SAMPLE.version);
const macOf = (i) => `24:0a:c4:e2:e0:0${i}`;
const boardText = (i) => `芯片 ESP32 · MAC ${macOf(i)}`;

// The package's images as the flash must hold them.
function sampleImages() {
  const manifest = JSON.parse(fs.readFileSync(path.join(sampleDir, 'manifest.json'), 'utf8'));
  return manifest.files.map((f) => ({ path: f.path, offset: Number(f.offset), bytes: fs.readFileSync(path.join(sampleDir, f.path)) }));
}

describe('the built-in flasher in the window', () => {
  let sim;
  let session;
  let workspace;
  let app;
  const guarded = (fn) => step(() => app, fn);
  const port = (i) => sim.boards[i].link;

  before(async () => {
    sim = await startBoards([0, 1, 2, 3].map((i) => `esp32:mac=${macOf(i)}${i === 3 ? ',fault=panic' : ''}`));
    session = await openSession({ fakePorts: sim.boards.map((b) => b.link) });
    ({ workspace, app } = session);
    fs.cpSync(sampleDir, path.join(workspace.firmware, SAMPLE.role, SAMPLE.version), { recursive: true });
  });

  after(async () => {
    try {
      await session?.close();
    } finally {
      await sim?.stop();
    }
  });

  function assertFlashHoldsSample(i) {
    const flash = sim.flash(i);
    for (const image of sampleImages()) {
      const written = flash.subarray(image.offset, image.offset + image.bytes.length);
      assert.ok(written.equals(image.bytes), `board ${i}: ${image.path} at 0x${image.offset.toString(16)}`);
    }
  }

  function flashLogRows() {
    const file = path.join(workspace.home, '.local/state/oriel-flint/flash-log.csv');
    const [header, ...rows] = fs.readFileSync(file, 'utf8').split('\r\n').filter(Boolean);
    assert.equal(header, 'time,port,flasher,chip,mac,role,version,success,message,duration_ms,boot,per_board');
    // Without the time and the job's duration, which differ from run to run, and
    // the per-board values, which the samples here do not have.
    return rows.map((row) => {
      const fields = row.split(',');
      assert.match(fields.at(-3), /^\d+$/, 'the duration in milliseconds');
      assert.equal(fields.at(-1), '', 'no per-board values');
      return [...fields.slice(1, -3), fields.at(-2)];
    });
  }

  async function chooseSample() {
    await waitFor('the boards in the port list', async () => (await configState(app)).port.options.length === 5);
    await click(app, `input[name="env"][value="${SAMPLE.role}"]`);
    await choose(app, '#version-select', SAMPLE.version);
    await click(app, 'input[name="flasher"][value="built-in"]');
  }

  it('writes the sample package to one board from the flash page', guarded(async () => {
    await chooseSample();
    await choose(app, '#port-select', port(0));
    await waitFor('确定 to be enabled', async () => !(await configState(app)).confirmDisabled);
    await click(app, '#confirm');
    await waitFor('the flash page', async () => (await syncState(app)).startDisabled === false);
    assert.match((await syncState(app)).search, /[?&]flasher=built-in$/);

    await click(app, '#start');
    const state = await waitFor('the result line', async () => {
      const s = await syncState(app);
      return s.result && !s.startDisabled ? s : null;
    }, 90000);
    assert.deepEqual(state.result, { text: '固件烧录成功', color: GREEN });
    assert.equal(await app.run('const b = document.querySelector(".board"); return b.hidden ? null : b.textContent'), boardText(0));
    // The test build lists the board as a USB-Serial/JTAG port, from which no reset reaches
    // an ESP32; its console showed the app running, so it asks for no reset by hand.
    assert.equal(await app.run('const w = document.querySelector(".warning"); return w.hidden ? null : w.textContent'), null);

    // How the board booted, and its first lines behind "启动日志", closed until asked for.
    const bootShown = () => app.run(`const boot = document.querySelector('#job .boot');
      const lines = boot.querySelector('.boot-lines');
      return {
        shown: !boot.hidden,
        badge: boot.querySelector('.boot-badge').textContent,
        colour: getComputedStyle(boot.querySelector('.boot-badge')).color,
        summary: boot.querySelector('summary').textContent,
        open: boot.querySelector('.boot-log').open,
        lines: lines.textContent,
      };`);
    const boot = await bootShown();
    assert.deepEqual({ ...boot, lines: undefined }, {
      shown: true, badge: `已启动: ${SAMPLE.role} ${SAMPLE.version}`, colour: GREEN, summary: '启动日志', open: false, lines: undefined,
    });
    assert.match(boot.lines, /^ets Jun {2}8 2016/);
    assert.match(boot.lines, new RegExp(`App version: +${SAMPLE.version}\n`));
    assert.doesNotMatch(boot.lines, /\x1b/);
    await click(app, '#job .boot-log > summary');
    assert.equal((await bootShown()).open, true);

    assertFlashHoldsSample(0);
    const commands = sim.record(0).map((line) => line.command).filter(Boolean);
    // One connection, every image, and the stub's empty begin that lets FLASH_DEFL_END run the app.
    assert.equal(commands.filter((c) => c === 'FLASH_DEFL_BEGIN').length, sampleImages().length + 1, 'one connection, every image');
    assert.deepEqual(flashLogRows(), [[port(0), 'built-in', 'ESP32', macOf(0), SAMPLE.role, SAMPLE.version, 'true', '固件烧录成功', 'booted']]);
  }));

  it('writes three boards at once from the factory page, each row with its chip, MAC and boot', guarded(async (t) => {
    await click(app, '#back');
    await waitFor('the configuration page', async () => (await configState(app).catch(() => null))?.path === '/index.html');
    await chooseSample();
    await click(app, '#factory');
    await waitFor('the factory page with the boards', async () => {
      const s = await factoryState(app);
      return s.path === '/factory' && s.ports.length === 4 ? s : null;
    });
    for (const i of [1, 2, 3]) await click(app, `#port-checks input[value="${port(i)}"]`);
    await click(app, '#start-all');
    const state = await waitFor('three rows with a result and the batch over', async () => {
      const s = await factoryState(app);
      return s.rows.length === 3 && s.rows.every((row) => row.result) && !s.stop ? s : null;
    }, 120000);

    // The board that panicked shows its log, opened by a click on its badge.
    // Scrolled to first, as a person would: the rows' list shows the badge's top edge only.
    await app.run('document.querySelector(arguments[0]).scrollIntoView({ block: "center" })', `.batch-row[data-port="${port(3)}"] .boot-badge`);
    await click(app, `.batch-row[data-port="${port(3)}"] .boot-badge`);
    const shot = await app.screenshot('factory-built-in');
    t.diagnostic(`screenshot: ${shot}`);
    // The failed boot's badge is drawn in its own colour: its border is a run of that orange.
    const orange = longestRun(shot, ORANGE);
    assert.ok(orange >= 40, `the longest orange run on the screen is ${orange} px`);
    const shown = await app.run(`return {
      tally: document.getElementById('tally').textContent,
      rows: [...document.querySelectorAll('.batch-row')].map((row) => {
        const board = row.querySelector('.board');
        const log = row.querySelector('.boot-log');
        const warning = row.querySelector('.warning');
        return [row.dataset.port, row.querySelector('.result').textContent, board.hidden ? null : board.textContent,
          row.querySelector('.boot-badge').textContent, log.open ? row.querySelector('.boot-lines').textContent : null,
          warning.hidden ? null : warning.textContent];
      }),
    };`);
    assert.equal(shown.tally, '成功 3 · 失败 0 · 已取消 0 · 进行中 0', 'a failed boot does not fail the write unless the package asks');
    const byPort = Object.fromEntries(shown.rows.map(([p, ...rest]) => [p, rest]));
    for (const i of [1, 2]) {
      assert.deepEqual(byPort[port(i)], ['固件烧录成功', boardText(i), `已启动: ${SAMPLE.role} ${SAMPLE.version}`, null, null]);
    }
    // The board that panicked ran its app too: it left download mode, and no row asks for a reset.
    const [result, board, badge, log, warning] = byPort[port(3)];
    assert.deepEqual([result, board, warning], ['固件烧录成功', boardText(3), null]);
    assert.ok(badge.startsWith(PANIC), badge);
    assert.ok(log.includes(PANIC.replace('启动失败: ', '')), log);
    assert.ok(state.rows.every((row) => row.result.color === GREEN && row.width === '100%'), JSON.stringify(state.rows));

    for (const i of [1, 2, 3]) assertFlashHoldsSample(i);
    const logged = flashLogRows().slice(1).map(([p, flasher, chip, mac, , , success, , boot]) => [p, flasher, chip, mac, success, boot]);
    assert.deepEqual(
      logged.sort(),
      [1, 2, 3].map((i) => [port(i), 'built-in', 'ESP32', macOf(i), 'true', i === 3 ? 'failed' : 'booted']).sort(),
    );
    // Today's total is the flash log's: the flash page's board and these three, its path the tooltip.
    const today = await waitFor("today's total from the flash log", async () => {
      const t = await app.run('const e = document.getElementById("today"); return [e.textContent, e.title]');
      return t[0] === '今日 成功 4 · 失败 0' ? t : null;
    });
    assert.equal(today[1], path.join(workspace.home, '.local/state/oriel-flint/flash-log.csv'));
  }));
});
