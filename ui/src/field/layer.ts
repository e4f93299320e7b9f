// The field layer behind the flash page's card: redrawn on every display frame,
// its grid following the layer's size. Purely decorative; it takes no pointer input.
import { INITIAL_GRID, fieldText, gridFor, nextFrame, type Grid } from './field';

export function startFieldLayer(container: HTMLElement): () => void {
  const layer = document.createElement('div');
  layer.className = 'field-layer';
  layer.setAttribute('aria-hidden', 'true');
  const text = document.createElement('pre');
  text.className = 'field-text';
  layer.append(text);
  container.prepend(layer);

  let frame = 0;
  let grid: Grid = INITIAL_GRID;
  let pending = 0;

  const draw = () => {
    text.textContent = fieldText(grid, frame);
  };

  const measure = () => {
    const box = layer.getBoundingClientRect();
    const measurable = box.width > 0 && box.height > 0;
    const next = measurable ? gridFor(box.width, box.height) : gridFor(window.innerWidth, window.innerHeight);
    if (next.cols === grid.cols && next.rows === grid.rows) return;
    grid = next;
    draw();
  };

  const step = () => {
    frame = nextFrame(frame);
    draw();
    pending = requestAnimationFrame(step);
  };

  draw();
  measure();
  pending = requestAnimationFrame(step);
  const observer = new ResizeObserver(measure);
  observer.observe(layer);
  window.addEventListener('resize', measure);

  return () => {
    cancelAnimationFrame(pending);
    observer.disconnect();
    window.removeEventListener('resize', measure);
  };
}
