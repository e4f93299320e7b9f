// Serves the built pages the way the native shell does: the query is ignored, and a path
// is looked up as itself, with ".html", with "/index.html", and otherwise as index.html.
import { readFile, stat } from 'node:fs/promises';
import { createServer, type Server } from 'node:http';
import type { AddressInfo } from 'node:net';
import { extname, join, normalize, resolve } from 'node:path';

export const DIST = resolve(__dirname, '../../dist');

const TYPES: Record<string, string> = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.txt': 'text/plain; charset=utf-8',
};

async function isFile(path: string): Promise<boolean> {
  return stat(path).then((s) => s.isFile(), () => false);
}

async function resolveFile(url: string): Promise<string> {
  let path = url.split(/[?#]/)[0].replace(/\/$/, '');
  try {
    path = decodeURIComponent(path);
  } catch {
    return join(DIST, 'index.html');
  }
  path = normalize(path).replace(/^(\.\.[/\\])+/, '').replace(/^\/+/, '');
  if (path === '') return join(DIST, 'index.html');
  for (const candidate of [path, `${path}.html`, `${path}/index.html`]) {
    const full = join(DIST, candidate);
    if (full.startsWith(DIST) && (await isFile(full))) return full;
  }
  return join(DIST, 'index.html');
}

export interface RunningServer {
  origin: string;
  close(): Promise<void>;
}

export async function serveDist(): Promise<RunningServer> {
  const server: Server = createServer(async (request, response) => {
    const file = await resolveFile(request.url ?? '/');
    response.writeHead(200, { 'Content-Type': TYPES[extname(file)] ?? 'application/octet-stream' });
    response.end(await readFile(file));
  });
  await new Promise<void>((ready) => server.listen(0, '127.0.0.1', ready));
  const { port } = server.address() as AddressInfo;
  return {
    origin: `http://127.0.0.1:${port}`,
    close: () => new Promise((done) => server.close(() => done())),
  };
}
