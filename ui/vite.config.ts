import { basename, resolve } from 'node:path';
import { defineConfig, type Plugin } from 'vite';
import { firstPaint } from './src/first-paint';

const DOCUMENTS = ['index', 'sync', 'factory', 'flash', '404'];

// Writes each page's first paint into its document, from the same markup the pages draw.
function firstPaintPlugin(): Plugin {
  return {
    name: 'first-paint',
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
  plugins: [firstPaintPlugin(), devBridgePlugin()],
  build: {
    outDir: 'dist',
    emptyOutDir: true,
    // Predictable names: the native shell embeds these files by path.
    rollupOptions: {
      input: Object.fromEntries(DOCUMENTS.map((name) => [name, resolve(__dirname, `${name}.html`)])),
      output: {
        entryFileNames: 'assets/[name].js',
        chunkFileNames: 'assets/[name].js',
        assetFileNames: 'assets/[name][extname]',
      },
    },
  },
});
