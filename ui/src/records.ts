import type { Flasher } from './flasher';
import type { BoardValues } from './per-board';

// Records exchanged with the native side. They arrive from outside, so the pages read
// every field defensively rather than trust these shapes; event payloads are read untyped.

export interface PortEntry {
  port_name: string;
  port_type?: string;
  description?: string | null;
  manufacturer?: string | null;
  vid?: number | null;
  pid?: number | null;
}

export interface FirmwareInfo {
  env: string;
  version: string;
  name?: string;
  chip?: string;
  flash_size?: string;
  path: string;
}

export interface FlashRequest {
  port: string;
  firmware_path: string;
  include_littlefs: boolean;
  custom_baud: number | null;
  flasher?: Flasher;
}

export interface BatchRequest {
  ports: string[];
  firmware_path: string;
  include_littlefs: boolean;
  custom_baud: number | null;
  flasher?: Flasher;
  // The operator's CSV of per-board values.
  values_csv?: string;
}

export interface BatchFailure {
  port: string;
  error: string;
}

export interface BatchAnswer {
  succeeded: string[];
  failed: BatchFailure[];
}

// One job the core is running, as `running_jobs` lists it; `progress` is the last
// progress payload it sent for the job, or null.
export interface RunningJob {
  port: string;
  firmware_path: string;
  flasher: string;
  kind: 'single' | 'batch';
  progress: unknown;
  // The board's values, once the core has taken them.
  values?: BoardValues;
}

// Today's finished jobs in the flash log (a cancelled one in neither count) and the log's path.
export interface DayRecord {
  succeeded: number;
  failed: number;
  path: string | null;
}
