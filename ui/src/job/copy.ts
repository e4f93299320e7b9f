// "复制": a click puts the whole text of `source` on the clipboard.
export function copiesText(button: HTMLElement, source: HTMLElement): void {
  button.addEventListener('click', () => {
    navigator.clipboard?.writeText(source.textContent ?? '').catch((error: unknown) => {
      console.error(`copy failed: ${String(error)}`);
    });
  });
}
