// Which flasher writes the boards. The choice is remembered between runs in the page
// storage of the window; an address without one means the tool's job of old.
export const FLASHERS = [
  { key: 'built-in', label: '内置' },
  { key: 'espflash', label: 'espflash' },
] as const;

export type Flasher = (typeof FLASHERS)[number]['key'];

export const DEFAULT_FLASHER: Flasher = 'built-in';

const STORAGE_KEY = 'oriel-flint.flasher';

export function isFlasher(value: unknown): value is Flasher {
  return FLASHERS.some((flasher) => flasher.key === value);
}

// Storage can be missing or refuse access (a private window): the choice is then the default.
export function rememberedFlasher(): Flasher {
  try {
    const stored = localStorage.getItem(STORAGE_KEY);
    return isFlasher(stored) ? stored : DEFAULT_FLASHER;
  } catch {
    return DEFAULT_FLASHER;
  }
}

export function rememberFlasher(flasher: Flasher): void {
  try {
    localStorage.setItem(STORAGE_KEY, flasher);
  } catch {
    // Not remembered; the choice still holds for this hand-over.
  }
}
