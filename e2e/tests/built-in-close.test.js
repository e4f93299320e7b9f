// Closing the window with its close button (a window manager's close request), or asking the
// program to end with SIGTERM or SIGHUP, while the built-in flasher is in the middle of an
// image: the job stops between two blocks, sends the board out of download mode, logs its line
// and closes the port; the program ends with status 0, leaves no process behind, and the port
// can be opened and locked again at once.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { afterEach, beforeEach, describe, it } from 'node:test';
import { startBoards } from '../../board_sim/proof/sim.js';
import { repoRoot } from '../helpers/paths.js';
import { click, syncState } from '../helpers/pages.js';
import { alive, waitUntilGone } from '../helpers/processes.js';
import { openSession } from '../helpers/session.js';
import { step, waitFor } from '../helpers/steps.js';

const MAC = '24:0a:c4:c1:05:ed';
const APP_OFFSET = 0x10000;
// The sample package's images are one block each: a job is never inside one of them. The
// benchmark's package with a 512 KiB app, written at the ROM's 115200 baud against the time
// model, spends about half a minute inside its app: time enough to close the window there.
const PACKAGE = { role: 'bench', version: '1.0.0' };
const sampleDir = path.join(repoRoot, 'native/resources/firmware/vesk/1.1.0-sample');
const closings = [
  { name: 'its close button', close: (app) => app.askToClose() },
  { name: 'SIGTERM', close: (app) => process.kill(app.programPid, 'SIGTERM') },
  { name: 'SIGHUP', close: (app) => process.kill(app.programPid, 'SIGHUP') },
];

describe('closing the window during a built-in job', () => {
  let sim;
  let session;
  let app;
  let workspace;

  beforeEach(async () => {
    sim = await startBoards([`esp32:mac=${MAC}`], { timing: true });
    session = await openSession({ fakePorts: [sim.boards[0].link], keepExitStatus: true });
    ({ workspace, app } = session);
    execFileSync('/usr/bin/python3', [
      path.join(repoRoot, 'board_sim/bench/package.py'), workspace.packagePath(`${PACKAGE.role}/${PACKAGE.version}`),
      '--baud', '115200', '--app-size', String(512 * 1024),
    ]);
  });

  afterEach(async () => {
    try {
      await session?.close();
    } finally {
      await sim?.stop();
    }
  });

  for (const closing of closings) {
    it(`${closing.name}: resets the board out of download mode, ends with 0 and frees the port`, step(() => app, async () => {
      const port = sim.boards[0].link;
      await app.run(
        `history.pushState(null, '', '/sync?' + new URLSearchParams(arguments[0]).toString());
         dispatchEvent(new PopStateEvent('popstate'));`,
        [['env', PACKAGE.role], ['version', PACKAGE.version], ['port', port],
          ['firmwarePath', workspace.packagePath(`${PACKAGE.role}/${PACKAGE.version}`)], ['includeLittleFS', '0'],
          ['flasher', 'built-in']],
      );
      await waitFor('the flash page', async () => {
        const s = await syncState(app);
        return s.path === '/sync' && s.startDisabled === false;
      });
      await click(app, '#start');
      // At least one of the app's blocks acknowledged, and most of them still to come.
      await waitFor('the app image under way', async () => {
        const percent = /^app\.bin: (\d+)%$/.exec((await syncState(app)).status)?.[1];
        return percent !== undefined && Number(percent) >= 1;
      }, 90000);
      const below = app.processes().filter((p) => p.pid !== app.programPid && p.state !== 'Z').map((p) => p.pid);

      closing.close(app);
      await waitFor('the program to end', async () => !alive(app.programPid), 30000);
      await waitFor('its exit status', async () => workspace.exitStatus() !== null);
      assert.equal(workspace.exitStatus(), 0);
      assert.deepEqual(await waitUntilGone(below, 15000), [], 'processes left behind by the program');

      const record = await waitFor('the board to see its port closed', async () => {
        const lines = sim.record(0);
        return lines.at(-1)?.event === 'close' ? lines : null;
      });
      const commands = record.filter((line) => line.command);
      // The last begin that carries packets: the stub's empty one before FLASH_DEFL_END writes nothing.
      const appBegin = commands.findLastIndex((c) => c.command === 'FLASH_DEFL_BEGIN' && c.args.packets > 0);
      assert.equal(commands[appBegin].args.offset, APP_OFFSET, 'the job was stopped in the app image');
      const blocks = commands.slice(appBegin + 1).filter((c) => c.command === 'FLASH_DEFL_DATA').length;
      assert.ok(blocks >= 1 && blocks < commands[appBegin].args.packets, `${blocks} of ${commands[appBegin].args.packets} blocks`);
      assert.deepEqual(
        commands.at(-1),
        { ...commands.at(-1), command: 'FLASH_DEFL_END', args: { reboot: true }, status: 0 },
        'the last command sends the board out of download mode',
      );

      const log = fs.readFileSync(path.join(workspace.home, '.local/state/oriel-flint/flash-log.csv'), 'utf8');
      // Without the time and the job's duration; the boot and per-board columns are empty, as the job
      // never reached the boot and the package gives no board values of its own.
      const rows = log.split('\r\n').filter(Boolean).slice(1).map((row) => {
        const fields = row.split(',');
        return [...fields.slice(1, -3), ...fields.slice(-2)];
      });
      assert.deepEqual(rows, [[port, 'built-in', 'ESP32', MAC, PACKAGE.role, PACKAGE.version, 'false', '"烧录失败: 已取消\n该板未写完"', '', '']]);

      // Nothing holds the port: the console program locks it, opens it alone and writes a board.
      const written = execFileSync(workspace.cli, ['flash', '--port', port, '--firmware', sampleDir], {
        env: workspace.env, encoding: 'utf8', timeout: 60000,
      });
      assert.match(written, /固件烧录成功/);
    }));
  }
});
