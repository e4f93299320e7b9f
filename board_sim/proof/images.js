// A three-image package with bytes that look random (every value, escapes
// included), the same on every run.
export function bytes(length, seed) {
  const out = new Uint8Array(length);
  let x = seed >>> 0 || 1;
  for (let i = 0; i < length; i++) {
    x ^= x << 13;
    x ^= x >>> 17;
    x ^= x << 5;
    x >>>= 0;
    out[i] = x & 0xff;
  }
  return out;
}

export function packageFor(bootloaderOffset) {
  return [
    { address: bootloaderOffset, data: bytes(0x5200, 1) },
    { address: 0x8000, data: bytes(0xc00, 2) },
    { address: 0x10000, data: bytes(300 * 1024 + 0x2c, 3) },
  ];
}
