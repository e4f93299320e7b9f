// esptool-js in ROM mode, plus the steps it leaves out there: SPI_ATTACH and
// SPI_SET_PARAMS before writing, and an MD5 check that reads the ROM's
// answer as the text it is.
import { createHash } from "node:crypto";
import { ESPLoader, Transport } from "esptool-js";
import { TcpSerialPort } from "./serial_port.js";

const SPI_SET_PARAMS = 0x0b;
const SPI_ATTACH = 0x0d;
const SPI_FLASH_MD5 = 0x13;

function words(...values) {
  const bytes = new Uint8Array(4 * values.length);
  const view = new DataView(bytes.buffer);
  values.forEach((v, i) => view.setUint32(4 * i, v, true));
  return bytes;
}

export function loaderFor(board, baudrate = 460800) {
  const log = [];
  const terminal = {
    clean() {},
    write: (s) => log.push(s),
    writeLine: (s) => log.push(s),
  };
  const transport = new Transport(new TcpSerialPort(board.host, board.port), false);
  // The transport logs its port events even with tracing off; keep them with the rest.
  transport.trace = (s) => log.push(s);
  const loader = new ESPLoader({ transport, baudrate, romBaudrate: 115200, terminal });
  return { loader, transport, log };
}

export async function attachFlash(loader, flashSize) {
  await loader.checkCommand("attach SPI flash", SPI_ATTACH, words(0, 0));
  await loader.checkCommand(
    "set SPI flash parameters",
    SPI_SET_PARAMS,
    words(0, flashSize, 0x10000, 0x1000, 0x100, 0xffff),
  );
}

export async function romMd5(loader, address, size) {
  const timeout = Math.max(3000, (8000 * size) / 1e6);
  const text = await loader.checkCommand("calculate md5sum", SPI_FLASH_MD5, words(address, size, 0, 0), 0, 32, timeout);
  return new TextDecoder().decode(text);
}

export const md5 = (data) => createHash("md5").update(data).digest("hex");

// esptool-js's own compressed write: it rounds each erase up to 16 KiB and
// sends no FLASH_DEFL_END to the ROM.
export async function writeImages(loader, images) {
  await loader.writeFlash({
    fileArray: images,
    flashSize: "keep",
    flashMode: "keep",
    flashFreq: "keep",
    eraseAll: false,
    compress: true,
  });
}

export async function verifyImages(loader, images) {
  for (const { address, data } of images) {
    const onFlash = await romMd5(loader, address, data.length);
    if (onFlash !== md5(data)) {
      throw new Error(`MD5 at 0x${address.toString(16)}: the board says ${onFlash}, the image is ${md5(data)}`);
    }
  }
}

// The whole write as a tool would run it: connect, faster baud, attach,
// write, verify.
export async function writePackage(loader, images, flashSize) {
  await loader.connect("default_reset");
  await loader.changeBaud();
  await attachFlash(loader, flashSize);
  await writeImages(loader, images);
  await verifyImages(loader, images);
}

// esptool-js keeps its writer locked after a write that failed (a port gone
// away), and its disconnect() then waits for that lock forever: close the
// port underneath instead.
export async function release(transport) {
  await transport.device.close();
}
