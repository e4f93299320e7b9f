// The configuration page: choose role, version, port and the LittleFS switch, then hand over.
import { listFirmware, errorText } from '../bridge';
import { configMarkup } from '../markup';
import { navigate, type Unmount } from '../navigation';
import { requestPorts } from '../ports';
import type { FirmwareInfo, PortEntry } from '../records';
import {
  confirmedChoice,
  defaultVersion,
  factoryQuery,
  isRoleKey,
  packageChoice,
  portLabel,
  syncQuery,
  versionsFor,
  type ConfigState,
} from './logic';

function option(value: string, text: string): HTMLOptionElement {
  const entry = document.createElement('option');
  entry.value = value;
  entry.textContent = text;
  return entry;
}

export function mountConfig(body: HTMLElement): Unmount {
  body.innerHTML = configMarkup;
  const versionSelect = body.querySelector<HTMLSelectElement>('#version-select')!;
  const portSelect = body.querySelector<HTMLSelectElement>('#port-select')!;
  const refresh = body.querySelector<HTMLButtonElement>('#refresh-ports')!;
  const littleFs = body.querySelector<HTMLInputElement>('#toggle-littlefs')!;
  const confirm = body.querySelector<HTMLButtonElement>('#confirm')!;
  const factory = body.querySelector<HTMLButtonElement>('#factory')!;
  const radios = [...body.querySelectorAll<HTMLInputElement>('input[name="env"]')];

  let left = false;
  let ports: PortEntry[] = [];
  const state: ConfigState = { role: null, version: '', port: '', includeLittleFS: false, packages: [] };

  function drawVersions(): void {
    const versions = versionsFor(state.role, state.packages);
    state.version = defaultVersion(state.version, versions);
    versionSelect.replaceChildren(
      ...(versions.length === 0 ? [option('', '无可用版本')] : versions.map((v) => option(v, v))),
    );
    versionSelect.value = state.version;
    versionSelect.disabled = state.role === null || versions.length === 0;
  }

  function drawPorts(): void {
    const entries = [option('', '请选择串口'), ...ports.map((p) => option(p.port_name, portLabel(p)))];
    // A chosen port that a refresh no longer lists stays chosen, so it stays visible too.
    if (state.port !== '' && !ports.some((p) => p.port_name === state.port)) {
      entries.push(option(state.port, state.port));
    }
    portSelect.replaceChildren(...entries);
    portSelect.value = state.port;
  }

  function drawActions(): void {
    confirm.disabled = confirmedChoice(state) === null;
    factory.disabled = packageChoice(state) === null;
  }

  function redraw(): void {
    drawVersions();
    drawPorts();
    drawActions();
  }

  function loadPorts(): void {
    requestPorts((listed) => {
      if (left) return;
      ports = listed;
      drawPorts();
      drawActions();
    });
  }

  function loadFirmware(): void {
    listFirmware().then(
      (answer: FirmwareInfo[]) => {
        if (left) return;
        state.packages = answer;
        redraw();
      },
      (error) => console.error(`list_firmware failed: ${errorText(error)}`),
    );
  }

  for (const radio of radios) {
    radio.addEventListener('change', () => {
      if (radio.checked && isRoleKey(radio.value)) state.role = radio.value;
      redraw();
    });
  }
  versionSelect.addEventListener('change', () => {
    state.version = versionSelect.value;
    drawActions();
  });
  portSelect.addEventListener('change', () => {
    state.port = portSelect.value;
    drawActions();
  });
  littleFs.addEventListener('change', () => {
    state.includeLittleFS = littleFs.checked;
  });
  refresh.addEventListener('click', loadPorts);
  confirm.addEventListener('click', () => {
    const choice = confirmedChoice(state);
    if (choice) navigate(`/sync?${syncQuery(choice)}`);
  });
  factory.addEventListener('click', () => {
    const choice = packageChoice(state);
    if (choice) navigate(`/factory?${factoryQuery(choice)}`);
  });

  loadPorts();
  loadFirmware();
  return () => {
    left = true;
  };
}
