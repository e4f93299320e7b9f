// The background field: a smooth scalar field over character cells, drawn through a ramp.

export const FRAME_MODULUS = 1440;
export const CELL_WIDTH = 11.66;
export const CELL_HEIGHT = 14.4;
export const INITIAL_GRID: Grid = { cols: 80, rows: 45 };

export interface Grid {
  cols: number;
  rows: number;
}

export function phase(frame: number): number {
  return (frame * Math.PI) / 360;
}

export function nextFrame(frame: number): number {
  return (frame + 1) % FRAME_MODULUS;
}

export function fieldValue(x: number, y: number, t: number): number {
  return (
    0.3 * Math.sin(0.5 * x + t) * Math.cos(0.3 * y - t) +
    0.3 * Math.sin(0.4 * y + 0.5 * t) * Math.cos(0.2 * x + 0.7 * t) +
    0.4 * Math.sin(0.2 * (x + y) + 0.8 * t)
  );
}

// Strict comparisons, tested in this order: exactly 0.6 gives "0", exactly 0 gives "-".
const RAMP = '@0/=-. ';

function rampIndex(v: number): number {
  if (v > 0.6) return 0;
  if (v > 0.4) return 1;
  if (v > 0.2) return 2;
  if (v > 0) return 3;
  if (v > -0.2) return 4;
  if (v > -0.4) return 5;
  return 6;
}

export function rampChar(v: number): string {
  return RAMP[rampIndex(v)];
}

export function gridFor(width: number, height: number): Grid {
  return { cols: Math.ceil(width / CELL_WIDTH), rows: Math.ceil(height / CELL_HEIGHT) };
}

const RAMP_CODES = Uint8Array.from(RAMP, (c) => c.charCodeAt(0));
const LINE_FEED = 10;
const latin1 = new TextDecoder('latin1');

// The field's factors each depend on x, on y or on x + y alone, so within one frame they
// are computed once per column, row or diagonal. The expressions are the same as in
// fieldValue, so every cell gets exactly the value fieldValue gives it.
export function fieldText(grid: Grid, frame: number): string {
  const { cols, rows } = grid;
  const t = phase(frame);
  const sinX = new Float64Array(cols);
  const cosX = new Float64Array(cols);
  for (let x = 0; x < cols; x++) {
    sinX[x] = Math.sin(0.5 * x + t);
    cosX[x] = Math.cos(0.2 * x + 0.7 * t);
  }
  const diagonal = new Float64Array(cols + rows);
  for (let s = 0; s < cols + rows; s++) diagonal[s] = Math.sin(0.2 * s + 0.8 * t);

  const out = new Uint8Array((cols + 1) * rows);
  let i = 0;
  for (let y = 0; y < rows; y++) {
    const cosY = Math.cos(0.3 * y - t);
    const sinY = Math.sin(0.4 * y + 0.5 * t);
    for (let x = 0; x < cols; x++) {
      const v = 0.3 * sinX[x] * cosY + 0.3 * sinY * cosX[x] + 0.4 * diagonal[x + y];
      out[i++] = RAMP_CODES[rampIndex(v)];
    }
    out[i++] = LINE_FEED;
  }
  return latin1.decode(out);
}
