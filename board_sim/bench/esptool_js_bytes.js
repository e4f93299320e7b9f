// esptool-js writes the package in DIR (its manifest's files) to one simulated
// ESP32; prints the compressed bytes its FLASH_DEFL_DATA packets carried, as
// the board's record counts them. Run with the proof's npm packages installed.
//   node esptool_js_bytes.js DIR
import { readFileSync } from "node:fs";
import path from "node:path";
import { loaderFor, release, writePackage } from "../proof/rom.js";
import { startBoards } from "../proof/sim.js";

const dir = process.argv[2];
const manifest = JSON.parse(readFileSync(path.join(dir, "manifest.json"), "utf8"));
const images = manifest.files.map((f) => ({ address: Number(f.offset), data: new Uint8Array(readFileSync(path.join(dir, f.path))) }));

const sim = await startBoards(["esp32"]);
const { loader, transport } = loaderFor(sim.boards[0], manifest.baud);
try {
  await writePackage(loader, images, 4 * 1024 * 1024);
  const sent = sim.record(0).filter((l) => l.command === "FLASH_DEFL_DATA").reduce((sum, l) => sum + l.args.size, 0);
  console.log(`esptool-js compressed bytes: ${sent}`);
} finally {
  await release(transport);
  await sim.stop();
}
