// One Chromium and one static server per test file; a fresh context per page.
import { afterAll, afterEach, beforeAll } from 'vitest';
import type { Browser, BrowserContext, Page } from 'playwright-core';
import { launchChromium } from './browser';
import { installManualFrames, installMockBridge, type BridgeFixture } from './page-mocks';
import { serveDist, type RunningServer } from './static-server';

export interface OpenOptions {
  fixture?: BridgeFixture;
  viewport?: { width: number; height: number };
  manualFrames?: boolean;
  javaScript?: boolean;
  // Called before the document is asked for, e.g. to hold back its scripts.
  beforeLoad?: (page: Page) => Promise<unknown>;
  waitUntil?: 'load' | 'commit';
}

export interface OpenedPage {
  page: Page;
  // Console errors and uncaught exceptions: the pages should produce none they do not mean to.
  errors: string[];
}

export function useBrowser() {
  let browser: Browser;
  let server: RunningServer;
  const contexts: BrowserContext[] = [];
  beforeAll(async () => {
    [browser, server] = await Promise.all([launchChromium(), serveDist()]);
  });
  afterEach(async () => {
    await Promise.all(contexts.splice(0).map((context) => context.close()));
  });
  afterAll(async () => {
    await browser?.close();
    await server?.close();
  });

  return async function open(path: string, options: OpenOptions = {}): Promise<OpenedPage> {
    const context = await browser.newContext({
      viewport: options.viewport ?? { width: 800, height: 600 },
      javaScriptEnabled: options.javaScript ?? true,
    });
    contexts.push(context);
    const page = await context.newPage();
    const errors: string[] = [];
    page.on('console', (message) => message.type() === 'error' && errors.push(message.text()));
    page.on('pageerror', (error) => errors.push(error.message));
    if (options.manualFrames) await page.addInitScript(installManualFrames);
    await page.addInitScript(installMockBridge, options.fixture ?? { answers: {} });
    await options.beforeLoad?.(page);
    await page.goto(server.origin + path, { waitUntil: options.waitUntil ?? 'load' });
    return { page, errors };
  };
}
