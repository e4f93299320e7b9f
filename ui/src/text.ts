// Text helpers shared by the pages.

// Digits compare as numbers, so ttyUSB2 comes before ttyUSB10 and COM3 before COM10;
// names equal but for case or punctuation fall back to code-unit order, so the order is total.
const collator = new Intl.Collator('en', { numeric: true });

export function naturalCompare(a: string, b: string): number {
  return collator.compare(a, b) || (a < b ? -1 : a > b ? 1 : 0);
}

// Keeps the head and the tail of a long text: port names differ at their end
// (/dev/serial/by-id/…-if00-port0), so a cut at the end would make them all look alike.
export function shortenMiddle(value: string, max: number): string {
  const chars = [...value];
  if (chars.length <= max) return value;
  const keep = Math.max(max - 1, 2);
  const tail = Math.ceil(keep / 2);
  return `${chars.slice(0, keep - tail).join('')}…${chars.slice(chars.length - tail).join('')}`;
}
