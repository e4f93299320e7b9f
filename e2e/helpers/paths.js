// Where the built programs are. ORIEL_BUILD_DIR points at another CMake build folder
// (relative paths are taken from the repository root).
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

export const e2eDir = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
export const repoRoot = path.resolve(e2eDir, '..');
export const buildDir = path.resolve(repoRoot, process.env.ORIEL_BUILD_DIR ?? 'build/release');
export const artifactsDir = path.join(e2eDir, 'artifacts');
export const exitStatusWrapperPath = path.join(e2eDir, 'helpers', 'exit-status.sh');

function built(relative) {
  const file = path.join(buildDir, relative);
  if (!fs.existsSync(file)) throw new Error(`${file} is missing: run "make build" (or set ORIEL_BUILD_DIR)`);
  // The program reports its own folder through /proc/self/exe, which has every link resolved.
  return fs.realpathSync(file);
}

export const programPath = () => built('src/app/oriel-flint');
export const cliPath = () => built('src/cli/oriel-flint-cli');
// Test builds of both programs that list the ports named in the file ORIEL_FAKE_PORTS names.
export const fakePortsProgramPath = () => built('tests/fake_ports/oriel-flint-fake-ports');
export const fakePortsCliPath = () => built('tests/fake_ports/oriel-flint-cli-fake-ports');
export const standInPath = () => built('tests/stand_in/espflash_stand_in');
// Sends a window the close request of a window manager's close button.
export const closeWindowPath = () => built('tests/shell/close_window');
export const sampleImagePath = () => built('tests/sample_image/oriel_sample_image');
