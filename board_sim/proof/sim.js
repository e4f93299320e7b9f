// Starts the simulated boards for a test and reads what they left behind.
import { spawn } from "node:child_process";
import { closeSync, mkdtempSync, openSync, readFileSync, rmSync, writeSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";

const SIMULATOR = path.join(path.dirname(fileURLToPath(import.meta.url)), "..", "board_sim.py");

// With timing, the boards run the time model (board_sim/README.md).
export async function startBoards(specs, { timing = false } = {}) {
  const dir = mkdtempSync(path.join(tmpdir(), "board-proof-"));
  const args = [SIMULATOR, "--dir", dir, "--tcp", "127.0.0.1:0"];
  if (timing) args.push("--timing");
  for (const spec of specs) args.push("--board", spec);
  const child = spawn("/usr/bin/python3", args, { stdio: ["ignore", "pipe", "inherit"] });
  const boards = await new Promise((resolve, reject) => {
    let text = "";
    const found = [];
    child.once("exit", (code) => reject(new Error(`simulator exited with ${code}: ${text}`)));
    child.stdout.on("data", (chunk) => {
      text += chunk;
      const lines = text.split("\n");
      text = lines.pop();
      for (const line of lines) {
        if (line === "ready") {
          resolve(found);
          return;
        }
        const [link, address] = line.split(" ");
        const [host, port] = address.split(":");
        found.push({ link, host, port: Number(port), base: link });
      }
    });
  });
  return {
    boards,
    flash: (i) => readFileSync(`${boards[i].base}.flash`),
    // Puts bytes into a board's flash as if an earlier firmware had left them
    // there; the board maps its file, so it sees them at once.
    fill: (i, offset, bytes) => {
      const fd = openSync(`${boards[i].base}.flash`, "r+");
      try {
        writeSync(fd, bytes, 0, bytes.length, offset);
      } finally {
        closeSync(fd);
      }
    },
    record: (i) =>
      readFileSync(`${boards[i].base}.jsonl`, "utf8")
        .split("\n")
        .filter(Boolean)
        .map((line) => JSON.parse(line)),
    async stop() {
      const exited = new Promise((resolve) => child.once("exit", resolve));
      child.kill("SIGTERM");
      const code = await exited;
      rmSync(dir, { recursive: true, force: true });
      return code;
    },
  };
}
