// Closing the window while a job's tool runs: the tool is ended before the program is
// gone, however the window is closed, and nothing of it is left behind.
import assert from 'node:assert/strict';
import { afterEach, describe, it } from 'node:test';
import { click, syncState } from '../helpers/pages.js';
import { alive } from '../helpers/processes.js';
import { openSession } from '../helpers/session.js';
import { step, waitFor } from '../helpers/steps.js';

const closings = [
  { name: 'xdotool windowclose', close: (app) => app.closeWindow() },
  { name: 'SIGTERM to the program', close: (app) => process.kill(app.programPid, 'SIGTERM') },
];

describe('closing the window during a job', () => {
  let session;

  afterEach(async () => {
    await session?.close();
    session = undefined;
  });

  for (const closing of closings) {
    it(`ends the running tool: ${closing.name}`, step(() => session?.app, async () => {
      session = await openSession();
      const { workspace, app } = session;
      // A tool that says where it is, then works for a minute: only ending it stops it.
      workspace.setScript(['out 5%', 'sleep 60000']);
      await app.run(
        `history.pushState(null, '', '/sync?' + new URLSearchParams(arguments[0]).toString());
         dispatchEvent(new PopStateEvent('popstate'));`,
        [['env', 'vesk'], ['version', '1.9.0'], ['port', '/dev/ttyE2E0'],
          ['firmwarePath', workspace.packagePath('vesk/1.9.0')], ['includeLittleFS', '0']],
      );
      await waitFor('the flash page', async () => {
        const s = await syncState(app);
        return s.path === '/sync' && s.startDisabled === false;
      });
      await click(app, '#start');
      await waitFor('the tool\'s first percentage', async () => (await syncState(app)).status === 'app.bin: 5%');
      const tool = app.processes().find((p) => p.comm === 'espflash' && p.state !== 'Z');
      assert.ok(tool, 'the tool is running under the program');

      closing.close(app);
      await waitFor('the program to end', async () => !alive(app.programPid), 15000);
      assert.equal(alive(tool.pid), false, `the tool (pid ${tool.pid}) outlived the program`);
    }));
  }
});
