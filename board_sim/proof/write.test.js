// Espressif's own client writes a package to each simulated chip in ROM mode;
// the simulator's flash must then hold exactly that package.
import assert from "node:assert/strict";
import { describe, it } from "node:test";
import { assertHoldsExactly } from "./flash_check.js";
import { packageFor } from "./images.js";
import { attachFlash, loaderFor, release, verifyImages, writeImages } from "./rom.js";
import { startBoards } from "./sim.js";

const FLASH_SIZE = 4 * 1024 * 1024;

const CHIPS = [
  { spec: "esp32", name: "ESP32", bootloader: 0x1000, mac: "24:0a:c4:12:34:56" },
  { spec: "esp32s2", name: "ESP32-S2", bootloader: 0x1000, mac: "7c:df:a1:00:11:22" },
  { spec: "esp32s3", name: "ESP32-S3", bootloader: 0x0, mac: "34:85:18:aa:bb:cc" },
  { spec: "esp32c2", name: "ESP32-C2", bootloader: 0x0, mac: "08:3a:8d:01:02:03" },
  { spec: "esp32c3", name: "ESP32-C3", bootloader: 0x0, mac: "58:cf:79:c0:db:01" },
];

describe("esptool-js writes a package in ROM mode", () => {
  for (const chip of CHIPS) {
    it(`${chip.name}: connect, identify, MAC, baud change, compressed write, ROM MD5`, async () => {
      const sim = await startBoards([`${chip.spec}:mac=${chip.mac}`]);
      const { loader, transport } = loaderFor(sim.boards[0]);
      try {
        await loader.connect("default_reset");
        assert.equal(loader.chip.CHIP_NAME, chip.name);
        assert.equal(await loader.chip.readMac(loader), chip.mac);

        await loader.changeBaud();
        assert.ok(sim.record(0).some((l) => l.command === "CHANGE_BAUDRATE" && l.args.baud === 460800));

        await attachFlash(loader, FLASH_SIZE);
        const images = packageFor(chip.bootloader);
        await writeImages(loader, images);
        await verifyImages(loader, images);
        assertHoldsExactly(sim.flash(0), images);
      } finally {
        await release(transport);
        assert.equal(await sim.stop(), 0);
      }
    });
  }
});

describe("esptool-js's 16 KiB erase rounding on the ESP32", () => {
  it("loses a partition table written before the bootloader below it", async () => {
    const sim = await startBoards(["esp32"]);
    const { loader, transport } = loaderFor(sim.boards[0]);
    try {
      const [bootloader, table] = packageFor(0x1000);
      await loader.connect("default_reset");
      await attachFlash(loader, FLASH_SIZE);
      await writeImages(loader, [table, bootloader]);
      // 0x5200 bytes at 0x1000 are sent as an erase of 0x8000: up to 0x9000.
      const begins = sim.record(0).filter((l) => l.command === "FLASH_DEFL_BEGIN");
      assert.deepEqual(
        begins.map((l) => [l.args.offset, l.args.erase_size]),
        [
          [0x8000, 0x4000],
          [0x1000, 0x8000],
        ],
      );
      assertHoldsExactly(sim.flash(0), [bootloader]);
    } finally {
      await release(transport);
      await sim.stop();
    }
  });
});
