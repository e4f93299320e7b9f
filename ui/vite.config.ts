import { readFileSync } from 'node:fs';
import { basename, resolve } from 'node:path';
import { defineConfig, type Plugin } from 'vite';
import { firstPaint } from './src/first-paint';

// Every stored document is the one template with its own first paint.
const TEMPLATE = resolve(__dirname, 'page.html');
const DOCUMENTS = new Map(Object.keys(firstPaint).map((name) => [resolve(__dirname, name), name]));

function template(): string {
  return readFileSync(TEMPLATE, 'utf8');
}

// The document a dev server's path stands for: "/", "/sync" and "/sync.html" name
// documents; any other path without an extension is the configuration page, as the
// dev server's own fallback had it.
function documentForPath(path: string): string | undefined {
  const name = path === '/' ? 'index.html' : `${path.slice(1).replace(/\.html$/, '')}.html`;
  if (name in firstPaint) return name;
  return /\.[^/]*$/.test(path) ? undefined : 'index.html';
}

// Makes the documents from the template (in the build and on the dev server) and
// writes each page's first paint into its document, from the same markup the pages draw.
function documentsPlugin(): Plugin {
  return {
    name: 'documents',
    enforce: 'pre',
    resolveId: (id) => (DOCUMENTS.has(id) ? id : undefined),
    load: (id) => (DOCUMENTS.has(id) ? template() : undefined),
    configureServer(server) {
      server.middlewares.use(async (req, res, next) => {
        const path = (req.url ?? '/').split('?')[0];
        const name = req.method === 'GET' ? documentForPath(path) : undefined;
        if (name === undefined) return next();
        const html = await server.transformIndexHtml(`/${name}`, template(), req.originalUrl);
        res.setHeader('Content-Type', 'text/html');
        res.end(html);
      });
    },
    transformIndexHtml(html, ctx) {
      const markup = firstPaint[basename(ctx.filename)];
      if (markup === undefined) throw new Error(`no first paint for ${ctx.filename}`);
      return html.replace('<!--first-paint-->', markup);
    },
  };
}

// The dev server stands in for the native side; the production build never sees the mock.
function devBridgePlugin(): Plugin {
  return {
    name: 'dev-bridge',
    apply: 'serve',
    transformIndexHtml: () => [
      { tag: 'script', attrs: { type: 'module', src: '/src/dev/mock-bridge.ts' }, injectTo: 'head-prepend' },
    ],
  };
}

export default defineConfig({
  base: '/',
  plugins: [documentsPlugin(), devBridgePlugin()],
  build: {
    outDir: 'dist',
    emptyOutDir: true,
    // Predictable names: the native shell embeds these files by path.
    rollupOptions: {
      input: Object.fromEntries([...DOCUMENTS].map(([path, name]) => [basename(name, '.html'), path])),
      output: {
        entryFileNames: 'assets/[name].js',
        chunkFileNames: 'assets/[name].js',
        assetFileNames: 'assets/[name][extname]',
      },
    },
  },
});
