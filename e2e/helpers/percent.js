// The bar's widths as the native side computes them: in single precision, step by step,
// written as the shortest text that reads back as the same single-precision value.
function shortest(single) {
  for (let digits = 1; digits <= 9; digits++) {
    const text = Number(single.toPrecision(digits));
    if (Math.fround(text) === single) return text;
  }
  return single;
}
const f = Math.fround;

// Where image i of n starts.
export const startPercent = (i, n) => shortest(f(f(f(i * 80) / n) + 10));

// A tool percentage v of image i of n.
export function toolPercent(v, i, n) {
  const share = f(f(f(f(v / 100) + (i - 1)) * 80) / n);
  return shortest(Math.min(99, Math.max(10, f(share + 10))));
}

// Where the page's bar stands as image i of n starts: where the image before ended (its
// start event names that level), or the band's bottom for the first image.
export const imageBegins = (i, n) => (i === 1 ? 10 : startPercent(i - 1, n));
