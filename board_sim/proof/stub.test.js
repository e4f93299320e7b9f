// Espressif's own client in its default mode: it uploads its flasher stub,
// which the simulator recognises byte for byte and answers as the stub
// does, detects the flash size from the JEDEC id, writes and checks a
// package against the stub's raw MD5; then reading back and erasing through
// the stub, and the same client against a ROM in secure download mode.
import assert from "node:assert/strict";
import { describe, it } from "node:test";
import { assertHoldsExactly } from "./flash_check.js";
import { packageFor } from "./images.js";
import { attachFlash, loaderFor, md5, release } from "./rom.js";
import { startBoards } from "./sim.js";

const CHIPS = [
  { spec: "esp32", name: "ESP32", bootloader: 0x1000 },
  { spec: "esp32s2", name: "ESP32-S2", bootloader: 0x1000 },
  { spec: "esp32s3", name: "ESP32-S3", bootloader: 0x0 },
  { spec: "esp32c2", name: "ESP32-C2", bootloader: 0x0 },
  { spec: "esp32c3", name: "ESP32-C3", bootloader: 0x0 },
  { spec: "esp32c5", name: "ESP32-C5", bootloader: 0x2000 },
  { spec: "esp32c6", name: "ESP32-C6", bootloader: 0x0 },
  { spec: "esp32h2", name: "ESP32-H2", bootloader: 0x0 },
  { spec: "esp32p4", name: "ESP32-P4", bootloader: 0x2000 },
  // From v3.00 on the P4 takes the other of its two stubs.
  { spec: "esp32p4:revision=3.1", name: "ESP32-P4", bootloader: 0x2000 },
];

// Each chip with a flash size of its own, so a detection that guessed
// would show.
const SIZES = ["4MB", "2MB", "8MB", "4MB", "16MB", "4MB", "8MB", "2MB", "16MB", "32MB"];

async function writeWithStub(loader, images) {
  await loader.writeFlash({
    fileArray: images,
    flashSize: "detect",
    flashMode: "keep",
    flashFreq: "keep",
    eraseAll: false,
    compress: true,
    calculateMD5Hash: md5,
  });
}

describe("esptool-js writes a package through its stub", () => {
  CHIPS.forEach((chip, i) => {
    it(`${chip.spec} (${SIZES[i]}): stub upload, OHAI, flash size detected, 16 KiB blocks, stub MD5`, async () => {
      const mac = `24:0a:c4:5a:00:${i.toString(16).padStart(2, "0")}`;
      const options = `flash=${SIZES[i]},mac=${mac}`;
      const sim = await startBoards([chip.spec.includes(":") ? `${chip.spec},${options}` : `${chip.spec}:${options}`]);
      const { loader, transport, log } = loaderFor(sim.boards[0], 921600);
      try {
        assert.equal(await loader.main("default_reset"), await loader.chip.getChipDescription(loader));
        assert.equal(loader.chip.CHIP_NAME, chip.name);
        assert.equal(loader.IS_STUB, true, log.join("\n"));
        assert.equal(await loader.chip.readMac(loader), mac);
        assert.equal(await loader.detectFlashSize(), SIZES[i]);

        const images = packageFor(chip.bootloader);
        await writeWithStub(loader, images);
        assertHoldsExactly(sim.flash(0), images);

        const record = sim.record(0);
        const started = record.find((l) => l.command === "MEM_END");
        assert.equal(started.stub, true, JSON.stringify(started));
        const data = record.filter((l) => l.command === "FLASH_DEFL_DATA");
        assert.ok(data.every((l) => l.status === 0));
        assert.ok(data.some((l) => l.args.size === 0x4000), "16 KiB blocks");
        // The stub takes each image's exact size and erases as it goes.
        const begins = record.filter((l) => l.command === "FLASH_DEFL_BEGIN");
        assert.deepEqual(
          begins.map((l) => [l.args.offset, l.args.erase_size]),
          images.map(({ address, data }) => [address, data.length]),
        );
        const baud = record.find((l) => l.command === "CHANGE_BAUDRATE");
        assert.deepEqual(baud.args, { baud: 921600, old_baud: 115200 });
      } finally {
        await release(transport);
        assert.equal(await sim.stop(), 0);
      }
    });
  });
});

describe("esptool-js reads back and erases through the stub", () => {
  it("ESP32-C3: READ_FLASH streams the image back, ERASE_FLASH clears the chip", async () => {
    const sim = await startBoards(["esp32c3:flash=2MB"]);
    const { loader, transport } = loaderFor(sim.boards[0], 921600);
    try {
      await loader.main("default_reset");
      const images = packageFor(0x0);
      await writeWithStub(loader, images);
      const [, table, app] = images;
      assert.deepEqual(await loader.readFlash(table.address, table.data.length), table.data);
      assert.deepEqual(await loader.readFlash(app.address, 0x9000), app.data.subarray(0, 0x9000));
      const read = sim.record(0).filter((l) => l.command === "READ_FLASH");
      assert.deepEqual(
        read.map((l) => [l.args.offset, l.args.length, l.status]),
        [
          [table.address, table.data.length, 0],
          [app.address, 0x9000, 0],
        ],
      );
      await loader.eraseFlash();
      assert.equal(sim.flash(0).every((b) => b === 0xff), true);
    } finally {
      await release(transport);
      assert.equal(await sim.stop(), 0);
    }
  });
});

describe("esptool-js against a ROM in secure download mode", () => {
  it("ESP32-S3: no stub, no register reads, an uncompressed write", async () => {
    const sim = await startBoards(["esp32s3:secure=1"]);
    const { loader, transport } = loaderFor(sim.boards[0], 115200);
    try {
      await loader.main("default_reset");
      assert.equal(loader.chip.CHIP_NAME, "ESP32-S3");
      assert.equal(loader.secureDownloadMode, true);
      assert.equal(loader.IS_STUB, false);
      // The ROM needs its flash attached; esptool-js's write does not do it.
      await attachFlash(loader, 4 * 1024 * 1024);
      const images = packageFor(0x0);
      await loader.writeFlash({
        fileArray: images,
        flashSize: "keep",
        flashMode: "keep",
        flashFreq: "keep",
        eraseAll: false,
        compress: false,
      });
      assertHoldsExactly(sim.flash(0), images);
      const record = sim.record(0).filter((l) => l.command);
      assert.ok(record.every((l) => !["READ_REG", "MEM_BEGIN", "FLASH_DEFL_BEGIN"].includes(l.command)),
        JSON.stringify(record.map((l) => l.command)));
    } finally {
      await release(transport);
      assert.equal(await sim.stop(), 0);
    }
  });
});
