// Jobs found again and stopped in the real window: a batch left running when its page was
// left, stopped from the factory page opened again; a single job stopped by "取消". Neither
// leaves a tool running.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import { after, before, describe, it } from 'node:test';
import { choose, click, configState, factoryState, syncState } from '../helpers/pages.js';
import { openSession } from '../helpers/session.js';
import { step, waitFor } from '../helpers/steps.js';

// Port names of this run alone: a job holds its port across every program of the machine.
const name = (i) => `/dev/ttyE2E${process.pid}r${i}`;
const fakePorts = [name(0), name(1)];
const CANCELLED = '烧录失败: 已取消\n该板未写完';

describe('jobs found again and stopped', () => {
  let session;
  let workspace;
  let app;
  const guarded = (fn) => step(() => app, fn);
  const tools = () => app.processes().filter((p) => p.comm === 'espflash' && p.state !== 'Z');

  before(async () => {
    session = await openSession({ fakePorts });
    ({ workspace, app } = session);
    // Each tool says where it is, then works for a minute: only a stop ends it in time.
    workspace.setScript(['out 5%', 'sleep 60000']);
  });

  after(async () => {
    await session?.close();
  });

  async function chooseVesk() {
    await waitFor('the configuration page with its ports', async () => {
      const s = await configState(app).catch(() => null);
      return s?.path === '/index.html' && s.port.options.length === 3;
    });
    await click(app, 'input[name="env"][value="vesk"]');
    await choose(app, '#version-select', '1.9.0');
    // The stand-in plays espflash.
    await click(app, 'input[name="flasher"][value="espflash"]');
  }

  it('leaves the factory page during a batch, comes back to its running rows and stops them', guarded(async () => {
    await chooseVesk();
    await click(app, '#factory');
    await waitFor('the factory page with its ports', async () => (await factoryState(app)).ports.length === 2);
    await click(app, '#select-all');
    await click(app, '#start-all');
    await waitFor('both tools at work', async () => {
      const s = await factoryState(app);
      return s.rows.length === 2 && s.rows.every((row) => row.message === 'app.bin: 5%') && tools().length === 2;
    }, 30000);

    await click(app, '#back');
    // Asked first, since boards are being written.
    await click(app, '#leave-go');
    await waitFor('the configuration page', async () => (await configState(app).catch(() => null))?.path === '/index.html');
    assert.equal(tools().length, 2, 'leaving the page leaves the jobs running');
    await click(app, '#factory');
    const back = await waitFor('the running rows, found again', async () => {
      const s = await factoryState(app);
      return s.path === '/factory' && s.rows.length === 2 && s.stop ? s : null;
    });
    assert.deepEqual(back.rows.map((row) => [row.port, row.result]).sort(), fakePorts.map((port) => [port, null]));
    assert.deepEqual(back.rows.map((row) => row.message), ['app.bin: 5%', 'app.bin: 5%'], 'the last progress of each job');
    assert.equal(back.start, false, 'no second batch on the same ports');

    await click(app, '#stop-all');
    const stopped = await waitFor('both rows cancelled', async () => {
      const s = await factoryState(app);
      return s.rows.length === 2 && s.rows.every((row) => row.result) && !s.stop ? s : null;
    }, 30000);
    assert.deepEqual(stopped.rows.map((row) => row.result.text), [CANCELLED, CANCELLED]);
    await waitFor('no tool left running', () => tools().length === 0, 15000);
  }));

  it('comes back to a board that finished while the page was away, shown finished, and starts again', guarded(async () => {
    // On the factory page still, the rows of the batch before ended.
    await click(app, '#select-all');
    await click(app, '#start-all');
    await waitFor('both tools at work again', async () => {
      const s = await factoryState(app);
      return s.rows.length === 2 && s.rows.every((row) => row.result === null) && tools().length === 2;
    }, 30000);

    await click(app, '#back');
    await click(app, '#leave-go');
    await waitFor('the configuration page', async () => (await configState(app).catch(() => null))?.path === '/index.html');
    // The first board's tool ends while the page is away: its job fails, the other runs on.
    const first = tools().find((p) => fs.readFileSync(`/proc/${p.pid}/cmdline`, 'utf8').split('\0').includes(fakePorts[0]));
    assert.ok(first, 'the first board has its tool');
    process.kill(first.pid, 'SIGKILL');
    await waitFor('one tool left', () => tools().length === 1, 15000);

    await chooseVesk();
    await click(app, '#factory');
    const back = await waitFor('the finished board and the running one', async () => {
      const s = await factoryState(app);
      if (s.path !== '/factory' || s.rows.length !== 2) return null;
      const byPort = Object.fromEntries(s.rows.map((row) => [row.port, row]));
      return byPort[fakePorts[0]].result && !byPort[fakePorts[1]].result && s.stop ? { ...s, byPort } : null;
    }, 15000);
    assert.match(back.byPort[fakePorts[0]].result.text, /^烧录失败: /);
    assert.equal(back.start, false, 'no new batch while one runs');

    await click(app, '#stop-all');
    await waitFor('the other board cancelled, the buttons back', async () => {
      const s = await factoryState(app);
      return s.rows.every((row) => row.result) && !s.stop && s.retry;
    }, 30000);
    await click(app, '#retry-failed');
    await waitFor('both boards written again', async () => tools().length === 2, 30000);
    await click(app, '#stop-all');
    await waitFor('no tool left running', () => tools().length === 0, 15000);
  }));

  it('stops a single job from the flash page with "取消"', guarded(async () => {
    await click(app, '#back');
    await chooseVesk();
    await choose(app, '#port-select', fakePorts[0]);
    await click(app, '#confirm');
    await waitFor('the flash page', async () => (await syncState(app)).startDisabled === false);
    await click(app, '#start');
    await waitFor('the tool at work', async () => (await syncState(app)).status === 'app.bin: 5%' && tools().length === 1, 30000);

    await click(app, '#cancel');
    const state = await waitFor('the job cancelled', async () => {
      const s = await syncState(app);
      return s.result && !s.startDisabled ? s : null;
    }, 30000);
    // The completion event carries the prefixed text, the call's own rejection the bare one;
    // the line shows whichever reached the page last.
    assert.ok([CANCELLED, '已取消'].includes(state.result.text), `result line: ${JSON.stringify(state.result.text)}`);
    await waitFor('no tool left running', () => tools().length === 0, 15000);
  }));
});
