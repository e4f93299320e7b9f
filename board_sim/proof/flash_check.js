// What a written board's flash must be: each image at its offset, 0xFF
// everywhere else.
import assert from "node:assert/strict";

export function assertHoldsExactly(flash, images) {
  const expected = Buffer.alloc(flash.length, 0xff);
  for (const { address, data } of images) expected.set(data, address);
  for (const { address, data } of images) {
    assert.ok(flash.subarray(address, address + data.length).equals(Buffer.from(data)), `image at 0x${address.toString(16)}`);
  }
  // Compared whole, so a stray byte anywhere else shows too.
  const firstDiff = flash.findIndex((b, i) => b !== expected[i]);
  assert.equal(firstDiff, -1, `flash differs from the package at 0x${firstDiff.toString(16)}`);
}
