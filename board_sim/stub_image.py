"""Espressif's flasher stub as esptool-js 0.7.0 ships it, read from the
installed npm package at run time (this repository holds no copy of it)."""

import base64
import json
import os
from dataclasses import dataclass
from functools import cache

DEFAULT_DIR = os.path.join(os.path.dirname(os.path.abspath(__file__)), "proof", "node_modules", "esptool-js",
                           "lib", "targets", "stub_flasher")


@dataclass(frozen=True)
class StubImage:
    entry: int
    segments: dict  # load address -> bytes


@cache
def load(name: str, folder: str = DEFAULT_DIR) -> StubImage | None:
    """The stub built for `name` (`esp32c6`, `esp32p4-rev1`), or None when the
    package is not installed."""
    try:
        with open(os.path.join(folder, name + ".json"), encoding="utf-8") as f:
            stub = json.load(f)
    except FileNotFoundError:
        return None
    segments = {stub["text_start"]: base64.b64decode(stub["text"])}
    if stub.get("data"):
        segments[stub["data_start"]] = base64.b64decode(stub["data"])
    return StubImage(entry=stub["entry"], segments=segments)
