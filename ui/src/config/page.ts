// The configuration page: choose role, version, port, the LittleFS switch and the flasher,
// then hand over. The choice outlives the visit (back from the flash page, it is still
// there) but not the program; the flasher is remembered across runs.
import { errorText, listFirmware, packageHasLittleFs } from '../bridge';
import { isFlasher, rememberFlasher, rememberedFlasher } from '../flasher';
import { navigate, type Unmount } from '../navigation';
import { portLabel } from '../ports/list';
import { requestPorts } from '../ports/request';
import type { FirmwareInfo, PortEntry } from '../records';
import { isRoleKey, type RoleKey } from '../roles';
import {
  confirmHint,
  confirmedChoice,
  portNote,
  defaultVersion,
  factoryQuery,
  packageChoice,
  syncQuery,
  versionsFor,
  type ConfigState,
} from './logic';
import { configMarkup } from './markup';

function option(value: string, text: string): HTMLOptionElement {
  const entry = document.createElement('option');
  entry.value = value;
  entry.textContent = text;
  return entry;
}

const NO_LITTLEFS_TEXT = '此固件包没有 LittleFS 镜像';

interface Chosen {
  role: RoleKey | null;
  version: string;
  port: string;
  includeLittleFS: boolean;
}

// Lives as long as the window's document, which page changes never reload.
let kept: Chosen = { role: null, version: '', port: '', includeLittleFS: false };

// A role or the LittleFS switch chosen on the document's first paint, before this
// script ran: a quick hand on a slow machine must not lose it when the page takes over.
function firstPaintChoice(body: HTMLElement): Partial<Chosen> {
  const role = body.querySelector<HTMLInputElement>('input[name="env"]:checked')?.value;
  const littleFs = body.querySelector<HTMLInputElement>('#toggle-littlefs');
  return {
    ...(role !== undefined && isRoleKey(role) ? { role } : {}),
    ...(littleFs?.checked ? { includeLittleFS: true } : {}),
  };
}

export function mountConfig(body: HTMLElement): Unmount {
  const early = firstPaintChoice(body);
  body.innerHTML = configMarkup;
  const versionSelect = body.querySelector<HTMLSelectElement>('#version-select')!;
  const portSelect = body.querySelector<HTMLSelectElement>('#port-select')!;
  const refresh = body.querySelector<HTMLButtonElement>('#refresh-ports')!;
  const littleFs = body.querySelector<HTMLInputElement>('#toggle-littlefs')!;
  const confirm = body.querySelector<HTMLButtonElement>('#confirm')!;
  const hint = body.querySelector<HTMLElement>('#confirm-hint')!;
  const note = body.querySelector<HTMLElement>('#port-note')!;
  const littleFsNote = body.querySelector<HTMLElement>('#littlefs-note')!;
  const factory = body.querySelector<HTMLButtonElement>('#factory')!;
  const radios = [...body.querySelectorAll<HTMLInputElement>('input[name="env"]')];
  const flashers = [...body.querySelectorAll<HTMLInputElement>('input[name="flasher"]')];

  let left = false;
  let ports: PortEntry[] = [];
  // The chosen port that the last answer no longer listed.
  let gone = '';
  const state: ConfigState = { ...kept, ...early, packages: [], flasher: rememberedFlasher() };
  for (const radio of radios) radio.checked = radio.value === state.role;
  for (const radio of flashers) radio.checked = radio.value === state.flasher;
  littleFs.checked = state.includeLittleFS;

  function drawVersions(): void {
    const versions = versionsFor(state.role, state.packages);
    // Until the packages are in, a kept version stays chosen: the list may yet hold it.
    if (state.packages.length > 0 || state.role === null) state.version = defaultVersion(state.version, versions);
    versionSelect.replaceChildren(
      ...(versions.length === 0 ? [option('', '无可用版本')] : versions.map((v) => option(v, v))),
    );
    versionSelect.value = state.version;
    versionSelect.disabled = state.role === null || versions.length === 0;
  }

  function drawPorts(): void {
    const entries = [option('', '请选择串口'), ...ports.map((p) => option(p.port_name, portLabel(p)))];
    // A kept port shown before the first answer, and one that has gone, marked and not choosable.
    if (state.port !== '' && !ports.some((p) => p.port_name === state.port)) entries.push(option(state.port, state.port));
    if (gone !== '' && gone !== state.port && !ports.some((p) => p.port_name === gone)) {
      const mark = option(gone, `${gone} - 已断开`);
      mark.disabled = true;
      entries.push(mark);
    }
    portSelect.replaceChildren(...entries);
    portSelect.value = state.port;
  }

  // A package without a LittleFS image is not offered one: the switch is off and says why.
  // Until its answer comes the switch stays as it was; the answer for an earlier choice is
  // not this one's.
  let askedFor = '';
  function checkLittleFs(): void {
    const path = packageChoice(state)?.firmwarePath ?? '';
    if (path === askedFor) return;
    askedFor = path;
    if (path === '') {
      littleFs.disabled = false;
      littleFsNote.hidden = true;
      return;
    }
    packageHasLittleFs(path).then(
      (has) => {
        if (left || path !== askedFor) return;
        littleFs.disabled = !has;
        littleFsNote.hidden = has;
        littleFsNote.textContent = has ? '' : NO_LITTLEFS_TEXT;
        if (!has && state.includeLittleFS) {
          state.includeLittleFS = false;
          littleFs.checked = false;
          drawActions();
        }
      },
      (error) => console.error(`package_has_littlefs failed: ${errorText(error)}`),
    );
  }

  function drawActions(): void {
    checkLittleFs();
    confirm.disabled = confirmedChoice(state) === null;
    factory.disabled = packageChoice(state) === null;
    hint.textContent = confirmHint(state);
    kept = { role: state.role, version: state.version, port: state.port, includeLittleFS: state.includeLittleFS };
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
      // A board unplugged since it was chosen is not handed over by a later "确定".
      if (state.port !== '' && !listed.some((p) => p.port_name === state.port)) {
        gone = state.port;
        state.port = '';
      } else if (listed.some((p) => p.port_name === gone)) gone = '';
      note.textContent = portNote(listed.length, gone);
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
  for (const radio of flashers) {
    radio.addEventListener('change', () => {
      if (!radio.checked || !isFlasher(radio.value)) return;
      state.flasher = radio.value;
      rememberFlasher(radio.value);
    });
  }
  versionSelect.addEventListener('change', () => {
    state.version = versionSelect.value;
    drawActions();
  });
  portSelect.addEventListener('change', () => {
    state.port = portSelect.value;
    gone = '';
    note.textContent = portNote(ports.length, gone);
    drawActions();
  });
  littleFs.addEventListener('change', () => {
    state.includeLittleFS = littleFs.checked;
    drawActions();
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

  redraw();
  loadPorts();
  loadFirmware();
  return () => {
    left = true;
  };
}
