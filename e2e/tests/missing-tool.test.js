// A machine without espflash anywhere the program looks: the job ends on a red line that
// lists every place tried.
import assert from 'node:assert/strict';
import path from 'node:path';
import { after, before, describe, it } from 'node:test';
import { choose, click, configState, syncState } from '../helpers/pages.js';
import { programPath } from '../helpers/paths.js';
import { openSession } from '../helpers/session.js';
import { step, waitFor } from '../helpers/steps.js';

describe('without the flashing tool', () => {
  let session;
  let workspace;
  let app;
  let ports;

  before(async () => {
    session = await openSession({ withTool: false });
    ({ workspace, app, ports } = session);
  });

  after(async () => {
    await session?.close();
  });

  it('shows the multi-line not-found message in red and starts nothing', step(() => app, async () => {
    const dir = workspace.packagePath('vesk/1.9.0');
    const port = ports[0]?.port_name ?? '/dev/ttyE2E0';
    if (ports.length > 0) {
      await waitFor('the port list', async () => (await configState(app)).port.options.length > 1);
      await click(app, 'input[name="env"][value="vesk"]');
      await waitFor('the vesk versions', async () => (await configState(app)).version.options.length === 2);
      // Not the first version: a version chosen in the drop-down is the one handed over.
      await choose(app, '#version-select', '1.9.0');
      await choose(app, '#port-select', port);
      // Only the espflash job needs the tool; the built-in flasher would not miss it.
      await click(app, 'input[name="flasher"][value="espflash"]');
      await click(app, '#confirm');
    } else {
      await app.run(
        `history.pushState(null, '', '/sync?' + new URLSearchParams(arguments[0]).toString());
         dispatchEvent(new PopStateEvent('popstate'));`,
        [['env', 'vesk'], ['version', '1.9.0'], ['port', port], ['firmwarePath', dir], ['includeLittleFS', '0']],
      );
    }
    const sync = await waitFor('the flash page', async () => {
      const s = await syncState(app);
      return s.path === '/sync' && s.startDisabled === false ? s : null;
    });
    assert.equal(new URLSearchParams(sync.search).get('firmwarePath'), dir);
    await click(app, '#start');
    const state = await waitFor('the result line', async () => {
      const s = await syncState(app);
      return s.result && !s.startDisabled ? s : null;
    }, 30000);

    const programDir = path.dirname(programPath());
    const fallback = path.join(workspace.home, '.cargo', 'bin', 'espflash');
    const notFound = [
      '未找到 espflash 工具',
      '',
      `最后尝试路径: ${fallback}`,
      '已检查的位置:',
      ` - ${path.join(programDir, 'bin', 'espflash')}`,
      ` - ${path.join(programDir, 'resources', 'bin', 'espflash')}`,
      ` - ${path.join(programDir, 'espflash')}`,
      ` - ${fallback}`,
      '',
      '调试信息:',
      `资源目录: ${programDir}`,
      `程序目录: ${programDir}`,
      '',
      '解决方案:',
      '1. 请使用安装包 (oriel-flint_0.1.0_amd64.deb) 重新安装',
      '2. 或手动安装: cargo install espflash',
      '3. 将 espflash 放在程序同目录',
      '4. 或不用 espflash: 烧录方式选“内置”（命令行 --flasher built-in）',
    ].join('\n');
    // The completion event carries the prefixed text, the command's rejection the bare one;
    // the line shows whichever reached the page last.
    assert.ok(
      [`烧录失败: ${notFound}`, notFound].includes(state.result.text),
      `result line:\n${state.result.text}\n--- expected (with or without "烧录失败: "):\n${notFound}`,
    );
    assert.equal(state.result.color, 'rgb(248, 113, 113)');
    // The job got as far as connecting before the search for the tool failed; that step is
    // not left beside the failure.
    assert.equal(state.status, '');
    assert.deepEqual(workspace.readRecord(), []);
  }));
});
