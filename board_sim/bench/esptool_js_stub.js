// esptool-js in its default mode (it uploads its stub) writes the package in
// DIR (its manifest's files) to one simulated ESP32 running the time model,
// and checks each image by the stub's MD5; prints {"wall": s, "bound": s}:
// its wall time from connecting to the last answer, and the model's lower
// bound for that session.
// Run with the proof's npm packages installed.
//   node esptool_js_stub.js DIR
import { readFileSync } from "node:fs";
import path from "node:path";
import { performance } from "node:perf_hooks";
import { loaderFor, md5, release } from "../proof/rom.js";
import { startBoards } from "../proof/sim.js";

const dir = process.argv[2];
const manifest = JSON.parse(readFileSync(path.join(dir, "manifest.json"), "utf8"));
const images = manifest.files.map((f) => ({ address: Number(f.offset), data: new Uint8Array(readFileSync(path.join(dir, f.path))) }));

const sim = await startBoards(["esp32"], { timing: true });
const { loader, transport } = loaderFor(sim.boards[0], manifest.baud);
try {
  const began = performance.now();
  await loader.main("default_reset");
  await loader.writeFlash({
    fileArray: images,
    flashSize: "keep",
    flashMode: "keep",
    flashFreq: "keep",
    eraseAll: false,
    compress: true,
    calculateMD5Hash: md5,
  });
  const wall = (performance.now() - began) / 1000;
  const record = sim.record(0);
  if (!record.some((l) => l.stub)) throw new Error("esptool-js did not run its stub");
  const bound = record.reduce((sum, l) => sum + (l.modelled ?? 0), 0);
  console.log(JSON.stringify({ wall, bound }));
} finally {
  await release(transport);
  await sim.stop();
}
