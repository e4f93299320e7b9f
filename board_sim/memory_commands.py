"""MEM_BEGIN, MEM_DATA and MEM_END: code loaded into RAM and started. Only
Espressif's flasher stub of this very chip, byte for byte, starts as the
stub; any other code leaves the loader and runs nothing a client can talk to."""

import loaders
import stub_image
from framing import slip_encode
from loaders import NOT_BEGUN, PARAMS, TOO_MUCH, Refused

GREETING = b"OHAI"


class MemoryCommands:
    def _mem_begin(self, data, chk, answer):
        size, packets, packet_size, offset = self._words(data, 4)
        answer.args = {"size": size, "packets": packets, "packet_size": packet_size, "offset": offset}
        self._segments.append({"offset": offset, "size": size, "packets": packets, "packet_size": packet_size,
                               "next_seq": 0, "data": bytearray()})
        answer.frames = [(0, b"")]

    def _mem_data(self, data, chk, answer):
        seq, block = self._data_block(data, chk, answer)
        if not self._segments:
            raise Refused(NOT_BEGUN, "no MEM_BEGIN")
        segment = self._segments[-1]
        if seq != segment["next_seq"]:
            raise Refused(PARAMS, f"sequence {seq}, expected {segment['next_seq']}")
        if seq >= segment["packets"] or len(block) > segment["packet_size"]:
            raise Refused(TOO_MUCH, "more data than MEM_BEGIN announced")
        segment["next_seq"] += 1
        segment["data"] += block
        answer.frames = [(0, b"")]

    def _mem_end(self, data, chk, answer):
        execute, entry = self._words(data, 2)
        answer.args = {"execute": execute, "entry": entry}
        answer.frames = [(0, b"")]
        segments, self._segments = self._segments, []
        if execute != 0:
            return  # a non-zero flag stays in the loader
        stub = stub_image.load(self.chip.stub_name, self.stub_dir)
        loaded = {s["offset"]: bytes(s["data"]) for s in segments if len(s["data"]) == s["size"]}
        if stub is None:
            answer.extra["why"] = f"no stub image installed in {self.stub_dir}"
        elif entry == stub.entry and loaded == stub.segments and len(segments) == len(loaded):
            answer.extra["stub"] = True
            answer.then = self._start_stub
            return
        else:
            answer.extra["why"] = f"not the flasher stub of the {self.chip.name}"
        # A zero flag jumps to the entry point: the loader is left behind.
        answer.leave_loader = True

    def _start_stub(self, answer):
        """The stub takes over the UART and greets; from now on it answers."""
        self.loader = loaders.STUB
        self._write = None
        # The stub attaches the flash itself and knows its size from the id.
        self.spi_attached = True
        self.flash_size = self.flash.size
        if self.faults.no_ohai:
            self.deaf = True
            answer.extra["why"] = "the stub hung before its greeting"
            return []
        return [self._emit(slip_encode(GREETING))]
