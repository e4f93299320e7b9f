// How many pixels of a screenshot have exactly one colour, read through
// ImageMagick's raw RGB output (the screenshots come from its `import`).
import { execFileSync } from 'node:child_process';

export function countPixels(file, [r, g, b]) {
  const raw = execFileSync('convert', [file, '-depth', '8', 'rgb:-'], { maxBuffer: 1 << 28 });
  let count = 0;
  for (let i = 0; i + 2 < raw.length; i += 3) {
    if (raw[i] === r && raw[i + 1] === g && raw[i + 2] === b) count += 1;
  }
  return count;
}
