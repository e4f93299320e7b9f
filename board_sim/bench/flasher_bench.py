#!/usr/bin/python3
"""The built-in flasher against the simulated boards' time model at 921600 baud.

  flasher_bench.py BUILD_DIR

Writes the package of package.py with `oriel-flint-cli flash` to one board
(through the flasher stub, then with --no-stub through the ROM), then to 16
boards in one batch, each time the write alone (the manifest turns the boot
check off), and prints: what the boot check adds to one board's job, wall
time against the model's
lower bound (the sum of what the boards' records say the model charged),
against esptool-js's own write in its default (stub) mode on the same model,
the compressed bytes sent against esptool-js's for the same images, the
batch's wall time against one board's, and the program's own peak resident
memory per job (16 jobs against one), and both programs' stripped sizes.
"""

import json
import os
import shutil
import subprocess
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
SIMULATOR = os.path.join(HERE, "..", "board_sim.py")
sys.path.insert(0, HERE)

from package import write_package  # noqa: E402


class Boards:
    """Simulated ESP32s with the time model on, each on its own pseudo-terminal."""

    def __init__(self, folder: str, count: int):
        self.folder = folder
        self.process = subprocess.Popen(
            ["/usr/bin/python3", SIMULATOR, "--dir", folder, "--timing", "--board", "esp32", "--count", str(count)],
            stdout=subprocess.PIPE, text=True)
        self.ports = []
        for line in self.process.stdout:
            if line.strip() == "ready":
                break
            self.ports.append(line.split()[0])
        if len(self.ports) != count:
            raise RuntimeError("the simulator did not start")

    def record(self, i: int):
        with open(self.ports[i] + ".jsonl", encoding="utf-8") as f:
            return [json.loads(line) for line in f]

    def flash(self, i: int) -> bytes:
        with open(self.ports[i] + ".flash", "rb") as f:
            return f.read()

    def stop(self):
        self.process.terminate()
        self.process.wait()


class PeakMemory:
    """The program's own peak resident set: VmHWM of /proc/PID/status, read
    every 10 ms until the process ends. (wait4's ru_maxrss would not do: a
    child spawned from Python takes over the harness's memory until exec,
    and the kernel counts that as the child's peak.)"""

    def __init__(self, pid: int):
        self.kib = 0
        self._path = f"/proc/{pid}/status"
        self._done = threading.Event()
        self._thread = threading.Thread(target=self._watch, daemon=True)
        self._thread.start()

    def _watch(self):
        while not self._done.is_set():
            try:
                with open(self._path, encoding="ascii") as status:
                    for line in status:
                        if line.startswith("VmHWM:"):
                            self.kib = max(self.kib, int(line.split()[1]))
            except (FileNotFoundError, ProcessLookupError):
                return
            self._done.wait(0.01)

    def stop(self) -> int:
        self._done.set()
        self._thread.join()
        return self.kib


def run_cli(cli: str, ports, package: str, env: dict, extra=()):
    """One `flash` run: (wall seconds, the program's peak resident KiB); fails
    unless every job succeeded."""
    args = [cli, "flash", "--firmware", package, "--json", *extra]
    for port in ports:
        args += ["--port", port]
    with tempfile.TemporaryFile() as out:
        began = time.monotonic()
        pid = os.posix_spawn(cli, args, env, file_actions=[(os.POSIX_SPAWN_DUP2, out.fileno(), 1),
                                                           (os.POSIX_SPAWN_DUP2, out.fileno(), 2)])
        memory = PeakMemory(pid)
        _, status = os.waitpid(pid, 0)
        wall = time.monotonic() - began
        peak = memory.stop()
        if os.waitstatus_to_exitcode(status) != 0:
            out.seek(0)
            raise RuntimeError(f"flash failed:\n{out.read().decode(errors='replace')}")
    return wall, peak


def lower_bound(record) -> float:
    return sum(line.get("modelled", 0.0) for line in record)


def data_bytes(record) -> int:
    return sum(line["args"]["size"] for line in record if line.get("command") == "FLASH_DEFL_DATA")


def check_flash(flash: bytes, images, port: str):
    for address, data in images:
        if flash[address : address + len(data)] != data:
            raise RuntimeError(f"{port}: the flash does not hold the image at 0x{address:x}")


def flash_boards(cli, count, package, images, root, env, extra=()):
    folder = tempfile.mkdtemp(dir=root)
    boards = Boards(folder, count)
    try:
        wall, rss = run_cli(cli, boards.ports, package, env, extra)
        records = [boards.record(i) for i in range(count)]
        for i in range(count):
            check_flash(boards.flash(i), images, boards.ports[i])
    finally:
        boards.stop()
    return wall, rss, records


def esptool_js_bytes(package: str) -> int:
    out = subprocess.run(["node", os.path.join(HERE, "esptool_js_bytes.js"), package],
                         check=True, capture_output=True, text=True).stdout
    return int(out.split()[-1])


def esptool_js_stub(package: str):
    """esptool-js's own write in its default (stub) mode on the same model:
    (wall seconds, the model's lower bound for its session)."""
    out = subprocess.run(["node", os.path.join(HERE, "esptool_js_stub.js"), package],
                         check=True, capture_output=True, text=True).stdout
    times = json.loads(out.splitlines()[-1])
    return times["wall"], times["bound"]


def stripped_size(program: str, root: str) -> int:
    stripped = os.path.join(root, os.path.basename(program) + ".stripped")
    subprocess.run(["strip", "-o", stripped, program], check=True)
    return os.path.getsize(stripped)


def loader_used(record) -> str:
    return "stub" if any(line.get("stub") for line in record) else "ROM"


def main(argv):
    build = os.path.abspath(argv[1] if len(argv) > 1 else "build/release")
    cli = os.path.join(build, "src/cli/oriel-flint-cli")
    root = tempfile.mkdtemp(prefix="flasher-bench-")
    try:
        # The write alone, as esptool-js does it: the boot check after it is a row of its own.
        package = os.path.join(root, "package")
        images = write_package(package, boot_check="off")
        # A private home: the flash log of these runs goes nowhere that matters.
        env = {"PATH": "/usr/bin:/bin", "HOME": root, "XDG_STATE_HOME": os.path.join(root, "state"),
               "LANG": "C.UTF-8"}
        sizes = ", ".join(f"{len(data):,} bytes at 0x{address:x}" for address, data in images)
        print(f"package: {sizes}")

        wall1, rss1, records1 = flash_boards(cli, 1, package, images, root, env)
        bound = lower_bound(records1[0])
        print(f"one board ({loader_used(records1[0])}): {wall1:.2f} s wall, model's lower bound {bound:.2f} s: "
              f"{wall1 / bound:.3f} x (target <= 1.10)")

        checked = os.path.join(root, "package-boot-checked")
        write_package(checked)
        checked_wall, _, _ = flash_boards(cli, 1, checked, images, root, env)
        print(f"the same write with the boot check that follows it by default: {checked_wall:.2f} s wall, "
              f"{checked_wall - wall1:.2f} s more")

        rom_wall, _, rom_records = flash_boards(cli, 1, package, images, root, env, ["--no-stub"])
        rom_bound = lower_bound(rom_records[0])
        print(f"one board with --no-stub ({loader_used(rom_records[0])}): {rom_wall:.2f} s wall, model's lower bound "
              f"{rom_bound:.2f} s: {rom_wall / rom_bound:.3f} x; {rom_wall / wall1:.2f} x the default's wall time")

        theirs_wall, theirs_bound = esptool_js_stub(package)
        print(f"esptool-js 0.7.0 in its default (stub) mode on the same model: {theirs_wall:.2f} s wall "
              f"(its session's lower bound {theirs_bound:.2f} s); ours against it: {wall1 / theirs_wall:.3f} x "
              f"(target <= 1.0)")

        ours = data_bytes(records1[0])
        theirs = esptool_js_bytes(package)
        print(f"compressed bytes sent: ours {ours:,}, esptool-js {theirs:,}: {ours / theirs:.4f} x (target <= 1)")

        wall16, rss16, records16 = flash_boards(cli, 16, package, images, root, env)
        slowest = max(lower_bound(r) for r in records16)
        print(f"16 boards in one batch: {wall16:.2f} s wall vs {wall1:.2f} s for one: {wall16 / wall1:.3f} x "
              f"(target <= 1.2; slowest board's lower bound {slowest:.2f} s)")

        per_job = (rss16 - rss1) / 15 / 1024
        print(f"peak resident memory: {rss1 / 1024:.1f} MiB with one job, {rss16 / 1024:.1f} MiB with 16: "
              f"{per_job:.2f} MiB per job (target <= 2)")

        # Both programs carry every chip's flasher stub, compressed, from the build.
        for program in (os.path.join(build, "src/app/oriel-flint"), cli):
            print(f"stripped {os.path.basename(program)}: {stripped_size(program, root):,} bytes "
                  f"(target <= 1,500,000)")
    finally:
        shutil.rmtree(root, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
