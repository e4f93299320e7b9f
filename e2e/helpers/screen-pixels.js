// The longest horizontal run of pixels of exactly one colour in a screenshot,
// read through ImageMagick's raw RGB output (the screenshots come from its
// `import`): a bar drawn across the screen gives a long run, text never does.
import { execFileSync } from 'node:child_process';

export function longestRun(file, [r, g, b]) {
  const width = Number(execFileSync('identify', ['-format', '%w', file]).toString());
  const raw = execFileSync('convert', [file, '-depth', '8', 'rgb:-'], { maxBuffer: 1 << 28 });
  let longest = 0;
  let run = 0;
  for (let pixel = 0; pixel * 3 + 2 < raw.length; pixel += 1) {
    if (pixel % width === 0) run = 0;
    const i = pixel * 3;
    run = raw[i] === r && raw[i + 1] === g && raw[i + 2] === b ? run + 1 : 0;
    longest = Math.max(longest, run);
  }
  return longest;
}
