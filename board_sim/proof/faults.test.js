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
      // esptool-js waits 3 s for the answer to a small begin; this one takes 10.
      "esp32:fault=slow-erase:10",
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
    // The status byte of the first data block's answer is the tenth byte of
    // its frame (after C0, direction, command, size and value). Where that
    // falls comes from a run of the same steps; a client that had to repeat
    // a SYNC on a busy machine shifts it, so a miss aims again from the
    // missed run's own record.
    const firstBlock = (record) => record.find((l) => l.command === "FLASH_DEFL_DATA").tx_offset + 10;
    const clean = await startBoards(["esp32"]);
    let at;
    try {
      await attempt(clean.boards[0]);
      at = firstBlock(clean.record(0));
    } finally {
      await clean.stop();
    }
    for (let tries = 1; ; tries++) {
      const sim = await startBoards([`esp32:fault=corrupt:${at}`]);
      try {
        const failure = await attempt(sim.boards[0]).then(
          () => null,
          (e) => e,
        );
        const record = sim.record(0);
        const hit = record.find((l) => l.corrupted);
        if (hit?.command === "FLASH_DEFL_DATA" && hit.args.seq === 0) {
          assert.ok(failure instanceof Error, "esptool-js went on past a corrupted answer");
          return;
        }
        assert.ok(tries < 3, `the corrupted byte kept missing: ${JSON.stringify(hit)}`);
        at = firstBlock(record);
      } finally {
        await sim.stop();
      }
    }
  });
});

describe("faults of the stub make esptool-js fail", () => {
  it("a stub that never greets", async () => {
    const sim = await startBoards(["esp32c6", "esp32c6:fault=no-ohai"]);
    try {
      for (const [i, fails] of [
        [0, false],
        [1, true],
      ]) {
        const { loader, transport } = loaderFor(sim.boards[i]);
        try {
          const started = loader.main("default_reset");
          // esptool-js waits for the greeting, and times out.
          if (fails) await assert.rejects(started, /Serial data stream stopped|Failed to start stub/);
          else assert.equal(await started.then(() => loader.IS_STUB), true);
        } finally {
          await release(transport);
        }
      }
      assert.equal(sim.record(1).find((l) => l.command === "MEM_END").why, "the stub hung before its greeting");
    } finally {
      assert.equal(await sim.stop(), 0);
    }
  });
});
