// What the tests do on the two pages, through WebDriver: clicks on real elements, reads
// of what is shown.
import { execFileSync } from 'node:child_process';
import { waitFor } from './steps.js';

// The page script redraws the stored document's first paint when it starts, so an element
// found a moment earlier can be replaced under the click.
export async function click(app, css) {
  await clickFound(app, `a click on ${css}`, () => app.client.findElement('css selector', css).catch(() => null));
}

// Clicks what find() returns, finding it again when the page has replaced it meanwhile
// (drop-down entries are redrawn whenever a list answer arrives).
async function clickFound(app, what, find) {
  await waitFor(what, async () => {
    const found = await find();
    if (!found) return false;
    try {
      await app.client.elementClick(Object.values(found)[0]);
      return true;
    } catch (error) {
      if (error.name === 'stale element reference') throw error;
      throw Object.assign(new Error(error.message), { fatal: error });
    }
  }, 15000);
}

// Picks a drop-down entry by its value with a real click on the <option>.
export async function choose(app, selectCss, value) {
  await clickFound(app, `a click on option ${JSON.stringify(value)} in ${selectCss}`, () =>
    app.run(
      'return [...document.querySelectorAll(arguments[0] + " option")].find((o) => o.value === arguments[1]) ?? null',
      selectCss,
      value,
    ),
  );
  await waitFor(`${selectCss} to hold ${value}`, () =>
    app.run('return document.querySelector(arguments[0]).value === arguments[1]', selectCss, value),
  );
}

export function configState(app) {
  return app.run(`
    const select = (id) => {
      const s = document.getElementById(id);
      return { value: s.value, disabled: s.disabled, options: [...s.options].map((o) => [o.value, o.textContent]) };
    };
    return {
      path: location.pathname,
      title: document.querySelector('.title')?.textContent,
      roles: [...document.querySelectorAll('input[name="env"]')].map((r) => [r.value, r.parentElement.textContent, r.checked]),
      version: select('version-select'),
      port: select('port-select'),
      littleFs: document.getElementById('toggle-littlefs').checked,
      confirmDisabled: document.getElementById('confirm').disabled,
    };`);
}

export function syncState(app) {
  return app.run(`
    const result = document.getElementById('result');
    const bar = document.getElementById('bar');
    return {
      path: location.pathname,
      search: location.search,
      summary: document.getElementById('summary')?.textContent,
      status: document.getElementById('status')?.textContent,
      barWidth: bar?.style.width,
      barPx: bar?.getBoundingClientRect().width,
      trackPx: bar?.parentElement.clientWidth,
      result: result && !result.hidden ? { text: result.textContent, color: getComputedStyle(result).color } : null,
      startDisabled: document.getElementById('start')?.disabled,
    };`);
}

// Records every width the bar is given and every text the message line shows, from the
// moment it is installed: mutation records keep each value even when several events land
// in one task.
export function recordSyncChanges(app) {
  return app.run(`
    const bar = document.getElementById('bar');
    const status = document.getElementById('status');
    const seen = { widths: [], messages: [] };
    window.__e2eSeen = seen;
    window.__e2eObserver?.disconnect();
    window.__e2eObserver = new MutationObserver((records) => {
      for (const r of records) {
        if (r.target === bar) {
          const m = /width:\\s*([^;%]+)%/.exec(r.oldValue ?? '');
          if (m) seen.widths.push(Number(m[1]));
        } else {
          for (const n of r.addedNodes) seen.messages.push(n.textContent);
        }
      }
    });
    window.__e2eObserver.observe(bar, { attributes: true, attributeFilter: ['style'], attributeOldValue: true });
    window.__e2eObserver.observe(status, { childList: true });
    return true;`);
}

// The widths seen so far plus the bar's present one (the last value has no successor that
// would report it as an old value).
export function syncChanges(app) {
  return app.run(`
    const seen = window.__e2eSeen;
    const m = /([^%]+)%/.exec(document.getElementById('bar').style.width);
    const widths = m ? [...seen.widths, Number(m[1])] : [...seen.widths];
    // A render that repeats a value (the one after the completion event) shows nothing new.
    const once = (list) => list.filter((v, i) => i === 0 || v !== list[i - 1]);
    return { widths: once(widths), messages: once(seen.messages) };`);
}

// The native side's own port list, through the console companion in the same environment.
export function nativePorts(workspace) {
  const out = execFileSync(workspace.cli, ['invoke', 'list_serial_ports'], { env: workspace.env, encoding: 'utf8' });
  const last = JSON.parse(out.trim().split('\n').at(-1));
  if (!('ok' in last)) throw new Error(`list_serial_ports failed: ${out}`);
  return last.ok;
}

export function portLabel(p) {
  const detail = [p.description, p.manufacturer, p.port_type].find((v) => typeof v === 'string' && v !== '') ?? '';
  return `${p.port_name} - ${detail}`;
}

export function factoryState(app) {
  return app.run(`
    const button = (id) => !document.getElementById(id)?.disabled;
    return {
      path: location.pathname,
      summary: document.getElementById('summary')?.textContent,
      ports: [...document.querySelectorAll('#port-checks label')].map((l) => [l.querySelector('input').value, l.textContent, l.querySelector('input').checked]),
      rows: [...document.querySelectorAll('.batch-row')].map((row) => {
        const result = row.querySelector('.result');
        return {
          port: row.dataset.port,
          label: row.querySelector('.row-label').textContent,
          width: row.querySelector('.bar').style.width,
          message: row.querySelector('.status').textContent,
          result: result.hidden ? null : { text: result.textContent, color: getComputedStyle(result).color },
        };
      }),
      start: button('start-all'),
      stop: button('stop-all'),
      retry: button('retry-failed'),
    };`);
}
