// Per-board values in the real window: the factory page writes the bundled sample package
// `lumbrick/1.1.0-serial` (a serial number from the counter, the board's MAC and a fixed
// model name) to three simulated ESP32-C3 boards at once. Each row must show a serial of
// its own, the next three of the counter, and each must be the one its board holds: in the
// board's boot log, where the simulated app prints its NVS values, and in its flash, read
// back and parsed by the simulator's own NVS reader.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, it } from 'node:test';
import { startBoards } from '../../board_sim/proof/sim.js';
import { repoRoot } from '../helpers/paths.js';
import { choose, click, configState, factoryState } from '../helpers/pages.js';
import { inkProfile } from '../helpers/screen-pixels.js';
import { openSession } from '../helpers/session.js';
import { step, waitFor } from '../helpers/steps.js';

const GREEN = 'rgb(34, 197, 94)';
const SAMPLE = { role: 'lumbrick', version: '1.1.0-serial' };
const sampleDir = path.join(repoRoot, 'native/resources/firmware', SAMPLE.role, SAMPLE.version);
const macOf = (i) => `60:55:f9:a1:b2:0${i}`;
// The sample's NVS partition, as its partition table places it.
const NVS = { offset: 0x9000, size: 0x6000 };

// The NVS values a board's flash holds, as board_sim/nvs.py reads them.
function nvsOfFlash(file) {
  const script = `import json, sys
from nvs import read_nvs
with open(sys.argv[1], "rb") as f:
    f.seek(${NVS.offset})
    reading = read_nvs(f.read(${NVS.size}))
print(json.dumps({"values": [[v.namespace, v.key, v.value] for v in reading.values], "faults": reading.faults}))`;
  return JSON.parse(execFileSync('/usr/bin/python3', ['-c', script, file], { cwd: path.join(repoRoot, 'board_sim'), encoding: 'utf8' }));
}

describe('per-board values in the window', () => {
  let sim;
  let session;
  let workspace;
  let app;
  const guarded = (fn) => step(() => app, fn);
  const port = (i) => sim.boards[i].link;

  before(async () => {
    sim = await startBoards([0, 1, 2].map((i) => `esp32c3:mac=${macOf(i)}`));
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

  const panelText = () => app.run('const p = document.getElementById("per-board"); return p.hidden ? null : document.getElementById("per-board-status").textContent');

  it('gives each of three boards its own serial, shown on its row and read back from the board', guarded(async (t) => {
    await waitFor('the boards in the port list', async () => (await configState(app)).port.options.length === 4);
    await click(app, `input[name="env"][value="${SAMPLE.role}"]`);
    await choose(app, '#version-select', SAMPLE.version);
    await click(app, 'input[name="flasher"][value="built-in"]');
    await click(app, '#factory');
    await waitFor('the factory page with the boards', async () => {
      const s = await factoryState(app);
      return s.path === '/factory' && s.ports.length === 3 ? s : null;
    });

    // What the first board will get: this machine's counter has issued nothing yet.
    const now = new Date();
    const month = `${now.getFullYear()}${String(now.getMonth() + 1).padStart(2, '0')}`;
    const serial = (n) => `LB-${month}-${String(n).padStart(6, '0')}`;
    await waitFor('the next serial on the page', async () => (await panelText()) === `下一个: serial ${serial(1)} · model lumbrick-s`);

    for (const i of [0, 1, 2]) await click(app, `#port-checks input[value="${port(i)}"]`);
    await click(app, '#start-all');
    const state = await waitFor('three rows with a result and the batch over', async () => {
      const s = await factoryState(app);
      return s.rows.length === 3 && s.rows.every((row) => row.result) && !s.stop ? s : null;
    }, 120000);
    assert.ok(state.rows.every((row) => row.result.text === '固件烧录成功' && row.result.color === GREEN), JSON.stringify(state.rows));

    // Asked again as each board ended: the next number is the fourth.
    await waitFor('the next serial after the batch', async () => (await panelText()) === `下一个: serial ${serial(4)} · model lumbrick-s`);

    // On the screen: each row's values drawn in their text's colour, and the three
    // differently, as their serials differ. The rows scroll inside the page: each is
    // brought into view first, and the screen, which may lag the page by a frame, is
    // looked at again for a moment.
    const profiles = [];
    for (const i of [0, 1, 2]) {
      const box = await app.run(`const values = document.querySelector('.batch-row[data-port="' + arguments[0] + '"] .values');
        values.scrollIntoView({ block: 'nearest' });
        const r = values.getBoundingClientRect();
        return { x: Math.round(r.left + window.screenX), y: Math.round(r.top + window.screenY),
          width: Math.round(r.width), height: Math.round(r.height), colour: getComputedStyle(values).color.match(/\\d+/g).map(Number) };`, port(i));
      const seen = await waitFor(`board ${i}'s values on the screen`, async () => {
        const shot = await app.screenshot(`factory-per-board-${i}`);
        const profile = inkProfile(shot, box, box.colour);
        const inked = profile.filter((n) => n > 0).length;
        return inked > 100 ? { shot, profile } : null;
      }, 3000);
      t.diagnostic(`screenshot: ${seen.shot} (${JSON.stringify(box)})`);
      profiles.push(seen.profile);
    }
    for (const [a, b] of [[0, 1], [0, 2], [1, 2]]) {
      assert.notDeepEqual(profiles[a], profiles[b], `rows ${a} and ${b} draw the same values`);
    }

    // Each board's boot log opened by a click on its badge, as a person would look into it.
    for (const i of [0, 1, 2]) await click(app, `.batch-row[data-port="${port(i)}"] .boot-badge`);
    const rows = await app.run(`return [...document.querySelectorAll('.batch-row')].map((row) => {
      const values = row.querySelector('.values');
      return { port: row.dataset.port, values: values.hidden ? null : values.textContent,
        boot: row.querySelector('.boot-log').open ? row.querySelector('.boot-lines').textContent : null };
    });`);
    const byPort = Object.fromEntries(rows.map((row) => [row.port, row]));

    const shownSerials = [];
    for (const i of [0, 1, 2]) {
      const row = byPort[port(i)];
      const shown = /^serial (\S+) · mac (\S+) · model lumbrick-s$/.exec(row.values ?? '');
      assert.ok(shown, `board ${i}'s row shows its values: ${row.values}`);
      const [, rowSerial, rowMac] = shown;
      assert.equal(rowMac, macOf(i), `board ${i}: the MAC its row shows`);
      shownSerials.push(rowSerial);

      // The app on the board printed what its NVS partition holds.
      assert.match(row.boot ?? '', /App version: +1\.1\.0-serial\n/, `board ${i}'s boot log, open`);
      const printed = Object.fromEntries([...row.boot.matchAll(/^I \(\d+\) factory: (\w+) = (.*)$/gm)].map((m) => [m[1], m[2]]));
      assert.deepEqual(printed, { serial: rowSerial, mac: macOf(i), model: 'lumbrick-s' }, `board ${i}'s boot log`);

      const stored = nvsOfFlash(`${sim.boards[i].base}.flash`);
      assert.deepEqual(stored, {
        values: [['factory', 'serial', rowSerial], ['factory', 'mac', macOf(i)], ['factory', 'model', 'lumbrick-s']],
        faults: [],
      }, `board ${i}'s flash`);
    }
    // Three numbers, none twice and none skipped; which board got which is the batch's order.
    assert.deepEqual([...shownSerials].sort(), [serial(1), serial(2), serial(3)]);

    // The flash log traces each serial to its board's MAC.
    const logFile = path.join(workspace.home, '.local/state/oriel-flint/flash-log.csv');
    const logged = fs.readFileSync(logFile, 'utf8').split('\r\n').filter(Boolean).slice(1);
    assert.equal(logged.length, 3);
    for (const i of [0, 1, 2]) {
      const line = logged.find((l) => l.includes(`,${macOf(i)},`));
      assert.ok(line?.endsWith(`"serial=""${shownSerials[i]}"" mac=""${macOf(i)}"" model=""lumbrick-s"""`), line);
    }

  }));
});
