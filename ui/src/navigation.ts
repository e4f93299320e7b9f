// All moves between pages go through here, so they can switch to full document loads
// if in-place history changes ever stop working on the shell's custom scheme.
import { routeFor, type RouteName } from './routes';

export type Unmount = () => void;
export type Mount = (body: HTMLElement) => Unmount;

let pages: Record<RouteName, Mount> | null = null;
let leaveCurrent: Unmount | null = null;

function show(): void {
  if (!pages) return;
  leaveCurrent?.();
  leaveCurrent = pages[routeFor(location.pathname)](document.body);
}

export function startRouter(table: Record<RouteName, Mount>): void {
  pages = table;
  window.addEventListener('popstate', show);
  show();
}

export function navigate(url: string): void {
  history.pushState(null, '', url);
  show();
}

export function back(): void {
  history.back();
}
