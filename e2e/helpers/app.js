// Starts the real program under Xvfb through WebKitWebDriver and tears all of it down again.
import { spawn, execFileSync } from 'node:child_process';
import fs from 'node:fs';
import net from 'node:net';
import path from 'node:path';
import WebDriver from 'webdriver';
import { artifactsDir, closeWindowPath } from './paths.js';
import { alive, descendants, pssKiB, startedAtMs, waitUntilGone } from './processes.js';

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

function groupKill(pid, signal) {
  try {
    process.kill(-pid, signal);
  } catch {
    /* the group is already gone */
  }
}

// One private X server per test file; -displayfd picks a free display number,
// -noreset keeps it from refusing a program started just after another ended.
export async function startDisplay() {
  const xvfb = spawn('Xvfb', ['-displayfd', '3', '-screen', '0', '1280x800x24', '-nolisten', 'tcp', '-noreset'], {
    stdio: ['ignore', 'ignore', 'pipe', 'pipe'],
    detached: true,
  });
  let errors = '';
  xvfb.stderr.on('data', (d) => (errors += d));
  const display = await new Promise((resolve, reject) => {
    let out = '';
    const timer = setTimeout(() => reject(new Error(`Xvfb did not start: ${errors}`)), 20000);
    xvfb.stdio[3].on('data', (d) => {
      out += d;
      if (out.includes('\n')) {
        clearTimeout(timer);
        resolve(`:${out.trim()}`);
      }
    });
    xvfb.on('exit', (code) => reject(new Error(`Xvfb exited with ${code}: ${errors}`)));
  });
  return {
    display,
    async stop() {
      groupKill(xvfb.pid, 'SIGTERM');
      if ((await waitUntilGone([xvfb.pid], 3000)).length) groupKill(xvfb.pid, 'SIGKILL');
    },
  };
}

function freePort() {
  return new Promise((resolve, reject) => {
    const server = net.createServer();
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
    server.on('error', reject);
  });
}

async function waitForDriver(port, driver, ms) {
  const deadline = Date.now() + ms;
  while (Date.now() < deadline) {
    if (driver.exitCode !== null) throw new Error(`WebKitWebDriver exited with ${driver.exitCode}`);
    try {
      const res = await fetch(`http://127.0.0.1:${port}/status`);
      if (res.ok) return;
    } catch {
      /* not listening yet */
    }
    await sleep(50);
  }
  throw new Error('WebKitWebDriver did not answer /status');
}

class App {
  constructor(workspace, display) {
    this.workspace = workspace;
    this.display = display;
    this.output = ''; // the driver's and, through it, the program's standard output and error
    this.pids = new Set();
  }

  async start() {
    const began = Date.now();
    try {
      await this.#startOnce();
    } catch (error) {
      await this.#stopDriver();
      throw error;
    }
    this.startMs = Date.now() - began;
    return this;
  }

  async #startOnce() {
    const port = await freePort();
    // The driver hands its own environment and working folder to the program it starts.
    this.driver = spawn('WebKitWebDriver', [`--port=${port}`], {
      cwd: this.workspace.work,
      env: { ...this.workspace.env, DISPLAY: this.display },
      stdio: ['ignore', 'pipe', 'pipe'],
      detached: true,
    });
    this.pids.add(this.driver.pid);
    this.driver.stdout.on('data', (d) => (this.output += d));
    this.driver.stderr.on('data', (d) => (this.output += d));
    await waitForDriver(port, this.driver, 20000);
    this.client = await WebDriver.newSession({
      hostname: '127.0.0.1',
      port,
      path: '/',
      logLevel: 'silent',
      connectionRetryCount: 0,
      connectionRetryTimeout: 90000,
      capabilities: {
        'wdio:enforceWebDriverClassic': true,
        'webkitgtk:browserOptions': { binary: this.workspace.launcher, args: ['--automation'] },
      },
    });
    // The kernel keeps the first 15 bytes of a program's name.
    const comm = path.basename(this.workspace.program).slice(0, 15);
    this.programPid = this.processes().find((p) => p.comm === comm)?.pid;
    if (!this.programPid) throw new Error('the program is not among the driver\'s children');
  }

  // The program and every process below it (WebKit's web and network processes, the tool).
  processes() {
    const found = descendants(this.driver.pid);
    for (const p of found) this.pids.add(p.pid);
    return found;
  }

  programStartedAtMs() {
    return startedAtMs(this.programPid);
  }

  // PSS of the program and its WebKit processes, leaving out the flashing tool itself.
  memory() {
    const own = [this.programPid, ...descendants(this.programPid).filter((p) => p.comm.startsWith('WebKit')).map((p) => p.pid)];
    const byProcess = own.map((pid) => ({ pid, comm: descendants(this.driver.pid).find((p) => p.pid === pid)?.comm, kib: pssKiB(pid) }));
    return { totalKiB: byProcess.reduce((sum, p) => sum + p.kib, 0), byProcess };
  }

  // As another client of the X server closes it: the window is destroyed under the program.
  closeWindow() {
    execFileSync('xdotool', ['search', '--onlyvisible', '--name', '^oriel-flint$', 'windowclose'], {
      env: { ...process.env, DISPLAY: this.display },
    });
  }

  // As a window manager does when its close button is pressed: WM_DELETE_WINDOW.
  askToClose() {
    const env = { ...process.env, DISPLAY: this.display };
    const [window] = execFileSync('xdotool', ['search', '--onlyvisible', '--name', '^oriel-flint$'], { env, encoding: 'utf8' })
      .split('\n');
    execFileSync(closeWindowPath(), [window], { env });
  }

  // Evaluates a function body in the page and returns its value.
  run(body, ...args) {
    return this.client.executeScript(body, args);
  }

  // The whole X screen, so that anything drawn outside the page (a drop-down's menu, a
  // dialog) shows too; the driver's own screenshot only when that fails.
  async screenshot(name, dir = artifactsDir) {
    fs.mkdirSync(dir, { recursive: true });
    const file = path.join(dir, `${name.replace(/[^\w.-]+/g, '_')}-${Date.now()}.png`);
    try {
      execFileSync('import', ['-display', this.display, '-window', 'root', file], { timeout: 15000 });
      return file;
    } catch (error) {
      try {
        const shot = await Promise.race([
          this.client.takeScreenshot(),
          sleep(10000).then(() => Promise.reject(new Error('the driver took no screenshot within 10 s'))),
        ]);
        fs.writeFileSync(file, Buffer.from(shot, 'base64'));
        return file;
      } catch (fallback) {
        return `no screenshot (${error.message}; ${fallback.message})`;
      }
    }
  }

  async #stopDriver() {
    if (!this.driver) return;
    this.processes();
    if (this.client) {
      // Closing the window ends the program; the driver's answer does not matter.
      await Promise.race([this.client.deleteSession().catch(() => {}), sleep(5000)]);
      this.client = undefined;
    }
    groupKill(this.driver.pid, 'SIGTERM');
    let left = await waitUntilGone([...this.pids], 5000);
    for (const pid of left) {
      try {
        process.kill(pid, 'SIGKILL');
      } catch {
        /* gone meanwhile */
      }
    }
    groupKill(this.driver.pid, 'SIGKILL');
    left = await waitUntilGone([...this.pids], 5000);
    this.driver = undefined;
    if (left.length) throw new Error(`processes still running after the test: ${left.join(', ')}`);
  }

  async stop() {
    await this.#stopDriver();
    const leftovers = [...this.pids].filter(alive);
    if (leftovers.length) throw new Error(`processes still running after the test: ${leftovers.join(', ')}`);
  }
}

export async function launch(workspace, display) {
  const app = new App(workspace, display);
  await app.start();
  return app;
}
