// The factory page in the real window: a batch over three fake ports, one of which the
// stand-in tool fails, then a retry of that port alone and a port that is plugged in while
// automatic mode is on.
import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';
import { choose, click, configState, factoryState, portLabel } from '../helpers/pages.js';
import { openSession } from '../helpers/session.js';
import { step, waitFor } from '../helpers/steps.js';

const GREEN = 'rgb(34, 197, 94)';
const RED = 'rgb(248, 113, 113)';
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// Port names of this run alone: a job holds its port across every program of the machine.
const name = (i) => `/dev/ttyE2E${process.pid}x${i}`;
const fakePorts = [name(0), name(1), name(2)];
const failing = name(1);

describe('the factory page', () => {
  let session;
  let workspace;
  let app;
  let ports;
  const guarded = (fn) => step(() => app, fn);

  before(async () => {
    session = await openSession({ fakePorts, failPort: failing });
    ({ workspace, app, ports } = session);
  });

  after(async () => {
    await session?.close();
  });

  const toolPorts = () => workspace.readRecord().map((run) => run.args[run.args.indexOf('--port') + 1]).sort();
  const settled = (count) =>
    waitFor(`${count} rows with a result and the batch over`, async () => {
      const s = await factoryState(app);
      return s.rows.length === count && s.rows.every((row) => row.result) && !s.stop ? s : null;
    }, 60000);

  it('is opened from the configuration page with the package and the listed ports', guarded(async () => {
    assert.deepEqual(ports.map((p) => p.port_name), [...fakePorts].sort());
    await waitFor('the port list', async () => (await configState(app)).port.options.length === 4);
    await click(app, 'input[name="env"][value="vesk"]');
    await choose(app, '#version-select', '1.9.0');
    // The stand-in plays espflash, so the batches here go through it.
    await click(app, 'input[name="flasher"][value="espflash"]');
    await click(app, '#factory');
    const state = await waitFor('the factory page with its ports', async () => {
      const s = await factoryState(app);
      return s.path === '/factory' && s.ports.length === 3 ? s : null;
    });
    assert.equal(state.summary, '角色：vesk，版本：1.9.0，LittleFS：否');
    assert.deepEqual(state.ports, ports.map((p) => [p.port_name, portLabel(p), false]));
    assert.deepEqual([state.start, state.stop, state.retry, state.rows], [false, false, false, []]);
  }));

  it('writes every ticked port at once; the failing one ends red, the others green', guarded(async () => {
    workspace.clearRecord();
    await click(app, '#select-all');
    await click(app, '#start-all');
    const state = await settled(3);
    const byPort = Object.fromEntries(state.rows.map((row) => [row.port, row]));
    for (const port of fakePorts.filter((p) => p !== failing)) {
      assert.deepEqual(byPort[port].result, { text: '固件烧录成功', color: GREEN }, port);
      assert.equal(byPort[port].width, '100%', port);
      assert.equal(byPort[port].label, portLabel(ports.find((p) => p.port_name === port)));
    }
    assert.equal(byPort[failing].result.color, RED);
    assert.match(byPort[failing].result.text, /^烧录失败: /);
    assert.deepEqual(toolPorts(), [...fakePorts].sort());
    assert.deepEqual([state.start, state.retry], [true, true]);
  }));

  it('retries the failed port alone and leaves the others\' rows as they were', guarded(async () => {
    workspace.clearRecord();
    await click(app, '#retry-failed');
    // The stand-in fails at once, so the retry may be over before the page is read: the
    // tool's record shows that it ran, and "全部停止" (enabled from the click on) that it ended.
    await waitFor('the retried tool run', () => workspace.readRecord().length === 1);
    const state = await settled(3);
    assert.deepEqual(toolPorts(), [failing]);
    // Once the batch has ended the failed row comes first.
    assert.deepEqual(
      state.rows.map((row) => [row.port, row.result.color]),
      [failing, ...fakePorts.filter((port) => port !== failing)].map((port) => [port, port === failing ? RED : GREEN]),
    );
    assert.equal(state.retry, true);
  }));

  it('writes a port plugged in while 插入即烧录 is on, and only that one', guarded(async () => {
    workspace.clearRecord();
    await click(app, '#auto-flash');
    // The first look at the list is the starting point; give it time to happen.
    await sleep(1500);
    const plugged = name(3);
    workspace.setPorts([...fakePorts, plugged]);
    const state = await waitFor('the new port\'s row to end', async () => {
      const s = await factoryState(app);
      const row = s.rows.find((r) => r.port === plugged);
      return row?.result && !s.stop ? s : null;
    }, 60000);
    assert.deepEqual(state.rows.find((r) => r.port === plugged).result, { text: '固件烧录成功', color: GREEN });
    assert.ok(state.ports.some(([port]) => port === plugged), 'the new port is listed too');
    assert.deepEqual(toolPorts(), [plugged]);
    await click(app, '#auto-flash');
  }));
});
