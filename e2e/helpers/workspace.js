// A throw-away world for one program instance: a working folder with its own firmware
// packages, the stand-in tool on a private PATH folder, an empty HOME, and the stand-in's
// record and script files.
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { cliPath, exitStatusWrapperPath, fakePortsCliPath, fakePortsProgramPath, programPath, standInPath } from './paths.js';

// Two roles; the role and version come from the folder names, not from the manifest.
// vesk has two versions that sort textually (1.10.0 before 1.9.0) and a LittleFS image in
// the middle of its list; the corvenna role folder is written in capitals, and its images
// lie in a folder whose name has spaces and Chinese characters, inside a version folder
// that has them too.
export const packages = [
  {
    role: 'vesk',
    folder: 'vesk/1.9.0',
    manifest: {
      name: 'Vesk test', version: '1.9.0', env: 'vesk', chip: 'esp32', flash_size: '4MB', baud: 115200,
      flash_mode: 'dio', flash_freq: '40m', erase_flash: false,
      files: [{ offset: '0x10000', path: 'app.bin' }],
    },
  },
  {
    role: 'vesk',
    folder: 'vesk/1.10.0',
    manifest: {
      name: 'Vesk test', version: '1.10.0', env: 'vesk', chip: 'esp32', flash_size: '4MB', baud: 460800,
      flash_mode: 'dio', flash_freq: '40m', erase_flash: false,
      files: [
        { offset: '0x1000', path: 'bootloader.bin' },
        { offset: '8000', path: 'partitions.bin' },
        { offset: '0x290000', path: 'littlefs.bin', fs: 'littlefs' },
        { offset: '0x10000', path: 'app.bin' },
      ],
    },
  },
  {
    role: 'corvenna',
    folder: 'Corvenna/2.0.0 测试 版',
    manifest: {
      name: 'Corvenna test', version: '2.0.0', env: 'corvenna', chip: 'esp32s3', flash_size: '8MB', baud: 921600,
      flash_mode: 'dio', flash_freq: '80m', erase_flash: false,
      files: [
        { offset: '0x0', path: '镜像 文件/bootloader.bin' },
        { offset: '0x8000', path: '镜像 文件/partitions.bin' },
        { offset: '0x10000', path: '镜像 文件/应用 程序.bin' },
      ],
    },
  },
];

// With fakePorts (a list of names) the programs are the test builds that list exactly the
// ports in a file of the workspace, which setPorts rewrites; failPort makes the stand-in
// fail every run on that port. With keepExitStatus the window program is started through
// a wrapper that writes its exit status down, for exitStatus() to read.
export function makeWorkspace({ withTool = true, fakePorts, failPort, keepExitStatus = false } = {}) {
  const root = fs.realpathSync(fs.mkdtempSync(path.join(os.tmpdir(), 'oriel-e2e-')));
  const work = path.join(root, 'work');
  const firmware = path.join(work, 'resources', 'firmware');
  for (const pkg of packages) {
    const dir = path.join(firmware, pkg.folder);
    fs.mkdirSync(dir, { recursive: true });
    fs.writeFileSync(path.join(dir, 'manifest.json'), JSON.stringify(pkg.manifest, null, 2));
    for (const file of pkg.manifest.files) {
      fs.mkdirSync(path.dirname(path.join(dir, file.path)), { recursive: true });
      fs.writeFileSync(path.join(dir, file.path), Buffer.alloc(64, 0xa5));
    }
  }
  const home = path.join(root, 'home');
  const toolDir = path.join(root, 'tool bin');
  fs.mkdirSync(home);
  fs.mkdirSync(toolDir);
  if (withTool) fs.copyFileSync(standInPath(), path.join(toolDir, 'espflash'));
  fs.chmodSync(path.join(toolDir), 0o755);
  if (withTool) fs.chmodSync(path.join(toolDir, 'espflash'), 0o755);

  const program = fakePorts ? fakePortsProgramPath() : programPath();
  // Only the private folder may offer an espflash: a real one elsewhere would be started
  // instead of the stand-in, or would hide the "missing tool" case.
  const systemPath = ['/usr/local/bin', '/usr/bin', '/bin'];
  for (const dir of [...systemPath, path.dirname(program)]) {
    for (const name of ['espflash', 'bin/espflash', 'resources/bin/espflash']) {
      if (fs.existsSync(path.join(dir, name))) {
        throw new Error(`${path.join(dir, name)} exists and would be found before the stand-in tool`);
      }
    }
  }

  const record = path.join(root, 'record.jsonl');
  const script = path.join(root, 'script.txt');
  fs.writeFileSync(script, '');
  const portsFile = path.join(root, 'ports.txt');
  const setPorts = (names) => fs.writeFileSync(portsFile, names.map((name) => `${name}\n`).join(''));
  if (fakePorts) setPorts(fakePorts);
  const exitStatusFile = path.join(root, 'exit-status');
  return {
    root,
    work,
    firmware,
    home,
    toolDir,
    record,
    script,
    env: {
      PATH: [toolDir, ...systemPath].join(':'),
      HOME: home,
      LANG: 'C.UTF-8',
      STAND_IN_RECORD: record,
      STAND_IN_SCRIPT: script,
      ...(fakePorts ? { ORIEL_FAKE_PORTS: portsFile } : {}),
      ...(failPort ? { STAND_IN_FAIL_PORT: failPort } : {}),
      ...(keepExitStatus ? { ORIEL_E2E_PROGRAM: program, ORIEL_E2E_EXIT_STATUS: exitStatusFile } : {}),
    },
    program,
    // What the driver starts: the program itself, or the wrapper that keeps its status.
    launcher: keepExitStatus ? exitStatusWrapperPath : program,
    // The program's exit status once it has ended, null before (or without keepExitStatus).
    exitStatus() {
      if (!fs.existsSync(exitStatusFile)) return null;
      const text = fs.readFileSync(exitStatusFile, 'utf8');
      return text.endsWith('\n') ? Number(text) : null;
    },
    cli: fakePorts ? fakePortsCliPath() : cliPath(),
    setPorts,
    packagePath: (folder) => path.join(firmware, folder),
    // What the stand-in does on its next runs; an empty script gives 0..100% and exit 0.
    setScript(lines) {
      fs.writeFileSync(script, lines.join('\n') + '\n');
    },
    clearRecord() {
      fs.rmSync(record, { force: true });
    },
    readRecord() {
      if (!fs.existsSync(record)) return [];
      return fs.readFileSync(record, 'utf8').split('\n').filter(Boolean).map((line) => JSON.parse(line));
    },
    remove() {
      fs.rmSync(root, { recursive: true, force: true });
    },
  };
}
