// Stand-in for the native side under `npm run dev`: a few ports and packages and a
// simulated job. A job on COM4 fails the way the native side reports it: an event and a
// rejected call. Batches run one such job per port, cancel_batch ends them all and
// cancel_flash the single ones; running_jobs lists what runs. A built-in job names its
// board. Every job that ends is counted as today's, as the flash log would count it. The
// Corvenna package numbers its boards: each job takes the next serial (the board's values
// in its end), per_board_status says what comes next, and the numbers run out at 1005. Never part of the production build.
import type { BridgeEvent, NativeBridge } from '../bridge';
import type { BatchRequest, FirmwareInfo, FlashRequest, PortEntry } from '../records';
import { CANCELLED_TEXT, failedText, SUCCEEDED_TEXT } from '../result';

const ports: PortEntry[] = [
  { port_name: 'COM3', port_type: 'USB', description: 'Silicon Labs CP210x USB to UART Bridge', manufacturer: 'Silicon Labs', vid: 4292, pid: 60000 },
  { port_name: 'COM4', port_type: 'USB', description: '', manufacturer: 'wch.cn', vid: 6790, pid: 29987 },
  { port_name: '/dev/ttyACM0', port_type: 'USB', description: null, manufacturer: null, vid: null, pid: null },
  { port_name: '/dev/ttyS0', port_type: 'Unknown', description: null, manufacturer: null, vid: null, pid: null },
];

const firmware: FirmwareInfo[] = [
  { env: 'vesk', version: '1.9.0', name: 'Vesk', chip: 'esp32', flash_size: '4MB', path: 'C:\\Program Files\\oriel-flint\\firmware\\vesk\\1.9.0' },
  { env: 'vesk', version: '1.10.0', name: 'Vesk', chip: 'esp32', flash_size: '4MB', path: 'C:\\Program Files\\oriel-flint\\firmware\\vesk\\1.10.0' },
  { env: 'Corvenna', version: '2.0', name: 'Corvenna', chip: 'esp32s3', flash_size: '8MB', path: 'C:\\固件\\corvenna\\2.0' },
];

type Handler = (event: BridgeEvent) => void;
const listeners = new Map<string, Set<Handler>>();
const delay = (ms: number) => new Promise((done) => setTimeout(done, ms));

function emit(event: string, payload: unknown): void {
  for (const handler of listeners.get(event) ?? []) handler({ event, payload });
}

type Emit = (event: 'flash-progress' | 'flash-complete', payload: Record<string, unknown>) => void;
// Running jobs by port, and the ports that a cancel has reached.
const running = new Map<string, { request: FlashRequest; kind: 'single' | 'batch'; progress: unknown }>();
const cancelled = new Set<string>();
const today = { succeeded: 0, failed: 0 };
const serials = { next: 1001, last: 1005 };
const numbered = (request: { firmware_path: string }) => request.firmware_path.includes('corvenna');

const single: Emit = (event, payload) => emit(event, payload);

async function simulateBatch(request: BatchRequest): Promise<unknown> {
  const jobs = request.ports.map(async (port) => {
    const forPort: Emit = (event, payload) =>
      emit(event === 'flash-progress' ? 'batch-progress' : 'batch-complete', { ...payload, port });
    try {
      await simulateJob({ ...request, port }, forPort, 'batch');
      return { port };
    } catch (error) {
      return { port, error: String(error) };
    }
  });
  const ended = await Promise.all(jobs);
  return {
    succeeded: ended.filter((job) => job.error === undefined).map((job) => job.port),
    failed: ended.filter((job) => job.error !== undefined),
  };
}

async function simulateJob(request: FlashRequest, emitEvent: Emit = single, kind: 'single' | 'batch' = 'single'): Promise<null> {
  const entry = { request, kind, progress: null as unknown };
  running.set(request.port, entry);
  const emit: Emit = (event, payload) => {
    if (event === 'flash-progress') entry.progress = payload;
    else running.delete(request.port);
    emitEvent(event, payload);
  };
  try {
    return await simulateSteps(request, emit);
  } finally {
    running.delete(request.port);
    cancelled.delete(request.port);
  }
}

async function simulateSteps(request: FlashRequest, emit: Emit): Promise<null> {
  const board: Record<string, unknown> = request.flasher === 'built-in' ? { chip: 'ESP32-S3', mac: '24:0a:c4:12:34:56' } : {};
  if (numbered(request)) {
    if (serials.next > serials.last) {
      emit('flash-complete', { ...board, message: failedText('序列号已用完'), success: false });
      throw '序列号已用完';
    }
    board.per_board = { serial: `CV-${serials.next++}` };
  }
  const images = request.include_littlefs ? ['bootloader.bin', 'firmware.bin', 'littlefs.bin'] : ['bootloader.bin', 'firmware.bin'];
  const n = images.length;
  emit('flash-progress', { stage: 'preparing', current: 0, total: 100, percentage: 0, message: '准备烧录...' });
  await delay(300);
  emit('flash-progress', { stage: 'verifying', current: 0, total: 100, percentage: 5, message: '验证文件完整性...' });
  await delay(300);
  emit('flash-progress', { stage: 'connecting', current: 0, total: 100, percentage: 10, message: `连接到 ${request.port} (460800)` });
  for (const [index, path] of images.entries()) {
    const i = index + 1;
    const base = 10 + (80 * index) / n;
    emit('flash-progress', { stage: 'flashing', current: i, total: n, percentage: 10 + (80 * i) / n, message: `烧录 ${path} (${i}/${n})` });
    for (let v = 10; v <= 100; v += 10) {
      await delay(120);
      const error = cancelled.has(request.port) ? CANCELLED_TEXT : 'espflash exited with code 1';
      if (cancelled.has(request.port) || (request.port === 'COM4' && i === n && v === 50)) {
        if (!cancelled.has(request.port)) today.failed++;
        emit('flash-complete', { ...board, message: failedText(error), success: false });
        throw error;
      }
      emit('flash-progress', { stage: 'flashing', current: i, total: n, percentage: base + (80 / n) * (v / 100), message: `${path}: ${v}%` });
    }
  }
  emit('flash-progress', { stage: 'completed', current: n, total: n, percentage: 100, message: '烧录完成！' });
  today.succeeded++;
  emit('flash-complete', { ...board, message: SUCCEEDED_TEXT, success: true });
  return null;
}

const mock: NativeBridge = {
  async invoke(command, args = {}) {
    await delay(150);
    switch (command) {
      case 'list_serial_ports':
        return structuredClone(ports);
      case 'list_firmware':
        return structuredClone(firmware);
      case 'package_has_littlefs':
        // The 1.9.0 package stands for one built without a file system.
        return !String(args.firmware_path).endsWith('1.9.0');
      case 'flash_esp32':
        if (!args.request) throw `invalid args \`request\` for command \`flash_esp32\`: command flash_esp32 missing required key request`;
        return simulateJob(args.request as FlashRequest);
      case 'flash_batch':
        return simulateBatch(args.request as BatchRequest);
      case 'cancel_batch':
      case 'cancel_flash':
        for (const [port, job] of running) if (job.kind === (command === 'cancel_batch' ? 'batch' : 'single')) cancelled.add(port);
        return null;
      case 'running_jobs':
        return [...running].map(([port, job]) => ({
          port,
          firmware_path: job.request.firmware_path,
          flasher: job.request.flasher ?? 'espflash',
          kind: job.kind,
          progress: job.progress,
        }));
      case 'flash_log_today':
        return { ...today, path: '/home/operator/.local/state/oriel-flint/flash-log.csv' };
      case 'open_log_folder':
        return null;
      case 'choose_file':
        return '/home/operator/产线/serials.csv';
      case 'per_board_status':
        if (args.role !== 'Corvenna') return null;
        return {
          next: { serial: `CV-${serials.next}` },
          range: [1001, serials.last],
          station: 'A2',
          csv_rows_left: typeof args.values_csv === 'string' ? 12 : null,
          exhausted: serials.next > serials.last ? '序列号已用完' : null,
        };
      default:
        throw `Command ${command} not found`;
    }
  },
  async listen(event, handler) {
    const set = listeners.get(event) ?? new Set<Handler>();
    listeners.set(event, set);
    set.add(handler);
    return () => set.delete(handler);
  },
};

window.__bridge__ ??= mock;
