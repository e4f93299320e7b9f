#!/usr/bin/python3
"""Simulated ESP32-family boards in UART download mode, for tests.

  board_sim.py --dir DIR [--board SPEC]... [--count N] [--tcp HOST:PORT] [--timing]

See README.md beside this file.
"""

import argparse
import os
import signal
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import stub_image  # noqa: E402
from board import Board, Faults, TimeModel  # noqa: E402
from chips import CHIPS, with_revision  # noqa: E402
from flash import NorFlash, parse_size  # noqa: E402
from transports import Loop, PtyPort, TcpPort  # noqa: E402

DEFAULT_FLASH = "4MB"


def default_mac(index: int) -> bytes:
    return bytes([0x24, 0x0A, 0xC4, 0x00, index >> 8 & 0xFF, index & 0xFF])


def parse_mac(text: str) -> bytes:
    parts = text.split(":")
    if len(parts) != 6:
        raise ValueError(f"not a MAC address: {text}")
    return bytes(int(p, 16) for p in parts)


def parse_fault(text: str, faults: Faults):
    name, _, arg = text.partition(":")
    if name == "silent":
        faults.silent = True
    elif name == "unplug":
        faults.unplug_after = int(arg)
    elif name == "bad-md5":
        faults.bad_md5 = True
    elif name == "corrupt":
        faults.corrupt_at = int(arg)
    elif name == "slow-erase":
        faults.slow_erase = float(arg)
    elif name == "panic":
        faults.panic = True
    elif name == "quiet":
        faults.quiet = True
    elif name == "chatter":
        faults.chatter = True
    elif name == "no-ohai":
        faults.no_ohai = True
    elif name == "boots-app":
        faults.boots_app = True
    else:
        raise ValueError(f"unknown fault: {text}")


def parse_spec(spec: str):
    """`chip` or `chip:key=value,...` -> (chip, flash size, mac or None, faults, secure download)."""
    chip, _, rest = spec.partition(":")
    if chip not in CHIPS:
        raise ValueError(f"unknown chip {chip!r} (one of {', '.join(CHIPS)})")
    size, mac, faults, secure = parse_size(DEFAULT_FLASH), None, Faults(), False
    revision = None
    for item in filter(None, rest.split(",")):
        key, eq, value = item.partition("=")
        if not eq:
            raise ValueError(f"expected key=value, got {item!r}")
        if key == "flash":
            size = parse_size(value)
        elif key == "mac":
            mac = parse_mac(value)
        elif key == "fault":
            parse_fault(value, faults)
        elif key == "revision":
            major, dot, minor = value.partition(".")
            if not dot or not major.isdigit() or not minor.isdigit():
                raise ValueError(f"revision=MAJOR.MINOR, not {value!r}")
            revision = (int(major), int(minor))
        elif key == "secure":
            if value not in ("0", "1"):
                raise ValueError(f"secure=0 or secure=1, not {value!r}")
            secure = value == "1"
        else:
            raise ValueError(f"unknown key {key!r}")
    if size < 0x1000 or size & (size - 1):
        raise ValueError(f"the flash size is a power of two of at least 4KB, not {size}")
    if secure and not CHIPS[chip].security_info_len:
        raise ValueError(f"{chip}: its ROM has no GET_SECURITY_INFO to tell a secure download mode by")
    return with_revision(CHIPS[chip], *revision) if revision else CHIPS[chip], size, mac, faults, secure


def parse_args(argv):
    parser = argparse.ArgumentParser(description="Simulated ESP32-family boards in download mode.")
    parser.add_argument("--dir", required=True, help="where the port links, flash files and records go")
    parser.add_argument("--board", action="append", default=[], metavar="SPEC",
                        help="chip[:flash=4MB,mac=aa:bb:cc:dd:ee:ff,secure=1,revision=3.1,fault=...]; repeatable")
    parser.add_argument("--count", type=int, default=1, help="repeat the list of boards N times")
    parser.add_argument("--tcp", metavar="HOST:PORT",
                        help="also serve board i on PORT+i (PORT 0: any free port each)")
    parser.add_argument("--timing", action="store_true", help="charge wire, erase and program time")
    parser.add_argument("--stubs", default=stub_image.DEFAULT_DIR, metavar="DIR",
                        help="esptool-js's stub_flasher folder (default: the proof's npm package)")
    args = parser.parse_args(argv)
    try:
        args.specs = [parse_spec(s) for s in (args.board or ["esp32"])] * args.count
    except ValueError as e:
        parser.error(str(e))
    if args.count < 1:
        parser.error("--count must be at least 1")
    if args.tcp:
        host, _, port = args.tcp.rpartition(":")
        args.tcp = (host or "127.0.0.1", int(port))
    return args


def main(argv=None):
    args = parse_args(sys.argv[1:] if argv is None else argv)
    os.makedirs(args.dir, exist_ok=True)
    loop = Loop()
    ports, boards = [], []
    for i, (chip, size, mac, faults, secure) in enumerate(args.specs):
        base = os.path.join(args.dir, f"ttyESP{i}")
        board = Board(chip, NorFlash(base + ".flash", size), mac or default_mac(i),
                      base + ".jsonl", faults, TimeModel(enabled=args.timing), secure_download=secure,
                      stub_dir=args.stubs)
        boards.append(board)
        together = []
        ports.append(PtyPort(loop, board, together, base))
        line = base
        if args.tcp:
            host, port = args.tcp
            tcp = TcpPort(loop, board, together, host, port + i if port else 0)
            ports.append(tcp)
            line += " %s:%d" % tcp.address
        print(line, flush=True)

    def stop(_signum, _frame):
        loop.running = False

    signal.signal(signal.SIGTERM, stop)
    signal.signal(signal.SIGINT, stop)
    print("ready", flush=True)
    loop.run()
    for port in ports:
        port.close()
    for board in boards:
        board.close()
    return 0


if __name__ == "__main__":
    sys.exit(main())
