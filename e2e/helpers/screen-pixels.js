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

// For each pixel column of a box of the screenshot, how many of its pixels are drawn in
// `colour` (give or take a little for the edges of glyphs): text in that colour gives a
// profile of its glyphs, two different texts two different profiles, and a box the text
// is not drawn in (hidden, scrolled away) an empty one.
export function inkProfile(file, { x, y, width, height }, [r, g, b]) {
  const raw = execFileSync('convert', [file, '-crop', `${width}x${height}+${x}+${y}`, '+repage', '-depth', '8', 'rgb:-'], { maxBuffer: 1 << 28 });
  const near = (i) => Math.abs(raw[i] - r) <= 24 && Math.abs(raw[i + 1] - g) <= 24 && Math.abs(raw[i + 2] - b) <= 24;
  const profile = new Array(width).fill(0);
  for (let pixel = 0; pixel * 3 + 2 < raw.length; pixel += 1) {
    if (near(pixel * 3)) profile[pixel % width] += 1;
  }
  return profile;
}

// Screenshots the screen (up to ten looks, 0.3 s apart: the screen can lag the page by a
// frame or two) until a run of `colour` at least `length` px long shows; returns the last
// screenshot and its longest run of that colour.
export async function lookForRun(app, name, colour, length) {
  let shot;
  let run = 0;
  for (let look = 0; look < 10 && run < length; look += 1) {
    if (look > 0) await new Promise((resolve) => setTimeout(resolve, 300));
    shot = await app.screenshot(name);
    run = longestRun(shot, colour);
  }
  return { shot, run };
}
