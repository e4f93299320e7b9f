// Every fault the simulator can play must make esptool-js's write fail; the
// same steps on a sound board of the same run succeed first, so a failure is
// the fault's doing.
import assert from "node:assert/strict";
import { existsSync } from "node:fs";
import { describe, it } from "node:test";
import { packageFor } from "./images.js";
import { loaderFor, release, writePackage } from "./rom.js";
import { startBoards } from "./sim.js";

const FLASH_SIZE = 4 * 1024 * 1024;
const IMAGES = packageFor(0x1000);

async function attempt(board) {
  const { loader, transport } = loaderFor(board);
  try {
    await writePackage(loader, IMAGES, FLASH_SIZE);
  } finally {
    await release(transport);
  }
}

describe("faults make esptool-js fail", () => {
  it("a sound board, then each fault", async () => {
    const sim = await startBoards([
      "esp32",
      "esp32:fault=silent",
      "esp32:fault=unplug:3",
      "esp32:fault=bad-md5",
      // esptool-js waits 3 s for the answer to a small begin.
      "esp32:fault=slow-erase:4",
    ]);
    try {
      await attempt(sim.boards[0]);

      await assert.rejects(attempt(sim.boards[1]), /Failed to connect/);
      assert.ok(sim.record(1).every((l) => l.event), "a silent board answers nothing");

      await assert.rejects(attempt(sim.boards[2]));
      const data = sim.record(2).filter((l) => l.command === "FLASH_DEFL_DATA");
      assert.deepEqual(
        data.map((l) => l.event ?? l.status),
        [0, 0, 0, "unplugged"],
      );
      assert.equal(existsSync(sim.boards[2].link), false);

      await assert.rejects(attempt(sim.boards[3]), /MD5 at 0x1000/);

      await assert.rejects(attempt(sim.boards[4]));
      assert.equal(sim.record(4).filter((l) => l.command === "FLASH_DEFL_DATA").length, 0);
    } finally {
      assert.equal(await sim.stop(), 0);
    }
  });

  it("a corrupted byte in a data block's answer", async () => {
    // Where the status byte of the first data block's answer falls, from a
    // clean run of the same steps: after C0, direction, command, size (2) and
    // value (4) comes the status byte, the tenth byte of the frame.
    const clean = await startBoards(["esp32"]);
    let at;
    try {
      await attempt(clean.boards[0]);
      at = clean.record(0).find((l) => l.command === "FLASH_DEFL_DATA").tx_offset + 10;
    } finally {
      await clean.stop();
    }
    const sim = await startBoards([`esp32:fault=corrupt:${at}`]);
    try {
      await assert.rejects(attempt(sim.boards[0]));
      const hit = sim.record(0).find((l) => l.corrupted);
      assert.equal(hit?.command, "FLASH_DEFL_DATA");
      assert.equal(hit.args.seq, 0);
    } finally {
      await sim.stop();
    }
  });
});
