// The simulator's TCP socket dressed as the Web Serial port esptool-js's
// Transport drives: open/close, readable/writable streams, setSignals,
// getInfo, and setBaudRate so a baud change keeps the port open (closing it
// would reset the board, as every open does).
import net from "node:net";

export class TcpSerialPort {
  constructor(host, port) {
    this.host = host;
    this.port = port;
    this.readable = null;
    this.writable = null;
    this.baudRate = 0;
    this.socket = null;
  }

  getInfo() {
    return {}; // no USB ids: esptool-js then takes the classic reset path
  }

  async open({ baudRate }) {
    const socket = await new Promise((resolve, reject) => {
      const s = net.connect(this.port, this.host, () => resolve(s));
      s.once("error", reject);
    });
    socket.setNoDelay(true);
    this.socket = socket;
    this.baudRate = baudRate;
    let first;
    const firstBytes = new Promise((resolve) => (first = resolve));
    let open = true;
    this.readable = new ReadableStream({
      cancel() {
        open = false;
      },
      start(controller) {
        socket.on("data", (chunk) => {
          first();
          if (open) controller.enqueue(new Uint8Array(chunk));
        });
        const end = () => {
          if (open) {
            open = false;
            controller.close();
          }
        };
        socket.on("end", end);
        socket.on("close", end);
        socket.on("error", () => {});
      },
    });
    this.writable = new WritableStream({
      write(chunk) {
        return new Promise((resolve, reject) => {
          if (socket.destroyed) {
            reject(new Error("the port has gone away"));
            return;
          }
          socket.write(chunk, (err) => (err ? reject(err) : resolve()));
        });
      },
    });
    // A real adapter delivers the boot text while the client's reset pulse
    // is still running; waiting for it here keeps that order on a busy
    // machine. A board that prints nothing gets a short grace instead.
    await Promise.race([firstBytes, new Promise((resolve) => setTimeout(resolve, 1000))]);
  }

  async setSignals() {
    // A socket has no modem lines; the board resets on each open instead.
  }

  async setBaudRate(baudRate) {
    // The simulator follows CHANGE_BAUDRATE itself; bytes on a socket have no rate.
    this.baudRate = baudRate;
  }

  async close() {
    this.socket?.destroy();
    this.socket = null;
    this.readable = null;
    this.writable = null;
  }
}
