import { describe, expect, it } from 'vitest';
import { fieldText, fieldValue, gridFor, nextFrame, phase, rampChar } from '../../src/field/field';

describe('fieldValue', () => {
  it.each([
    [0, 0, 0, 0],
    [1, 0, 0, 0.3 * Math.sin(0.5) + 0.4 * Math.sin(0.2)],
    [2, 0, 0, 0.3 * Math.sin(1) + 0.4 * Math.sin(0.4)],
    [0, 0, Math.PI / 2, 0.3 * Math.sin(Math.PI / 4) * Math.cos(0.7 * Math.PI / 2) + 0.4 * Math.sin(0.4 * Math.PI)],
  ])('at x=%d y=%d t=%d', (x, y, t, expected) => {
    expect(fieldValue(x, y, t)).toBeCloseTo(expected, 12);
  });

});

describe('rampChar', () => {
  it.each([
    [1, '@'],
    [0.61, '@'],
    [0.6, '0'],
    [0.4, '/'],
    [0.2, '='],
    [0.01, '='],
    [0, '-'],
    [-0.2, '.'],
    [-0.39, '.'],
    [-0.4, ' '],
    [-1, ' '],
  ])('%d gives "%s"', (v, expected) => {
    expect(rampChar(v)).toBe(expected);
  });
});

describe('frames and grid', () => {
  it('steps the phase by half a degree and wraps 1439 to 0', () => {
    expect(phase(360)).toBeCloseTo(Math.PI, 12);
    expect(nextFrame(0)).toBe(1);
    expect(nextFrame(1439)).toBe(0);
  });

  it.each([
    [800, 600, 69, 42],
    [1024, 768, 88, 54],
    [1920, 1080, 165, 75],
  ])('%d x %d px gives %d x %d cells', (width, height, cols, rows) => {
    expect(gridFor(width, height)).toEqual({ cols, rows });
  });
});

describe('fieldText', () => {
  it('draws every cell through the ramp, each row ending in a line feed', () => {
    for (const frame of [0, 1, 359, 1439]) {
      const grid = { cols: 23, rows: 7 };
      const expected = Array.from({ length: grid.rows }, (_, y) =>
        Array.from({ length: grid.cols }, (_, x) => rampChar(fieldValue(x, y, phase(frame)))).join('') + '\n',
      ).join('');
      expect(fieldText(grid, frame)).toBe(expected);
    }
  });

  it('starts the first row at frame 0 with "-/0"', () => {
    expect(fieldText({ cols: 3, rows: 1 }, 0)).toBe('-/0\n');
  });
});
