// Records exchanged with the native side. Payloads arrive from outside, so every
// field is read defensively by the pages rather than trusted to match these shapes.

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
}

export interface FlashProgress {
  stage?: string;
  current?: number;
  total?: number;
  percentage?: number;
  message?: string;
}

export interface FlashResult {
  success?: boolean;
  message?: string;
}
