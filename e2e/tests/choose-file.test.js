// The factory page's CSV of per-board values picked in the system's file dialog: "选择…"
// opens GTK's dialog modal to the window, a person types the file's location into it and
// presses Enter, and the page's field then holds that path and asks about it.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, it } from 'node:test';
import { repoRoot } from '../helpers/paths.js';
import { choose, click, configState } from '../helpers/pages.js';
import { longestRun, lookForRun } from '../helpers/screen-pixels.js';
import { openSession } from '../helpers/session.js';
import { step, waitFor } from '../helpers/steps.js';

const SAMPLE = { role: 'lumbrick', version: '1.1.0-serial' };
const sampleDir = path.join(repoRoot, 'native/resources/firmware', SAMPLE.role, SAMPLE.version);
const TITLE = '选择 CSV 文件';
// The dialog's own background under GTK's default theme, which the page never uses.
const DIALOG_BACKGROUND = [246, 245, 244];

describe('the file dialog of the factory page', () => {
  let session;
  let workspace;
  let app;
  let csv;
  const guarded = (fn) => step(() => app, fn);
  const x = (...args) => execFileSync('xdotool', args, { env: { ...process.env, DISPLAY: app.display }, encoding: 'utf8' });
  const windows = (name) => {
    try {
      return x('search', '--onlyvisible', '--name', name).split('\n').filter(Boolean).map(Number);
    } catch {
      return []; // xdotool exits with 1 when it finds none
    }
  };
  const property = (window, name) =>
    execFileSync('xprop', ['-id', String(window), name], { env: { ...process.env, DISPLAY: app.display }, encoding: 'utf8' });
  // A key the location's completion takes first (it may still be working on the typed
  // text) is pressed again, as a person would when the dialog stays.
  const pressUntilClosed = async (dialog, key) => {
    for (let attempt = 0; attempt < 4; attempt += 1) {
      x('key', key);
      const closed = await waitFor(`the dialog to close after ${key}`, () => !windows(`^${TITLE}$`).includes(dialog), 2000).catch(() => false);
      if (closed) return;
    }
    assert.fail(`the dialog stayed open after ${key}`);
  };
  const field = () => app.run('return document.getElementById("values-csv").value');

  before(async () => {
    session = await openSession({ fakePorts: [`/dev/ttyE2E${process.pid}x0`] });
    ({ workspace, app } = session);
    fs.cpSync(sampleDir, path.join(workspace.firmware, SAMPLE.role, SAMPLE.version), { recursive: true });
    csv = path.join(workspace.root, 'bench files', 'serials.csv');
    fs.mkdirSync(path.dirname(csv));
    fs.writeFileSync(csv, 'name\nboard-1\n');
  });

  after(async () => {
    await session?.close();
  });

  it('opens modal to the window from "选择…" and fills the field with the file typed into it', guarded(async (t) => {
    await waitFor('the port list', async () => (await configState(app)).port.options.length === 2);
    await click(app, `input[name="env"][value="${SAMPLE.role}"]`);
    await choose(app, '#version-select', SAMPLE.version);
    await click(app, 'input[name="flasher"][value="built-in"]');
    await click(app, '#factory');
    await waitFor('the per-board values on the factory page', () =>
      app.run('const p = document.getElementById("per-board"); return p && !p.hidden && p.textContent.includes("下一个")'));
    const before = await app.screenshot('factory-before-dialog');
    assert.deepEqual(windows(`^${TITLE}$`), [], 'no dialog before the click');

    await click(app, '#choose-csv');
    const [dialog] = await waitFor('the file dialog', () => {
      const found = windows(`^${TITLE}$`);
      return found.length === 1 ? found : null;
    });
    const [main] = windows('^oriel-flint$');
    // Modal to the program's window: a transient of it, in the modal state.
    assert.match(property(dialog, 'WM_TRANSIENT_FOR'), new RegExp(`window id # 0x${main.toString(16)}\\b`));
    assert.match(property(dialog, '_NET_WM_STATE'), /_NET_WM_STATE_MODAL/);
    assert.equal(await app.run('return document.getElementById("choose-csv").disabled'), true, 'one dialog at a time');

    // The dialog is drawn over the page: its light background covers a good part of the
    // screen where the page has none of it.
    const geometry = Object.fromEntries(
      x('getwindowgeometry', '--shell', String(dialog)).trim().split('\n').map((line) => line.split('=')).map(([k, v]) => [k, Number(v)]),
    );
    const { shot, run } = await lookForRun(app, 'factory-file-dialog', DIALOG_BACKGROUND, geometry.WIDTH / 3);
    t.diagnostic(`screenshot: ${shot} (dialog ${JSON.stringify(geometry)})`);
    assert.ok(run >= geometry.WIDTH / 3, `the longest run of the dialog's background is ${run} px, the dialog ${geometry.WIDTH} px wide`);
    assert.ok(longestRun(before, DIALOG_BACKGROUND) < 20, 'the page alone has none of the dialog background');

    // As a person does: Ctrl+L for the location, the path, Enter.
    x('windowfocus', '--sync', String(dialog));
    x('key', '--clearmodifiers', 'ctrl+l');
    x('type', '--delay', '20', csv);
    await pressUntilClosed(dialog, 'Return');
    await waitFor('the chosen path in the field', async () => (await field()) === csv);
    assert.equal(await app.run('return document.getElementById("choose-csv").disabled'), false);
    // The page asked about the chosen CSV: the sample takes no column of it, so the status
    // line stays without a fault or a row count.
    const status = await app.run('return document.getElementById("per-board-status").textContent');
    assert.match(status, /^下一个: serial LB-\d{6}-000001/);
    assert.doesNotMatch(status, /CSV|No such file/);
  }));

  it('leaves the field as it was when the dialog is dismissed', guarded(async () => {
    await click(app, '#choose-csv');
    const [dialog] = await waitFor('the file dialog', () => {
      const found = windows(`^${TITLE}$`);
      return found.length === 1 ? found : null;
    });
    x('windowfocus', '--sync', String(dialog));
    await pressUntilClosed(dialog, 'Escape');
    await waitFor('the button back', async () => !(await app.run('return document.getElementById("choose-csv").disabled')));
    assert.equal(await field(), csv);
  }));
});
