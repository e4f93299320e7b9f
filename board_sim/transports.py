"""Delivery of a board's bytes: a pseudo-terminal with a stable link, and a
TCP socket; both driven by one single-threaded event loop."""

import heapq
import itertools
import os
import pty
import select
import selectors
import socket
import time
import tty

TICK = 0.01  # how often closed ptys are checked for a client's open


class Loop:
    def __init__(self):
        self.selector = selectors.DefaultSelector()
        self._timers = []
        self._order = itertools.count()
        self.tickers = []
        self.running = True

    def call_at(self, when: float, fn):
        heapq.heappush(self._timers, (when, next(self._order), fn))

    def run(self):
        while self.running:
            timeout = TICK
            if self._timers:
                timeout = max(0.0, min(timeout, self._timers[0][0] - time.monotonic()))
            for key, mask in self.selector.select(timeout):
                key.data(mask)
            now = time.monotonic()
            while self._timers and self._timers[0][0] <= now:
                heapq.heappop(self._timers)[2]()
            for tick in self.tickers:
                tick()


class _Port:
    """What both transports share: one client session at a time, each open a
    reset, the board's timed answers written in order, the unplug fault."""

    def __init__(self, loop: Loop, board, together: list):
        self.loop = loop
        self.board = board
        # The ports of one board: when it is unplugged they all go.
        self.together = together
        together.append(self)
        self.session = 0
        self.connected = False
        self.gone = False
        self._out = bytearray()
        self._unplug_armed = False
        loop.tickers.append(self._idle)

    # Subclasses: _fileobj(), _send(data) -> int, _recv() -> bytes (b"" when
    # closed), _drop() after a client's close, _vanish() for good (the port
    # first becomes unopenable, then its client loses it: in the other order
    # a client could reconnect in between).

    def _opened(self):
        self.connected = True
        self.session += 1
        self._out.clear()
        self.loop.selector.register(self._fileobj(), selectors.EVENT_READ, self._ready)
        self._deliver(self.board.open(time.monotonic()))

    def _closed(self):
        if not self.connected:
            return
        self.connected = False
        self._out.clear()
        self.loop.selector.unregister(self._fileobj())
        self._drop()
        self.board.hang_up()

    def _ready(self, mask):
        if mask & selectors.EVENT_READ:
            try:
                data = self._recv()
            except (BlockingIOError, InterruptedError):
                data = None
            except OSError:
                data = b""
            if data == b"":
                self._closed()
                return
            if data:
                self._deliver(self.board.feed(data, time.monotonic()))
        if mask & selectors.EVENT_WRITE and self.connected:
            self._flush()

    def _deliver(self, emissions):
        session = self.session
        for when, data in emissions:
            self.loop.call_at(when, lambda d=data: self._write(session, d))
        if self.board.unplugged_at is not None and not self._unplug_armed:
            for port in self.together:
                port._unplug_armed = True
                self.loop.call_at(self.board.unplugged_at, port.unplug)

    def _idle(self):
        if self.connected:
            self._deliver(self.board.idle(time.monotonic()))

    def _write(self, session, data):
        if session != self.session or not self.connected:
            return  # answers for a client that has gone (or a board since reset)
        self._out += data
        self._flush()

    def _flush(self):
        try:
            sent = self._send(bytes(self._out))
        except (BlockingIOError, InterruptedError):
            sent = 0
        except OSError:
            self._closed()
            return
        if not self.connected:
            return
        del self._out[:sent]
        events = selectors.EVENT_READ | (selectors.EVENT_WRITE if self._out else 0)
        self.loop.selector.modify(self._fileobj(), events, self._ready)

    def unplug(self):
        """The port goes away as a USB adapter does when pulled."""
        if self.gone:
            return
        self.gone = True
        self.loop.tickers.remove(self._idle)
        self._vanish()

    def close(self):
        self.unplug()


class PtyPort(_Port):
    """A pseudo-terminal whose slave is reached through a stable link.

    Linux reports POLLHUP on a pty master while no process holds the slave
    open (also before the first open), and clears it as soon as one does:
    that is how a client's open, and so the board's reset, is seen.
    """

    def __init__(self, loop: Loop, board, together: list, link: str):
        super().__init__(loop, board, together)
        self.link = link
        self.master, slave = pty.openpty()
        # Raw, no echo: the line discipline must pass bytes through untouched.
        tty.setraw(slave)
        target = os.ttyname(slave)
        os.close(slave)
        os.set_blocking(self.master, False)
        if os.path.lexists(link):
            os.unlink(link)
        os.symlink(target, link)
        self._poll = select.poll()
        self._poll.register(self.master, select.POLLHUP)
        loop.tickers.append(self._tick)

    def _hung_up(self):
        return any(ev & select.POLLHUP for _, ev in self._poll.poll(0))

    def _tick(self):
        if not self.gone and not self.connected and not self._hung_up():
            self._opened()

    def _fileobj(self):
        return self.master

    def _recv(self):
        # EIO once the last client has closed the slave.
        return os.read(self.master, 65536)

    def _send(self, data):
        if self._hung_up():
            # Bytes written now would wait for the next client: drop them.
            self._closed()
            return len(data)
        return os.write(self.master, data)

    def _drop(self):
        pass

    def _vanish(self):
        self.loop.tickers.remove(self._tick)
        if os.path.lexists(self.link):
            os.unlink(self.link)
        self._closed()
        os.close(self.master)


class TcpPort(_Port):
    """The same board for clients that cannot open a tty: each accepted
    connection is an open of the port; a new one replaces the old."""

    def __init__(self, loop: Loop, board, together: list, host: str, port: int):
        super().__init__(loop, board, together)
        self.listener = socket.create_server((host, port))
        self.listener.setblocking(False)
        self.address = self.listener.getsockname()[:2]
        self.client = None
        loop.selector.register(self.listener, selectors.EVENT_READ, self._accept)

    def _accept(self, _mask):
        try:
            client, _ = self.listener.accept()
        except (BlockingIOError, InterruptedError):
            return
        self._closed()
        client.setblocking(False)
        client.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        self.client = client
        self._opened()

    def _fileobj(self):
        return self.client

    def _recv(self):
        return self.client.recv(65536)

    def _send(self, data):
        return self.client.send(data)

    def _drop(self):
        self.client.close()
        self.client = None

    def _vanish(self):
        self.loop.selector.unregister(self.listener)
        self.listener.close()
        self._closed()
