// Which page an address shows. Mirrors the shell's lookup: "/sync", "/sync/" and
// "/sync.html" are one page, and any address that names no page shows the configuration page.
export type RouteName = 'config' | 'sync' | 'factory' | 'flash' | 'not-found';

const BY_PATH: Record<string, RouteName> = {
  '': 'config',
  index: 'config',
  sync: 'sync',
  factory: 'factory',
  flash: 'flash',
  '404': 'not-found',
};

export function routeFor(pathname: string): RouteName {
  let path = pathname.replace(/\/$/, '').replace(/^\//, '');
  try {
    path = decodeURIComponent(path);
  } catch {
    return 'config';
  }
  path = path.replace(/\.html$/, '');
  return BY_PATH[path] ?? 'config';
}
