// The road of one flash in the real window: configuration page, hand-over to "/sync", jobs
// that succeed and fail against the stand-in tool, and back for another job, all in one
// program instance.
import assert from 'node:assert/strict';
import path from 'node:path';
import { after, before, describe, it } from 'node:test';
import {
  choose,
  click,
  configState,
  portLabel,
  recordSyncChanges,
  syncChanges,
  syncState,
} from '../helpers/pages.js';
import { imageBegins, toolPercent } from '../helpers/percent.js';
import { openSession } from '../helpers/session.js';
import { step, waitFor } from '../helpers/steps.js';

const GREEN = 'rgb(34, 197, 94)';
const RED = 'rgb(248, 113, 113)';
const MiB = (kib) => Math.round((kib / 1024) * 10) / 10;

// The bar shows the highest level a job has reached.
const held = (widths) => widths.map((w, i) => Math.max(...widths.slice(0, i + 1))).filter((w, i, all) => i === 0 || w !== all[i - 1]);

// A tool run that reports 0, 50 and 100 percent, as the real tool's lines would.
const progressLines = ['out Connecting...', 'out Flashing... 0%', 'out Flashing... 50%', 'out Flashing... 100%'];

describe('the road of one flash', () => {
  let session;
  let workspace;
  let app;
  let ports;
  const figures = {};
  const guarded = (fn) => step(() => app, fn);

  before(async () => {
    session = await openSession();
    ({ workspace, app, ports } = session);
  });

  after(async () => {
    await session?.close();
    console.log(`e2e figures: ${JSON.stringify(figures)}`);
  });

  // Without a listed port the hand-over is made the way the configuration page makes it.
  const port = () => ports[0]?.port_name ?? '/dev/ttyE2E0';

  async function openSync(choice) {
    const before = await configState(app);
    assert.equal(before.path, '/index.html', 'a job starts from the configuration page');
    if (ports.length === 0) {
      await app.run(
        `history.pushState(null, '', '/sync?' + new URLSearchParams(arguments[0]).toString());
         dispatchEvent(new PopStateEvent('popstate'));`,
        [['env', choice.role], ['version', choice.version], ['port', port()], ['firmwarePath', choice.firmwarePath], ['includeLittleFS', choice.littleFs ? '1' : '0'], ['flasher', 'espflash']],
      );
    } else {
      await click(app, `input[name="env"][value="${choice.role}"]`);
      await choose(app, '#version-select', choice.version);
      await choose(app, '#port-select', port());
      // The stand-in plays espflash, so the jobs here go through it.
      await click(app, 'input[name="flasher"][value="espflash"]');
      // The page keeps the last choice of the box: set it, do not toggle it blindly.
      if ((await configState(app)).littleFs !== choice.littleFs) await click(app, 'label[for="toggle-littlefs"]');
      await waitFor('确定 to be enabled', async () => !(await configState(app)).confirmDisabled);
      await click(app, '#confirm');
    }
    await waitFor('the flash page', async () => (await syncState(app)).startDisabled === false);
  }

  async function runJob(script) {
    workspace.clearRecord();
    workspace.setScript(script);
    await recordSyncChanges(app);
    await click(app, '#start');
    const state = await waitFor('the result line', async () => {
      const s = await syncState(app);
      return s.result && !s.startDisabled ? s : null;
    }, 30000);
    return { state, changes: await syncChanges(app), record: workspace.readRecord() };
  }

  async function backToConfig() {
    await click(app, '#back');
    await waitFor('the configuration page', async () => (await configState(app).catch(() => null))?.path === '/index.html');
  }


  it('opens on the configuration page, painted in its first state', guarded(async (t) => {
    assert.equal(await app.client.getTitle(), 'oriel-flint');
    assert.equal(await app.client.getUrl(), 'oriel://app/index.html');
    const paint = await waitFor('a contentful paint', () =>
      app.run(`const p = performance.getEntriesByName('first-contentful-paint')[0];
               return p ? performance.timeOrigin + p.startTime : null;`),
    );
    figures.startToConfigPaintedMs = Math.round(paint - app.programStartedAtMs());
    figures.startMs = app.startMs;
    t.diagnostic(`start → configuration page painted: ${figures.startToConfigPaintedMs} ms`);
    const state = await configState(app);
    assert.equal(state.title, '选择配置');
    assert.deepEqual(state.roles, [['vesk', 'Vesk', false], ['corvenna', 'Corvenna', false], ['lumbrick', 'Lumbrick', false]]);
    assert.deepEqual(state.version, { value: '', disabled: true, options: [['', '无可用版本']] });
    assert.equal(state.port.options[0][1], '请选择串口');
    assert.equal(state.port.value, '');
    assert.equal(state.littleFs, false);
    assert.equal(state.confirmDisabled, true);
  }));

  it('lists the machine\'s ports and picks each role\'s first version', guarded(async (t) => {
    const expectedPorts = [['', '请选择串口'], ...ports.map((p) => [p.port_name, portLabel(p)])];
    await waitFor('the port list', async () => (await configState(app)).port.options.length === expectedPorts.length);
    assert.deepEqual((await configState(app)).port.options, expectedPorts);
    if (ports.length === 0) t.diagnostic('this machine lists no serial port; jobs open "/sync" directly');

    // The version list sorts as text, so 1.10.0 comes first and is chosen by itself.
    await click(app, 'input[name="env"][value="vesk"]');
    let state = await waitFor('vesk versions', async () => {
      const s = await configState(app);
      return s.version.options.length === 2 ? s : null;
    });
    assert.deepEqual(state.version, { value: '1.10.0', disabled: false, options: [['1.10.0', '1.10.0'], ['1.9.0', '1.9.0']] });

    // A role folder written "Corvenna" still belongs to the corvenna role; a click anywhere
    // on the tile chooses it.
    await click(app, 'label.option:has(input[value="corvenna"])');
    state = await configState(app);
    assert.deepEqual(state.roles.map((r) => r[2]), [false, true, false]);
    assert.deepEqual(state.version, { value: '2.0.0 测试 版', disabled: false, options: [['2.0.0 测试 版', '2.0.0 测试 版']] });

    await click(app, 'input[name="env"][value="lumbrick"]');
    state = await configState(app);
    assert.deepEqual(state.version, { value: '', disabled: true, options: [['', '无可用版本']] });
    assert.equal(state.confirmDisabled, true);

    await new Promise((r) => setTimeout(r, 1000));
    figures.idlePssMiB = MiB(app.memory().totalKiB);
    figures.idleByProcess = app.memory().byProcess.map((p) => `${p.comm} ${MiB(p.kib)} MiB`);
    t.diagnostic(`memory, idle: ${figures.idlePssMiB} MiB PSS (${figures.idleByProcess.join(', ')})`);
  }));

  it('enables 确定 only for a full choice and hands the five parameters and the flasher to "/sync"', guarded(async (t) => {
    if (ports.length === 0) return t.skip('no serial port listed on this machine: the hand-over is made by the test');
    await click(app, 'input[name="env"][value="vesk"]');
    await waitFor('vesk chosen', async () => (await configState(app)).version.value === '1.10.0');
    assert.equal((await configState(app)).confirmDisabled, true, 'no port chosen yet');
    await choose(app, '#port-select', port());
    assert.equal((await configState(app)).confirmDisabled, false);
    await choose(app, '#port-select', '');
    assert.equal((await configState(app)).confirmDisabled, true, 'the port was unchosen');
    await choose(app, '#port-select', port());
    await click(app, 'label[for="toggle-littlefs"]');
    assert.equal((await configState(app)).littleFs, true, 'a click on the label ticks the box');
    await click(app, 'input[name="flasher"][value="espflash"]');
    await click(app, '#confirm');
    const state = await waitFor('the flash page', async () => {
      const s = await syncState(app);
      return s.path === '/sync' && s.summary ? s : null;
    });
    const query = [...new URLSearchParams(state.search)];
    assert.deepEqual(query, [
      ['env', 'vesk'],
      ['version', '1.10.0'],
      ['port', port()],
      ['firmwarePath', workspace.packagePath('vesk/1.10.0')],
      ['includeLittleFS', '1'],
      ['flasher', 'espflash'],
    ]);
    // Kept in the window's storage, so the next run of the program offers the same.
    assert.equal(await app.run("return localStorage.getItem('oriel-flint.flasher')"), 'espflash');
    assert.equal(state.summary, `角色：vesk，版本：1.10.0，串口：${port()}，LittleFS：是`);
    assert.equal(state.barWidth, '');
    assert.equal(state.result, null);
    assert.equal(state.startDisabled, false);
    await backToConfig();
  }));

  it('runs a job to "固件烧录成功", LittleFS image included when ticked', guarded(async (t) => {
    const dir = workspace.packagePath('vesk/1.10.0');
    await openSync({ role: 'vesk', version: '1.10.0', firmwarePath: dir, littleFs: true });
    // The first tool run waits a while so that memory can be read during the job.
    workspace.setScript([...progressLines, 'run 1', 'sleep 1500', ...progressLines]);
    workspace.clearRecord();
    await recordSyncChanges(app);
    await click(app, '#start');
    await waitFor('the first image to start', async () => (await syncState(app)).status === '烧录 bootloader.bin (1/4)');
    figures.jobPssMiB = MiB(app.memory().totalKiB);
    t.diagnostic(`memory, during a job: ${figures.jobPssMiB} MiB PSS`);
    const state = await waitFor('the result line', async () => {
      const s = await syncState(app);
      return s.result && !s.startDisabled ? s : null;
    }, 30000);
    const changes = await syncChanges(app);

    const images = ['bootloader.bin', 'partitions.bin', 'littlefs.bin', 'app.bin'];
    const expectedMessages = ['准备烧录...', '验证文件完整性...', `连接到 ${port()} (460800)`];
    const expectedWidths = [0, 5, 10];
    images.forEach((image, k) => {
      expectedMessages.push(`烧录 ${image} (${k + 1}/4)`, `${image}: 0%`, `${image}: 50%`, `${image}: 100%`);
      expectedWidths.push(imageBegins(k + 1, 4), ...[0, 50, 100].map((v) => toolPercent(v, k + 1, 4)));
    });
    expectedMessages.push('烧录完成！');
    expectedWidths.push(100);
    assert.deepEqual(changes.messages, expectedMessages);
    assert.deepEqual(changes.widths, held(expectedWidths));

    assert.deepEqual(state.result, { text: '固件烧录成功', color: GREEN });
    assert.equal(state.status, '烧录完成！');
    // The bar's set width eases in over 60 ms; what is painted must reach the track's end.
    await waitFor('the bar to fill the track', async () => {
      const s = await syncState(app);
      return Math.abs(s.barPx - s.trackPx) < 1;
    }, 5000);

    const tool = path.join(workspace.toolDir, 'espflash');
    assert.deepEqual(workspace.readRecord(), [
      ['0x1000', 'bootloader.bin'],
      ['0x8000', 'partitions.bin'],
      ['0x290000', 'littlefs.bin'],
      ['0x10000', 'app.bin'],
    ].map(([offset, file]) => ({
      program: tool,
      args: ['write-bin', '--port', port(), '--baud', '460800', offset, path.join(dir, file)],
    })));
  }));

  it('goes back to the choice as it was and runs a second job without the LittleFS image', guarded(async () => {
    await backToConfig();
    const kept = await waitFor('the kept choice', async () => {
      const s = await configState(app);
      return s.version.value === '1.10.0' ? s : null;
    });
    assert.deepEqual(kept.roles.map((r) => r[2]), [true, false, false], 'the role is still chosen on coming back');
    assert.equal(kept.littleFs, true);
    if (ports.length > 0) {
      assert.equal(kept.port.value, port());
      assert.equal(kept.confirmDisabled, false);
    }

    const dir = workspace.packagePath('vesk/1.10.0');
    await openSync({ role: 'vesk', version: '1.10.0', firmwarePath: dir, littleFs: false });
    assert.match((await syncState(app)).summary, /LittleFS：否$/);
    const { state, changes, record } = await runJob(progressLines);
    assert.deepEqual(state.result, { text: '固件烧录成功', color: GREEN });
    // The page opened on its port's last job, at its end; the start cleared it.
    assert.deepEqual(changes.widths, [100, ...held([
      0, 5, 10,
      ...[1, 2, 3].flatMap((i) => [imageBegins(i, 3), ...[0, 50, 100].map((v) => toolPercent(v, i, 3))]),
      100,
    ])]);
    assert.equal(changes.messages.at(-1), '烧录完成！');
    assert.deepEqual(record.map((r) => r.args.slice(5)), [
      ['0x1000', path.join(dir, 'bootloader.bin')],
      ['0x8000', path.join(dir, 'partitions.bin')],
      ['0x10000', path.join(dir, 'app.bin')],
    ]);
  }));

  it('shows a failing tool\'s standard error on a red line and stops at that image', guarded(async (t) => {
    await backToConfig();
    // Version folder and image folder both have spaces and Chinese characters.
    const dir = workspace.packagePath('Corvenna/2.0.0 测试 版');
    await openSync({ role: 'corvenna', version: '2.0.0 测试 版', firmwarePath: dir, littleFs: false });
    assert.equal(new URLSearchParams((await syncState(app)).search).get('firmwarePath'), dir);
    const { state, changes, record } = await runJob([
      ...progressLines,
      'run 2',
      'out Flashing... 10%',
      'err 设备没有响应: timeout after 3 tries',
      'exit 1',
    ]);

    const failure = 'espflash 执行失败:\nSTDERR: 设备没有响应: timeout after 3 tries\n\nSTDOUT: ';
    // The completion event carries the prefixed text, the command's own rejection the bare
    // one; the line shows whichever reached the page last.
    assert.ok(
      [`烧录失败: ${failure}`, failure].includes(state.result.text),
      `result line: ${JSON.stringify(state.result.text)}`,
    );
    t.diagnostic(`failure line as shown: ${JSON.stringify(state.result.text)}`);
    assert.equal(state.result.color, RED);
    assert.equal(changes.messages.at(-1), '镜像 文件/partitions.bin: 10%');
    assert.ok(!changes.messages.includes('烧录完成！'));
    assert.deepEqual(record.map((r) => r.args), [
      ['write-bin', '--port', port(), '--baud', '921600', '0x0', path.join(dir, '镜像 文件/bootloader.bin')],
      ['write-bin', '--port', port(), '--baud', '921600', '0x8000', path.join(dir, '镜像 文件/partitions.bin')],
    ]);
  }));
});
